// What a user reads on a job's row when the destination, not the source, is
// at fault: a read-only disk, a folder that is gone, a full disk, and a small
// disk that still takes what fits. The engines run as jobs run them (off the
// main thread, with the output folder of the request) on files made by zip,
// pandoc and ImageMagick, and their failure is read through jobErrorText, the
// row's text. Each case runs in a private mount namespace with tiny tmpfs
// volumes (testsupport/PrivateMounts.h).

#include "KivoCore/Jobs/JobErrorText.h"
#include "KivoEngines/Archive/ArchiveCreation.h"
#include "KivoEngines/Archive/ArchiveExtraction.h"
#include "KivoEngines/Archive/ArchiveToolProcess.h"
#include "KivoEngines/Document/DocumentConversion.h"
#include "KivoEngines/Image/ImageConversion.h"
#include "KivoEngines/PDF/PDFCompress.h"
#include "KivoEngines/PDF/PDFMerge.h"
#include "KivoEngines/PDF/PDFSplit.h"
#include "KivoEngines/PDF/PDFToImages.h"

#include "DocumentPeers.h"
#include "testsupport/FileContents.h"
#include "testsupport/PeerRequirement.h"
#include "testsupport/PrivateMounts.h"
#include "testsupport/ScopedEnvironment.h"
#include "testsupport/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <set>

namespace kivo {
namespace {

namespace fs = std::filesystem;

// The row's text of a run that must fail; empty when it succeeded.
std::string destinationFailureText(FileOperation& operation, const OperationRequest& request)
{
    try {
        test::runOffMainThread([&] { operation.run(request, {}); });
    } catch (const std::exception& error) {
        return jobErrorText(error, lastPathComponent(request.items.front().url).toStdString());
    }
    return {};
}

bool destinationPeersAvailable()
{
    for (const char* program : { ArchiveToolProcess::archiverPath, "zip", "unzip", "pandoc", "/usr/bin/convert", "gs" })
        if (!test::programIsAvailable(QString::fromLatin1(program)))
            return false;
    return true;
}

void runDestinationPeer(const std::string& program, const std::vector<std::string>& arguments)
{
    const test::ToolResult made = test::runPeer(program, arguments);
    ASSERT_EQ(made.exitCode, 0) << program << ": " << made.errors.toStdString();
}

// Writes `file` until its disk has no room left.
void fillVolume(const fs::path& file)
{
    std::FILE* stream = std::fopen(file.c_str(), "wb");
    ASSERT_NE(stream, nullptr);
    const std::string block(4096, '\0');
    while (std::fwrite(block.data(), 1, block.size(), stream) == block.size() && std::fflush(stream) == 0) { }
    std::fclose(stream);
}

// The sources of one private run, on the real disk, with names that are not ASCII.
class EngineDestination : public ::testing::Test {
protected:
    void SetUp() override
    {
        SKIP_OR_FAIL_WITHOUT_PEER(destinationPeersAvailable(), "bsdtar, zip, unzip, pandoc, ImageMagick and Ghostscript");
        if (test::inPrivateMountNamespace())
            environment.set("XDG_STATE_HOME", state.path().string());
    }

    test::TemporaryFolder sources;
    test::TemporaryFolder work;
    test::TemporaryFolder state;
    test::ScopedEnvironment environment;
};


// A destination that takes nothing is said naming the output the user asked
// for, never a hidden work folder nor the source, and before any work: a
// picture that cannot even be decoded still meets the destination first.
TEST_F(EngineDestination, AnUnwritableDestinationNamesTheOutput)
{
    if (!test::inPrivateMountNamespace())
        return test::runInPrivateMountNamespace();
    const fs::path trees = sources / "B\u00e4ume";
    sources.write("B\u00e4ume/Eiche.txt", "acorns");
    runDestinationPeer("sh", { "-c", "cd \"$0\" && zip -qr \"$1\" \"$2\"", sources.path().string(), (sources / "B\u00e4ume.zip").string(), "B\u00e4ume" });
    const fs::path pdf = sources / "Akte \u00f6.pdf";
    const fs::path letter = sources / "Brief \u00fc.pdf";
    test::writeHandPdf(pdf, { { "0 0 612 792", {}, 0, test::handPdfText("Seite eins") } });
    fs::copy_file(pdf, letter);
    const fs::path broken = sources.write("kaputt \u65e5.png", "\x89PNG\r\n\x1a\n not the rest of a picture");

    struct Engine {
        const char* name;
        std::shared_ptr<FileOperation> operation;
        std::vector<fs::path> sources;
        FileKind kind;
        const char* output;
    };
    const Engine engines[] = {
        { "extraction", std::make_shared<ArchiveExtraction>(), { sources / "B\u00e4ume.zip" }, FileKind::archive, "B\u00e4ume" },
        { "ZIP archive", std::make_shared<ArchiveCreation>(ArchiveFormat::zip), { trees }, FileKind::folder, "B\u00e4ume.zip" },
        { "PDF to images", std::make_shared<PDFToImages>(PDFToImages::Format::png), { pdf }, FileKind::pdf, "Akte \u00f6" },
        { "PDF split", std::make_shared<PDFSplit>(), { pdf }, FileKind::pdf, "Akte \u00f6" },
        { "PDF merge", std::make_shared<PDFMerge>(), { pdf, letter }, FileKind::pdf, "Merged.pdf" },
        { "PDF compress", std::make_shared<PDFCompress>(), { pdf }, FileKind::pdf, "Akte \u00f6 (compressed).pdf" },
        { "image conversion", std::make_shared<ImageConversion>(ImageFormat::jpeg, ImageConversionOptions { 0.8 }), { broken }, FileKind::image,
            "kaputt \u65e5.jpg" },
    };
    const fs::path readOnly = work / "Nur lesen";
    fs::create_directory(readOnly);
    const test::ScopedPrivateTmpfs mounted(readOnly, 64 * 1024, true);
    for (const Engine& engine : engines) {
        SCOPED_TRACE(engine.name);
        const std::string output = engine.output;
        EXPECT_EQ(destinationFailureText(*engine.operation, test::engineRequest(engine.sources, engine.kind, readOnly)),
            "The file \u201c\u2068" + output + "\u2069\u201d couldn\u2019t be saved because the folder \u201c\u2068Nur lesen\u2069\u201d is on a read-only disk.");
        EXPECT_EQ(destinationFailureText(*engine.operation, test::engineRequest(engine.sources, engine.kind, work / "Weg")),
            "The file \u201c\u2068" + output + "\u2069\u201d couldn\u2019t be saved because the folder \u201c\u2068Weg\u2069\u201d doesn\u2019t exist.");
    }
    EXPECT_EQ(test::folderEntryNames(work.path()), std::set<std::string> { "Nur lesen" });
}

// A full destination is said as such, naming the result, where the work beside
// it (a copy for the archiver, the archive, pandoc's copy of a document) met it.
TEST_F(EngineDestination, AFullDestinationIsNotBlamedOnTheSource)
{
    if (!test::inPrivateMountNamespace())
        return test::runInPrivateMountNamespace();
    // Noise: neither zip nor anything else makes it smaller.
    runDestinationPeer("sh", { "-c", "head -c 262144 /dev/urandom > \"$0\" && head -c 40960 /dev/urandom > \"$1\"",
                                  (sources / "gro\u00df50").string(), (sources / "klein40").string() });
    const fs::path noise = sources / "Rauschen.png";
    runDestinationPeer("/usr/bin/convert", { "-size", "200x200", "xc:gray", "+noise", "Random", noise.string() });
    const fs::path markdown = sources.write("Bild.md", "# Bild \u00fc\n\n![Rauschen](" + noise.string() + ")\n");
    const fs::path docx = sources / "Bild \u00fc.docx";
    runDestinationPeer("pandoc", { "-f", "markdown", "-o", docx.string(), markdown.string() });
    ASSERT_GT(fs::file_size(docx), 64u * 1024) << "a document that fits the small disk proves nothing";

    const fs::path scan = sources / "Qu\u00e9t.pdf";
    const fs::path letter = sources / "Th\u01b0 \u05de\u05db\u05ea\u05d1.pdf";
    test::writeHandPdf(scan, { { "0 0 612 792", {}, 0, test::handPdfText("Trang mot") } });
    test::writeHandPdf(letter, { { "0 0 612 792", {}, 0, test::handPdfText("Seite zwei") } });

    struct Case {
        const char* name;
        std::shared_ptr<FileOperation> operation;
        std::vector<fs::path> sources;
        FileKind kind;
        const char* output;
        bool filledFirst; // the disk has no room left before the work begins
    };
    const Case cases[] = {
        { "the copy for the archiver", std::make_shared<ArchiveCreation>(ArchiveFormat::zip), { sources / "gro\u00df50" }, FileKind::other,
            "gro\u00df50.zip", false },
        { "the archive itself", std::make_shared<ArchiveCreation>(ArchiveFormat::zip), { sources / "klein40" }, FileKind::other, "klein40.zip",
            false },
        { "pandoc's copy of the document", std::make_shared<DocumentConversion>(DocumentFormat::pdf), { docx }, FileKind::document,
            "Bild \u00fc.pdf", false },
        { "Ghostscript's copy of the PDF", std::make_shared<PDFCompress>(), { scan }, FileKind::pdf, "Qu\u00e9t (compressed).pdf", true },
        { "the merged PDF", std::make_shared<PDFMerge>(), { scan, letter }, FileKind::pdf, "Merged.pdf", true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path full = work / "Voll";
        fs::create_directory(full);
        {
            const test::ScopedPrivateTmpfs mounted(full, 64 * 1024);
            std::set<std::string> before;
            if (c.filledFirst) {
                fillVolume(full / "F\u00fcller");
                before = test::folderEntryNames(full);
            }
            EXPECT_EQ(destinationFailureText(*c.operation, test::engineRequest(c.sources, c.kind, full)),
                std::string("The file \u201c\u2068") + c.output + "\u2069\u201d couldn\u2019t be saved because there isn\u2019t enough space on the disk.");
            EXPECT_EQ(test::folderEntryNames(full), before) << "the work goes with the failure";
        }
        fs::remove(full);
    }
}

// A small disk takes an archive that fits it, keeping a reserve in proportion
// to it; one that does not fit is refused before anything is written, naming
// the archive, the room it needs and the room the disk has.
TEST_F(EngineDestination, ASmallDiskTakesWhatFitsAndSaysWhatDoesNot)
{
    if (!test::inPrivateMountNamespace())
        return test::runInPrivateMountNamespace();
    sources.write("B\u00e4ume/Eiche.txt", "acorns");
    runDestinationPeer("sh", { "-c", "cd \"$0\" && zip -qr \"$1\" \"$2\"", sources.path().string(), (sources / "B\u00e4ume.zip").string(), "B\u00e4ume" });
    // 80 MiB of zeros pack into a few kilobytes.
    runDestinationPeer("sh", { "-c", "cd \"$0\" && head -c 83886080 /dev/zero > Nullen && zip -q \"Gro\u00dfe Nullen.zip\" Nullen && rm Nullen",
                                  sources.path().string() });
    const fs::path small = work / "USB-Stick";
    fs::create_directory(small);
    const test::ScopedPrivateTmpfs mounted(small, 64 * 1024 * 1024);

    ArchiveExtraction extraction;
    std::vector<QUrl> outputs;
    try {
        test::runOffMainThread([&] { outputs = extraction.run(test::engineRequest({ sources / "B\u00e4ume.zip" }, FileKind::archive, small), {}); });
    } catch (const std::exception& error) {
        ADD_FAILURE() << jobErrorText(error, "B\u00e4ume.zip");
    }
    ASSERT_EQ(outputs.size(), 1u);
    EXPECT_EQ(outputs[0].toLocalFile(), test::q(small / "B\u00e4ume"));
    EXPECT_EQ(test::readFile(small / "B\u00e4ume" / "B\u00e4ume" / "Eiche.txt"), "acorns");

    // 80 MiB and a twentieth of the disk kept free, on a disk of 64 MiB (67.1 MB) with a few kilobytes in use.
    EXPECT_EQ(destinationFailureText(extraction, test::engineRequest({ sources / "Gro\u00dfe Nullen.zip" }, FileKind::archive, small)),
        "Not enough space to extract \"\u2068Gro\u00dfe Nullen.zip\u2069\": it needs at least 87.2 MB, and the disk has 67.1 MB free.");
    EXPECT_EQ(test::folderEntryNames(small), std::set<std::string> { "B\u00e4ume" });
}

}
}
