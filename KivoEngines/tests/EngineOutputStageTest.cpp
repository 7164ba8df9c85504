/*
 * Takes eight engine operations through three kinds of destination disk and checks what is
 * written, what is reported and what stays behind. The helpers build the inputs from one
 * repeatable stream of random words. A table ties each operation to its sources, its expected
 * output name and a check made with an outside tool; one loop then runs every row on the roomy,
 * the full and the read-only disk, in that order. The disks are mounts, so the test must be in a
 * private mount namespace before it creates anything.
 */
#include "KivoEngines/Document/DocumentConversion.h"
#include "KivoEngines/Image/ImageCompress.h"
#include "KivoEngines/Image/ImageConversion.h"
#include "KivoEngines/Metadata/MetadataRemoval.h"
#include "KivoEngines/PDF/ImagesToPDF.h"
#include "KivoEngines/PDF/PDFTextConversion.h"
#include "KivoEngines/PDF/PDFToText.h"

#include "DocumentPeers.h"
#include "testsupport/FileContents.h"
#include "testsupport/PeerRequirement.h"
#include "testsupport/PrivateMounts.h"
#include "testsupport/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <functional>
#include <set>

namespace kivo {
namespace {

namespace fs = std::filesystem;

void outputStageWrite(const fs::path& file, const std::string& bytes)
{
    std::ofstream(file, std::ios::binary) << bytes;
}

// Words no compression shrinks much, so that the outputs outgrow a small disk.
std::string outputStageWords(std::size_t bytes)
{
    std::string text;
    // The seed is fixed, so each call returns the same stream and a short request yields the
    // beginning of a longer one; the read-back check for the PDF's first word depends on this.
    std::uint32_t seed = 2026;
    // The length is tested between paragraphs of 86 bytes (12 words of 7, then two line breaks),
    // so the result is rounded up: a request for 6 bytes returns 86.
    while (text.size() < bytes) {
        for (int word = 0; word < 12; ++word) {
            for (int letter = 0; letter < 6; ++letter) {
                // Unsigned arithmetic wraps at 32 bits. The letter is taken from the top byte
                // because the low bits of such a generator repeat after short periods; a top byte
                // of 30 gives 30 % 26 = 4, an 'e'.
                seed = seed * 1664525u + 1013904223u;
                text += char('a' + (seed >> 24) % 26);
            }
            text += ' ';
        }
        text += "\n\n";
    }
    return text;
}

// A PDF of pages of text, about 3 KB of text each.
void writeOutputStagePdf(const fs::path& file, int pages)
{
    // 40 KiB rounds up to 41,022 bytes, less than 30 pages use, so the text repeats. The repeats
    // lie farther apart than the 32 KiB that deflate looks back, so a zipped output cannot store
    // them as copies.
    const std::string lines = outputStageWords(40 * 1024);
    std::vector<test::HandPdfPage> written;
    std::size_t at = 0;
    for (int page = 0; page < pages; ++page) {
        std::string content;
        for (int line = 0; line < 40; ++line) {
            content += test::handPdfText(lines.substr(at, 80), 20, 760 - line * 18, 8) + "\n";
            // Wrapping 100 bytes before the end leaves a full 80-byte line even at the highest
            // start: 40,921 + 80 is below 41,022. The second pass begins at 64, not 0, so its
            // lines are cut at other places.
            at = (at + 81) % (lines.size() - 100);
        }
        written.push_back({ "0 0 612 792", {}, 0, content });
    }
    test::writeHandPdf(file, written);
}

// Runs the engines as jobs do, off the main thread.
std::vector<QUrl> outputStageRun(FileOperation& operation, const OperationRequest& request)
{
    std::vector<QUrl> outputs;
    // The result is filled in by reference, so the helper has to return after the work has ended.
    // It must also pass exceptions on to this thread, since the test catches the engines' errors
    // around this call.
    test::runOffMainThread([&] { outputs = operation.run(request, {}); });
    return outputs;
}

// The engines whose outputs can be as large as their inputs write them beside
// the results, not in the temporary folder: a small /tmp does not stop them, a
// full destination fails with a message that says so and names the file, and
// neither leaves a work folder behind or touches a file already there. A
// read-only destination names the file, not the work folder it could not make.
TEST(EngineOutputStage, ASmallTemporaryFolderIsNoObstacleAndAFullDestinationLeavesNothing)
{
    SKIP_OR_FAIL_WITHOUT_PEER(test::pdfPeersAvailable() && test::pandocAvailable() && test::programIsAvailable(QStringLiteral("identify")),
        "qpdf, pdfinfo, pdftotext, pandoc and ImageMagick");
    // Outside a private namespace the test hands itself over to one and returns, so no mount below
    // can reach the rest of the system.
    if (!test::inPrivateMountNamespace())
        return test::runInPrivateMountNamespace();
    test::TemporaryFolder folder;
    // Declared after the folder, so it is destroyed before the folder is removed. The 64 KiB here
    // is the size of /tmp that the outputs are compared with below.
    const test::PdfSmallDisks disks(folder.path(), 64 * 1024, 8 * 1024 * 1024, 16 * 1024);
    fs::create_directories(folder / "readonly");
    test::mountPrivateTmpfs(folder / "readonly", 16 * 1024, true);
    const fs::path sources = folder / "Quellen \u00e4";
    fs::create_directories(sources);
    const fs::path png = sources / "Stra\u00dfe \u65e5.png";
    const fs::path jpeg = sources / "Foto \u00e9t\u00e9.jpg";
    const fs::path text = sources / "Bericht \u00fcber.txt";
    const fs::path pdf = sources / "Akte \u00f6.pdf";
    // Noise: pictures that no encoder makes smaller than the small disks.
    ASSERT_EQ(test::runTool(test::imageMagickConvert, { "-size", "256x256", "xc:gray", "+noise", "Random", test::q(png) }).exitCode, 0);
    ASSERT_EQ(test::runTool(test::imageMagickConvert,
                  { "-size", "420x420", "xc:gray", "+noise", "Random", "-quality", "100", test::q(jpeg) }).exitCode, 0);
    // The marker is the first paragraph, which the DOCX check looks for. Random letters carry
    // about 4.7 bits each, so 160 KiB of them zip to roughly half, still more than 64 KiB.
    outputStageWrite(text, "Marker line\n\n" + outputStageWords(160 * 1024));
    writeOutputStagePdf(pdf, 30);

    using Check = std::function<void(const fs::path& output)>;
    auto identified = [](std::string expected) {
        return Check([expected](const fs::path& output) { EXPECT_EQ(test::identify(output), expected); });
    };
    // What pandoc reads back holds the PDF's first word.
    auto readByPandoc = [](std::string from) {
        return Check([from](const fs::path& output) {
            EXPECT_NE(test::pandocPlainText(output, from).find(outputStageWords(6).substr(0, 6)), std::string::npos);
        });
    };
    // One row of the table. The operation object is shared by the three runs of its row, so it
    // must still work after a run that failed.
    struct Case {
        const char* name;
        std::shared_ptr<FileOperation> operation;
        std::vector<fs::path> sources;
        FileKind kind;
        std::string output;
        Check check;
    };
    const Case cases[] = {
        { "image conversion", std::make_shared<ImageConversion>(ImageFormat::bmp, ImageConversionOptions {}), { png }, FileKind::image,
            "Stra\u00dfe \u65e5.bmp", identified("BMP3 256 256") },
        { "image compress", std::make_shared<ImageCompress>(), { jpeg }, FileKind::image, "Foto \u00e9t\u00e9 (compressed).jpg",
            identified("JPEG 420 420") },
        { "images to PDF", std::make_shared<ImagesToPDF>(), { png, jpeg }, FileKind::image, "Images.pdf",
            [](const fs::path& output) {
                EXPECT_EQ(test::runPeer("qpdf", { "--check", output.string() }).exitCode, 0);
                EXPECT_EQ(test::pdfinfoPageCount(output), 2);
            } },
        { "metadata removal", std::make_shared<MetadataRemoval>(), { jpeg }, FileKind::image, "Foto \u00e9t\u00e9 (no metadata).jpg",
            identified("JPEG 420 420") },
        { "document conversion", std::make_shared<DocumentConversion>(DocumentFormat::docx), { text }, FileKind::document,
            "Bericht \u00fcber.docx",
            [](const fs::path& output) { EXPECT_TRUE(test::pandocPlainText(output, "docx").starts_with("Marker line")); } },
        { "PDF to text", std::make_shared<PDFToText>(), { pdf }, FileKind::pdf, "Akte \u00f6.txt",
            [&](const fs::path& output) {
                // The same words; the peer lays out lines and page breaks its own way.
                auto words = [](std::string text) {
                    // White space includes the form feeds pdftotext puts between pages. Taking the
                    // character as unsigned keeps isspace defined for the bytes of UTF-8 letters.
                    std::erase_if(text, [](unsigned char c) { return std::isspace(c); });
                    return text;
                };
                EXPECT_EQ(words(test::readWholeFile(output)), words(test::pdftotextOf(pdf)));
            } },
        { "PDF to Markdown", std::make_shared<PDFTextConversion>(PDFTextConversion::Format::md), { pdf }, FileKind::pdf, "Akte \u00f6.md",
            readByPandoc("markdown") },
        { "PDF to DOCX", std::make_shared<PDFTextConversion>(PDFTextConversion::Format::docx), { pdf }, FileKind::pdf,
            "Akte \u00f6.docx", readByPandoc("docx") },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path roomy = folder / "roomy" / c.name;
        const fs::path full = folder / "full" / c.name;
        fs::create_directories(roomy);
        fs::create_directories(full);
        try {
            const std::vector<QUrl> written = outputStageRun(*c.operation, test::engineRequest(c.sources, c.kind, roomy));
            ASSERT_EQ(written.size(), 1u);
            EXPECT_EQ(written.front().toLocalFile(), test::q(roomy / c.output));
            // An output above 64 KiB cannot have passed through the small /tmp whole; a smaller
            // one would make this run prove nothing.
            EXPECT_GT(fs::file_size(roomy / c.output), 64u * 1024) << "not larger than the small /tmp";
            c.check(roomy / c.output);
        } catch (const std::exception& error) {
            ADD_FAILURE() << "with a small /tmp: " << error.what();
        }
        EXPECT_EQ(test::folderEntryNames(roomy), std::set<std::string> { c.output });

        // The user's own file of the output's name, which no failure may touch.
        outputStageWrite(full / c.output, "the user's");
        try {
            outputStageRun(*c.operation, test::engineRequest(c.sources, c.kind, full));
            ADD_FAILURE() << "written onto a full disk";
        } catch (const std::filesystem::filesystem_error& error) {
            EXPECT_EQ(error.code(), std::errc::no_space_on_device);
            const std::string staged = fs::path(c.output).stem().string() + " 2" + fs::path(c.output).extension().string();
            EXPECT_EQ(std::string(error.what()),
                "The file \u201c\u2068" + staged + "\u2069\u201d couldn\u2019t be saved because there isn\u2019t enough space on the disk.");
        } catch (const std::exception& error) {
            ADD_FAILURE() << "not a full disk's error: " << error.what();
        }
        EXPECT_EQ(test::folderEntryNames(full), std::set<std::string> { c.output });
        EXPECT_EQ(test::readFile(full / c.output), "the user's");
        // The rows share the full disk, so its few blocks are freed for the next one; otherwise
        // that row could fail on the leftovers.
        fs::remove_all(full);

        try {
            outputStageRun(*c.operation, test::engineRequest(c.sources, c.kind, folder / "readonly"));
            ADD_FAILURE() << "written onto a read-only disk";
        } catch (const std::exception& error) {
            // Nothing on this disk has the output's name, so the message carries it without a
            // number.
            EXPECT_EQ(std::string(error.what()), "The file \u201c\u2068" + c.output
                    + "\u2069\u201d couldn\u2019t be saved because the folder \u201c\u2068readonly\u2069\u201d is on a read-only disk.");
        }
        // Checked after the three runs, so one look covers the success and both failures.
        EXPECT_TRUE(fs::is_empty(folder / "tmp"));
    }
}

}
}
