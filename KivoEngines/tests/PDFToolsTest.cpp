/*
 * Runs the merge, split and compress tools on generated PDFs and inspects the results with qpdf,
 * pdfinfo, pdftotext and pdfimages. The helpers at the top build a bookmarked PDF and a photo PDF
 * and read structure back, so the tests can follow pages, bookmarks, progress and messages from
 * input to output. Compression also depends on an outside Ghostscript, which the tests replace
 * through environment variables to make it missing or too slow. The last tests send the tools
 * encrypted and looping files and put split and merge on a full disk.
 */
#include "KivoEngines/PDF/PDFCompress.h"
#include "KivoEngines/PDF/PDFConversionError.h"
#include "KivoEngines/PDF/PDFMerge.h"
#include "KivoEngines/PDF/PDFSplit.h"
#include "KivoEngines/PDF/PDFToolError.h"

#include "EngineJobRun.h"
#include "PdfPeers.h"
#include "KivoEngines/tests/SleepingStandIn.h"
#include "testsupport/FileContents.h"
#include "testsupport/PeerRequirement.h"
#include "testsupport/ScopedEnvironment.h"
#include "testsupport/TemporaryFolder.h"

#include "Platform/Localization.h"
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <QtCore/QRandomGenerator>

#include <chrono>

namespace kivo {
namespace {

using test::HandPdfPage;
using test::runPeer;
using test::TemporaryFolder;

std::filesystem::path pdfToolsPath(const QUrl& url)
{
    return url.toLocalFile().toStdString();
}

// Two pages with bookmarks: "Intro" on page 1, "Details" on page 2 holding "Web", a link.
void pdfToolsWriteBookmarked(const std::filesystem::path& file)
{
    // The added objects count up from 8 in the order listed: the outline root, then Intro, Details
    // and Web. Their destinations 4 0 R and 6 0 R are the two pages, so adding a page or an object
    // before them would shift these numbers and break the links.
    test::writeHandPdf(file,
        { HandPdfPage { "0 0 200 200", "", 0, test::handPdfText("Bookmarked one", 10, 100) },
            HandPdfPage { "0 0 200 200", "", 0, test::handPdfText("Bookmarked two", 10, 100) } },
        "/Outlines 8 0 R",
        { "<< /Type /Outlines /First 9 0 R /Last 10 0 R /Count 3 >>",
            "<< /Title (Intro) /Parent 8 0 R /Next 10 0 R /Dest [4 0 R /XYZ 0 200 0] >>",
            "<< /Title (Details) /Parent 8 0 R /Prev 9 0 R /Dest [6 0 R /Fit] /First 11 0 R /Last 11 0 R /Count 1 >>",
            "<< /Title (Web) /Parent 10 0 R /A << /S /URI /URI (https://example.com/) >> >>" });
}

nlohmann::json pdfToolsOutlines(const std::filesystem::path& file)
{
    // Asks qpdf for the outlines alone. Each entry has a title, its nested kids and, in
    // destpageposfrom1, the page it leads to, counted from 1.
    const auto result = runPeer("qpdf", { "--json", "--json-key=outlines", file.string() });
    return nlohmann::json::parse(result.output.toStdString(), nullptr, false)["outlines"];
}

bool pdfToolsChecks(const std::filesystem::path& file)
{
    // Qpdf exits with 0 only when it has neither errors nor warnings, so a file it merely warns
    // about fails this check too.
    return runPeer("qpdf", { "--check", file.string() }).exitCode == 0;
}

// A page holding a photo of `pixels` square shown two inches wide (at 600 dpi for 1200 pixels).
void pdfToolsWritePhoto(const std::filesystem::path& file, int pixels)
{
    QImage noise(pixels, pixels, QImage::Format_RGB32);
    // The fixed seed gives the same picture on each run, and the noise keeps the photo large, so
    // that there is something to gain by compressing it. The steps of 8 per 40 pixels stay within
    // a byte at the sizes used: at 1200 pixels red reaches at most 29 * 8 + 15 = 247.
    QRandomGenerator random(7);
    for (int y = 0; y < noise.height(); ++y)
        for (int x = 0; x < noise.width(); ++x)
            noise.setPixel(x, y, qRgb((x / 40) * 8 + int(random.bounded(16)), (y / 40) * 8, 128 + int(random.bounded(32))));
    QPdfWriter writer(test::q(file));
    // At 72 dots per inch one drawing unit is one point, so the 144-unit square below is two
    // inches wide whatever the pixel count.
    writer.setResolution(72);
    // The painter is declared after the writer and therefore ends first, which lets the writer
    // finish the file before this function returns.
    QPainter painter(&writer);
    painter.drawImage(QRectF(36, 36, 144, 144), noise);
}

TEST(PDFToolsTest, MergeKeepsPagesInOrderAndBookmarksUnderTheirFile)
{
    SKIP_OR_FAIL_WITHOUT_PEER(test::pdfPeersAvailable(), "qpdf, pdfinfo and pdftotext");
    TemporaryFolder folder;
    const auto a = folder / "A.pdf";
    // The second input lies in another folder, which shows that the place of the result comes from
    // the first input and not from the others.
    const auto b = folder / "other" / "B.pdf";
    const auto c = folder / "C.pdf";
    std::filesystem::create_directories(b.parent_path());
    test::writeHandPdf(a, { HandPdfPage { "0 0 200 200", "", 0, test::handPdfText("Alpha", 10, 100) } });
    pdfToolsWriteBookmarked(b);
    test::writeHandPdf(c, { HandPdfPage { "0 0 200 200", "", 0, test::handPdfText("Gamma", 10, 100) } });
    const auto d = folder / "D.pdf";
    // A blank page adds no words to the merged text, so only the page count of five (1 + 2 + 1 +
    // 1) tells that it was kept.
    test::writeHandPdf(d, { HandPdfPage { "0 0 200 200" } });

    std::vector<double> progress;
    const std::vector<QUrl> outputs = PDFMerge().run(test::engineRequest({ a, b, c, d }), [&](double value) { progress.push_back(value); });
    ASSERT_EQ(outputs.size(), 1u);
    const auto merged = pdfToolsPath(outputs[0]);
    EXPECT_EQ(merged, folder / "Merged.pdf") << "named in the first file's folder";
    // The four inputs share the first 0.9 equally, 0.225 each, and the last step to 1.0 comes once
    // the merged file is written.
    EXPECT_EQ(progress, std::vector<double>({ 0.225, 0.45, 0.675, 0.9, 1.0 }));
    EXPECT_TRUE(pdfToolsChecks(merged));
    EXPECT_EQ(test::pdfinfoPageCount(merged), 5);
    const QString text = QString::fromStdString(test::pdftotextOf(merged)).simplified();
    EXPECT_EQ(text, QStringLiteral("Alpha Bookmarked one Bookmarked two Gamma"));

    const nlohmann::json outlines = pdfToolsOutlines(merged);
    // Only B has bookmarks, so the other three files get no entry of their own. B starts after A's
    // single page, which moves its targets from pages 1 and 2 to pages 2 and 3.
    ASSERT_EQ(outlines.size(), 1u) << outlines.dump();
    EXPECT_EQ(outlines[0]["title"], "B.pdf");
    EXPECT_EQ(outlines[0]["destpageposfrom1"], 2);
    EXPECT_EQ(outlines[0]["open"], true);
    const nlohmann::json& kids = outlines[0]["kids"];
    ASSERT_EQ(kids.size(), 2u);
    EXPECT_EQ(kids[0]["title"], "Intro");
    EXPECT_EQ(kids[0]["destpageposfrom1"], 2);
    EXPECT_EQ(kids[1]["title"], "Details");
    EXPECT_EQ(kids[1]["destpageposfrom1"], 3);
    ASSERT_EQ(kids[1]["kids"].size(), 1u);
    EXPECT_EQ(kids[1]["kids"][0]["title"], "Web");
    // This looks through the raw bytes of the file, so it also relies on the link's object being
    // stored uncompressed.
    EXPECT_NE(test::readWholeFile(merged).find("https://example.com/"), std::string::npos) << "the link action is kept";
}

TEST(PDFToolsTest, MergingOneFileKeepsItsBookmarksAtTheTop)
{
    SKIP_OR_FAIL_WITHOUT_PEER(test::pdfPeersAvailable(), "qpdf");
    TemporaryFolder folder;
    const auto report = folder / "Report.pdf";
    pdfToolsWriteBookmarked(report);
    const auto merged = pdfToolsPath(PDFMerge().run(test::engineRequest({ report }), {}).at(0));
    // A lone input lends its own name to the result instead of "Merged"; since Report.pdf is the
    // input itself, the copy becomes number 2.
    EXPECT_EQ(merged, folder / "Report 2.pdf");
    const nlohmann::json outlines = pdfToolsOutlines(merged);
    ASSERT_EQ(outlines.size(), 2u) << outlines.dump();
    EXPECT_EQ(outlines[0]["title"], "Intro");
    EXPECT_EQ(outlines[1]["title"], "Details");
    EXPECT_EQ(outlines[1]["destpageposfrom1"], 2);
    // A request without files gives an empty list rather than an error.
    EXPECT_TRUE(PDFMerge().run(test::engineRequest({}), {}).empty());
}

TEST(PDFToolsTest, SplitWritesOnePdfPerPageInAFolderNamedAfterTheFile)
{
    SKIP_OR_FAIL_WITHOUT_PEER(test::pdfPeersAvailable(), "qpdf, pdfinfo and pdftotext");
    TemporaryFolder folder;
    const auto report = folder / "Report.pdf";
    std::vector<HandPdfPage> pages;
    for (int page = 1; page <= 10; ++page)
        pages.push_back({ "0 0 200 200", "", 0, test::handPdfText("Page " + std::to_string(page), 10, 100) });
    test::writeHandPdf(report, pages);

    PDFSplit split;
    const auto folderOut = pdfToolsPath(split.run(test::engineRequest({ report }), {}).at(0));
    EXPECT_EQ(folderOut, folder / "Report");
    for (int page = 1; page <= 10; ++page) {
        // Ten pages bring in the leading zero: Report-01.pdf to Report-10.pdf. Each file is opened
        // to see that it holds one page and that its text matches its number.
        const auto file = folderOut / ((page < 10 ? "Report-0" : "Report-") + std::to_string(page) + ".pdf");
        EXPECT_EQ(test::pdfinfoPageCount(file), 1) << file;
        EXPECT_EQ(QString::fromStdString(test::pdftotextOf(file)).simplified().toStdString(), "Page " + std::to_string(page));
    }
    // Counting the entries catches stray files that checking the expected names one by one would
    // miss.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folderOut), {}), 10);
    std::vector<double> progress;
    EXPECT_EQ(pdfToolsPath(split.run(test::engineRequest({ report }), [&](double value) { progress.push_back(value); }).at(0)),
        folder / "Report 2");
    // 95 % spread over the pages, the rest when the folder is in place.
    ASSERT_EQ(progress.size(), 11u);
    // Each of the ten pages adds 0.95 / 10 = 0.095. The sums are compared with a tolerance because
    // such fractions are not exact in binary.
    for (int page = 1; page <= 10; ++page)
        EXPECT_NEAR(progress[std::size_t(page - 1)], page * 0.095, 1e-9);
    EXPECT_EQ(progress.back(), 1.0);
}

TEST(PDFToolsTest, CompressKeepsOnlySmallerCopiesAndSaysWhatWasAlreadySmall)
{
    SKIP_OR_FAIL_WITHOUT_PEER(test::programIsAvailable("gs") && test::programIsAvailable("pdfimages"), "Ghostscript and pdfimages");
    TemporaryFolder folder;
    // A page holding a 1200-pixel square photo shown two inches wide (600 dpi).
    const auto photo = folder / "Photo.pdf";
    pdfToolsWritePhoto(photo, 1200);
    const auto tiny1 = folder / "Tiny1.pdf";
    const auto tiny2 = folder / "Tiny2.pdf";
    test::writeHandPdf(tiny1, { HandPdfPage { "0 0 18 18" } });
    test::writeHandPdf(tiny2, { HandPdfPage { "0 0 18 18" } });

    PDFCompress compress;
    // Calls runResult and not run, because the message about files that were already small comes
    // with the result.
    const JobResult photoResult = compress.runResult(test::engineRequest({ photo }), {});
    ASSERT_EQ(photoResult.outputs.size(), 1u);
    const auto compressed = pdfToolsPath(photoResult.outputs[0]);
    EXPECT_EQ(compressed, folder / "Photo (compressed).pdf");
    EXPECT_FALSE(photoResult.message.has_value());
    EXPECT_LT(std::filesystem::file_size(compressed), std::filesystem::file_size(photo));
    EXPECT_TRUE(pdfToolsChecks(compressed));
    // pdfimages lists: page num type width height color comp bpc enc ...
    const QList<QByteArray> rows = runPeer("pdfimages", { "-list", compressed.string() }).output.split('\n');
    // The first two rows are the column titles and a line of dashes, so rows[2] is the first
    // image. The assertions on both sizes guard the indexing that follows.
    ASSERT_GE(rows.size(), 3);
    const QList<QByteArray> columns = rows[2].simplified().split(' ');
    ASSERT_GE(columns.size(), 9);
    // Column 3 is the width. Two inches at 144 dpi are 288 pixels, so 300 leaves a little room,
    // while the original 1200 would fail.
    EXPECT_LE(columns[3].toInt(), 300) << "downsampled to about 144 dpi: " << rows[2].toStdString();
    EXPECT_EQ(columns[8], "jpeg");
    EXPECT_EQ(pdfToolsPath(compress.runResult(test::engineRequest({ photo }), {}).outputs.at(0)), folder / "Photo (compressed) 2.pdf");

    const JobResult one = compress.runResult(test::engineRequest({ tiny1 }), {});
    EXPECT_TRUE(one.outputs.empty());
    EXPECT_EQ(one.message, std::optional<std::string>("Already optimized"));
    const JobResult two = compress.runResult(test::engineRequest({ tiny1, tiny2 }), {});
    // With a single PDF the message has no count; from two on it states the number.
    EXPECT_EQ(two.message, std::optional<std::string>("Already optimized: 2 PDFs"));
    EXPECT_EQ(two.total, 2);
    // Compressing one and leaving one says both: what was done and what was already small.
    const JobResult mixed = compress.runResult(test::engineRequest({ photo, tiny1 }), {});
    EXPECT_EQ(mixed.outputs.size(), 1u);
    EXPECT_EQ(mixed.message, std::optional<std::string>("Compressed 1 PDF \u00B7 1 already optimized"));
    EXPECT_FALSE(std::filesystem::exists(folder / "Tiny1 (compressed).pdf"));
}

// The wheel's job hands the runner the PDFs, which gives them to compression
// one at a time: the job's row still says what the whole job did.
TEST(PDFToolsTest, ACompressJobSaysWhatAllItsPDFsCameTo)
{
    SKIP_OR_FAIL_WITHOUT_PEER(test::programIsAvailable("gs"), "Ghostscript");
    TemporaryFolder folder;
    const auto scan = folder / "Qu\u00e9t.pdf";
    // At 600 pixels over two inches the photo has 300 dpi, and the cases below expect it to
    // shrink.
    pdfToolsWritePhoto(scan, 600);
    const auto hebrew = folder / "\u05e9\u05dc\u05d5\u05e9.pdf";
    const auto arabic = folder / "\u062b\u0644\u0627\u062b\u0629.pdf";
    test::writeHandPdf(hebrew, { HandPdfPage { "0 0 200 200", "", 0, test::handPdfText("three", 10, 100) } });
    test::writeHandPdf(arabic, { HandPdfPage { "0 0 200 200", "", 0, test::handPdfText("three", 10, 100) } });

    struct Case {
        std::vector<std::filesystem::path> pdfs;
        std::size_t compressed;
        const char* message;
    };
    // The scan stands first, in the middle and alone. In the second case the PDF handled last was
    // already small, so repeating the message of the last call would hide the compressed one. A
    // null message means that nothing was left over to report.
    const Case cases[] = {
        { { scan, hebrew }, 1, "Compressed 1 PDF \u00B7 1 already optimized" },
        { { hebrew, scan, arabic }, 1, "Compressed 1 PDF \u00B7 2 already optimized" },
        { { hebrew, arabic }, 0, "Already optimized: 2 PDFs" },
        { { arabic }, 0, "Already optimized" },
        { { scan }, 1, nullptr },
    };
    PDFCompress compress;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pdfs.size());
        const JobResult result = test::runEngineJob(compress, c.pdfs, folder.path()).result;
        EXPECT_TRUE(result.failures.empty());
        EXPECT_EQ(result.outputs.size(), c.compressed);
        EXPECT_EQ(result.message, c.message ? std::optional<std::string>(c.message) : std::nullopt);
    }
}

TEST(PDFToolsTest, CompressWithoutGhostscriptSaysCompressionIsUnavailable)
{
    TemporaryFolder folder;
    const auto tiny = folder / "Tiny.pdf";
    test::writeHandPdf(tiny, { HandPdfPage { "0 0 18 18" } });
    test::ScopedEnvironment environment;
    // Naming a program that does not exist gives the same failure whether or not the machine has
    // Ghostscript, so this test needs no check for installed tools.
    environment.set("KIVO_GHOSTSCRIPT", (folder / "no-such-gs").string());
    try {
        PDFCompress().runResult(test::engineRequest({ tiny }), {});
        ADD_FAILURE() << "compressed without Ghostscript";
    } catch (const PDFToolError& error) {
        EXPECT_EQ(error, PDFToolError::compressionFilterUnavailable());
    }
    // Said on this system, naming what is missing, also in a language the
    // app has no table for.
    for (const char* language : { "en", "de" }) {
        // The override stays in force until it is changed, so the test has to clear it at its end.
        // The checks in between are EXPECT and not ASSERT, which would return early and leave the
        // language set for later tests.
        setLanguageOverride(language);
        EXPECT_EQ(PDFToolError::compressionFilterUnavailable().message(), "PDF compression is unavailable: Ghostscript is not installed.")
            << language;
    }
    setLanguageOverride("vi");
    EXPECT_EQ(PDFToolError::compressionFilterUnavailable().message(), "Không nén được PDF: Ghostscript chưa được cài đặt.");
    setLanguageOverride("");
}

// A Ghostscript that runs past its time limit (a PDF it chokes on, a busy
// machine) is stopped with what it had begun to write, and the user is told
// compressing their file took too long, not that it could not be written.
TEST(PDFToolsTest, AGhostscriptPastItsTimeLimitIsStoppedAndSaidToTakeTooLong)
{
    TemporaryFolder folder;
    TemporaryFolder tool;
    const auto pdf = folder / "\u05d3\u05d5\u05d7 \u05e9\u05e0\u05ea\u05d9.pdf";
    test::writeHandPdf(pdf, { HandPdfPage { "0 0 200 200", "", 0, test::handPdfText("yearly", 10, 100) } });
    const std::string original = test::readWholeFile(pdf);
    // It writes part of its output first, as a real one does page by page.
    const auto ghostscript = test::writeSleepingStandIn(tool / "gs",
        "for a in \"$@\"; do case $a in -sOutputFile=*) echo '%PDF-1.5 partial' > \"${a#-sOutputFile=}\";; esac; done\n");
    test::ScopedEnvironment environment;
    environment.set("KIVO_GHOSTSCRIPT", ghostscript.string());
    // Lowers the time limit to one second so that the test does not wait for the normal one.
    environment.set("KIVO_GHOSTSCRIPT_SECONDS", "1");
    const auto started = std::chrono::steady_clock::now();
    try {
        PDFCompress().runResult(test::engineRequest({ pdf }), {});
        ADD_FAILURE() << "compressed by a Ghostscript that never ends";
    } catch (const PDFToolError& error) {
        // The error carries the bare file name, not the full path, and the message is checked with
        // a right-to-left name inside the isolating marks.
        EXPECT_EQ(error, PDFToolError::tookTooLong("\u05d3\u05d5\u05d7 \u05e9\u05e0\u05ea\u05d9.pdf"));
        EXPECT_STREQ(error.what(), "Compressing PDF \"\u2068\u05d3\u05d5\u05d7 \u05e9\u05e0\u05ea\u05d9.pdf\u2069\" took too long.");
    }
    // Thirty seconds is generous next to the one-second limit, so a slow machine still passes
    // while a run that waits for the program does not.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(30)) << "stopped at its limit";
    EXPECT_TRUE(test::sleepingStandInStopped(ghostscript)) << "Ghostscript is stopped";
    EXPECT_EQ(test::folderEntryNames(folder.path()), std::set<std::string> { pdf.filename().string() })
        << "its half-written PDF and work folder are gone";
    // The input must come through a stopped run byte for byte as it was.
    EXPECT_EQ(test::readWholeFile(pdf), original);

    setLanguageOverride("vi");
    EXPECT_EQ(PDFToolError::tookTooLong("\u05d3.pdf").message(), "N\u00e9n t\u1ec7p PDF \"\u2068\u05d3.pdf\u2069\" m\u1ea5t qu\u00e1 nhi\u1ec1u th\u1eddi gian.");
    setLanguageOverride("");
}

TEST(PDFToolsTest, LockedAndLoopingPdfsStopEveryTool)
{
    SKIP_OR_FAIL_WITHOUT_PEER(test::pdfPeersAvailable(), "qpdf");
    TemporaryFolder folder;
    const auto plain = folder / "plain.pdf";
    test::writeHandPdf(plain, { HandPdfPage { "0 0 18 18" } });
    const auto locked = folder / "Locked.pdf";
    ASSERT_EQ(runPeer("qpdf", { "--encrypt", "", "owner", "256", "--", plain.string(), locked.string() }).exitCode, 0);
    const auto loop = folder / "Loop.pdf";
    // Object 2, the page tree node, lists the real page first and then itself, so following its
    // kids without a check would go round without end.
    test::writePdfObjects(loop, { "<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R 2 0 R] /Count 2 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 18 18] >>" });
    // Holding the tools by their common base type lets the same checks run on all three.
    std::vector<std::unique_ptr<FileOperation>> tools;
    tools.push_back(std::make_unique<PDFCompress>());
    tools.push_back(std::make_unique<PDFMerge>());
    tools.push_back(std::make_unique<PDFSplit>());
    for (const auto& tool : tools) {
        try {
            // The readable PDF comes first, so the error has to name the second file, the one at
            // fault, and not simply the first of the request.
            tool->run(test::engineRequest({ plain, locked }), {});
            ADD_FAILURE() << tool->descriptor().id << " took a locked PDF";
        } catch (const PDFConversionError& error) {
            EXPECT_EQ(error, PDFConversionError::encrypted("Locked.pdf")) << tool->descriptor().id;
        }
        // A looping page tree is refused or read as the pages it really has;
        // it never loops the tool.
        try {
            // Both empty handlers accept a refusal, and returning normally is accepted too.
            // Another type of exception would leave the loop and fail the test.
            tool->run(test::engineRequest({ loop }), {});
        } catch (const PDFConversionError&) {
        } catch (const PDFToolError&) {
        }
    }
    EXPECT_FALSE(std::filesystem::exists(folder / "Locked"));
}

// Split pages and a merged PDF are as large as their input: they are written
// where they end up, so a small temporary volume (a tmpfs /tmp) plays no part,
// and a full output disk fails the run without leaving anything there.
TEST(PDFToolsTest, SplitAndMergeWriteBesideTheOutputAndAFullDiskLeavesNothing)
{
    if (!test::inPrivateMountNamespace())
        return test::runInPrivateMountNamespace();
    TemporaryFolder folder;
    const test::PdfSmallDisks disks(folder.path(), 4 * 1024, 4 * 1024 * 1024, 16 * 1024);
    // Scattered boxes: page contents that no compression makes small.
    std::string boxes = "0 0 1 rg";
    // A small generator with a fixed start value gives the same boxes on each run; its unsigned
    // arithmetic wraps around by definition. Corners reach at most 599 and 779, so the 3-point
    // boxes end at 602 and 782, inside the 612 x 792 page.
    std::uint32_t seed = 12345;
    for (int box = 0; box < 800; ++box) {
        seed = seed * 1664525u + 1013904223u;
        boxes += " " + std::to_string(seed % 600) + " " + std::to_string((seed >> 10) % 780) + " 3 3 re";
    }
    boxes += " f";
    const auto pdf = folder / "Bericht \u00fcber.pdf";
    test::writeHandPdf(pdf, std::vector<HandPdfPage>(8, HandPdfPage { "0 0 612 792", {}, 0, boxes }));

    struct Case {
        const char* name;
        std::function<std::vector<QUrl>(const std::filesystem::path& output)> run;
        std::string result;
    };
    // Each case captures the PDF's path by reference and takes only the output folder, so the loop
    // below can treat both tools alike. Split must yield a folder named after the input and merge
    // a single file; merge gets the same PDF twice, which makes 16 pages from 8.
    const std::vector<Case> cases {
        { "split", [&](const std::filesystem::path& output) { return PDFSplit().run(test::engineRequest({ pdf }, FileKind::pdf, output), {}); },
            "Bericht \u00fcber" },
        { "merge", [&](const std::filesystem::path& output) { return PDFMerge().run(test::engineRequest({ pdf, pdf }, FileKind::pdf, output), {}); },
            "Merged.pdf" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::filesystem::path roomy = folder / "roomy" / c.name;
        const std::filesystem::path full = folder / "full" / c.name;
        // Each tool gets its own subfolder, so exactly one entry can be expected in it. The
        // folders exist before the run, so a failed run has to empty its folder but not remove it.
        // What split wrote stays on the roomy disk while merge runs.
        std::filesystem::create_directories(roomy);
        std::filesystem::create_directories(full);
        const std::vector<QUrl> written = c.run(roomy);
        ASSERT_EQ(written.size(), 1u);
        EXPECT_EQ(written.front().toLocalFile(), q(roomy / c.result));
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(roomy), {}), 1);
        // Whole PDFs, not files cut short where a disk filled as they were closed.
        for (const auto& entry : std::filesystem::recursive_directory_iterator(roomy)) {
            if (!entry.is_regular_file())
                continue;
            const std::string bytes = test::readFile(entry.path());
            // The end marker must lie within the last eight bytes, which leaves room for a line
            // break after it. Taking the smaller of the size and eight keeps the subtraction from
            // wrapping below zero for a shorter file.
            EXPECT_TRUE(bytes.starts_with("%PDF-") && bytes.find("%%EOF", bytes.size() - std::min<std::size_t>(bytes.size(), 8)) != std::string::npos)
                << entry.path() << ": " << bytes.size() << " bytes";
        }
        try {
            c.run(full);
            ADD_FAILURE() << "written onto a full disk";
        } catch (const std::filesystem::filesystem_error& error) {
            // Only a file system error is caught, and its code must be the one for a full disk, so
            // a failure for another reason does not pass as this one.
            EXPECT_EQ(error.code(), std::errc::no_space_on_device) << error.what();
        }
        EXPECT_TRUE(std::filesystem::is_empty(full));
        EXPECT_TRUE(std::filesystem::is_empty(folder / "tmp"));
    }
}

}
}
