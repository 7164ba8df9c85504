/*
 * Checks text recognition from the plain helpers outward. The pixel size of a PDF page, the saved
 * options and the assembling of lines into text are tested directly, without the fixture. The
 * fixture tests then read real pictures and PDFs: the suite makes their files once in a shared
 * folder, item() names one of them, and recognize() or failure() runs the operation and hands back
 * its result or its error. The shared folder exists only when the peer check succeeded, so SetUp
 * has to stop a test before it touches that folder.
 */
#include "KivoCore/Jobs/CurrentTask.h"
#include "KivoCore/Recipes/RecipeError.h"
#include "KivoEngines/TextRecognition/OCRPDFRenderer.h"
#include "KivoEngines/TextRecognition/TextRecognition.h"
#include "KivoEngines/tests/ImagePeers.h"
#include "KivoEngines/tests/MetadataFixtures.h"
#include "KivoEngines/tests/PdfPeers.h"
#include "Platform/CancelledError.h"
#include "testsupport/PeerRequirement.h"
#include "testsupport/TemporaryFolder.h"

#include <QtCore/QFileInfo>
#include <QtCore/QStandardPaths>
#include <QtGui/QPdfWriter>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace kivo {
namespace {

using test::q;

TEST(OCRPageSize, TwoHundredDotsPerInchWithinTwelveMillionPixels)
{
    struct Case {
        int rotation;
        double width, height;
        OCRPDFRenderer::PixelSize size;
    };
    // A side of p points gives p * 200 / 72 pixels, rounded down: 595 gives 1652.8, so 1652. Past
    // the limit both sides shrink by one factor: 2000 x 3000 points scale by the square root of
    // 12000000 / 6000000, giving 2828 x 4242. No side falls below 1, and for the 100000000 x 1
    // strip the width is then cut to 12000000. Quarter turns swap the sides, also when given as
    // -90 or 450, while 45 counts as unturned.
    for (const Case& c : { Case { 0, 612, 792, { 1700, 2200 } }, Case { 180, 612, 792, { 1700, 2200 } }, Case { 90, 612, 792, { 2200, 1700 } },
             Case { 270, 612, 792, { 2200, 1700 } }, Case { -90, 612, 792, { 2200, 1700 } }, Case { 450, 612, 792, { 2200, 1700 } },
             Case { 45, 612, 792, { 1700, 2200 } }, Case { 0, 595, 842, { 1652, 2338 } }, Case { 0, 2000, 3000, { 2828, 4242 } },
             Case { 0, 14400, 14400, { 3464, 3464 } }, Case { 0, 1, 1, { 2, 2 } }, Case { 0, 0.001, 0.001, { 1, 1 } },
             Case { 0, 100000000, 1, { 12000000, 1 } } }) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height) + " turned " + std::to_string(c.rotation));
        auto size = OCRPDFRenderer::pixelSize(c.rotation, c.width, c.height);
        EXPECT_EQ(size, c.size);
        // One factor is widened before multiplying, so that a result far over the limit is
        // reported as such instead of overflowing int.
        EXPECT_LE(std::int64_t(size.width) * size.height, OCRPDFRenderer::maxPixelCount);
    }
    const double infinity = std::numeric_limits<double>::infinity();
    // Zero, negative, infinite and NaN sides are refused. In the last pair both sides are finite
    // and positive and their product is about 1, but their ratio of 1e600 is beyond what a double
    // holds.
    for (auto [w, h] : { std::pair { 0.0, 792.0 }, std::pair { 612.0, -1.0 }, std::pair { infinity, 792.0 }, std::pair { 612.0, std::nan("") },
             std::pair { 1e-300, 1e300 } }) {
        SCOPED_TRACE(std::to_string(w) + " x " + std::to_string(h));
        try {
            OCRPDFRenderer::pixelSize(0, w, h);
            // ADD_FAILURE records the failure without leaving the test, so the remaining pairs are
            // still tried.
            ADD_FAILURE() << "sized";
        } catch (const OCRError& error) {
            EXPECT_EQ(error, OCRError(OCRError::Case::invalidPage));
            EXPECT_EQ(error.message(), "The PDF page has invalid dimensions.");
        }
    }
}

TEST(OCROptionsCoding, ReadsAMissingOrNullLanguageAsAutomaticAndNeedsTheSwitch)
{
    // The options travel as raw bytes, so the JSON text is copied into a byte vector without a
    // terminating zero.
    auto bytes = [](const std::string& text) { return std::vector<std::uint8_t>(text.begin(), text.end()); };
    EXPECT_EQ(OCROptions::decode(bytes(R"({"usesLanguageCorrection":true})")), (OCROptions { std::nullopt, true }));
    // An unknown key is ignored, which lets options with additional entries still be read.
    EXPECT_EQ(OCROptions::decode(bytes(R"({"language":null,"usesLanguageCorrection":true,"other":1})")), (OCROptions { std::nullopt, true }));
    EXPECT_EQ(OCROptions::decode(bytes(R"({"language":"deu","usesLanguageCorrection":false})")), (OCROptions { "deu", false }));
    // The switch has to be a real boolean: leaving it out fails, and so does the number 1. A
    // language that is neither a string nor null fails as well, as do an array and text that is
    // not JSON.
    for (const char* bad : { R"({"language":"eng"})", R"({"usesLanguageCorrection":1})", R"({"language":5,"usesLanguageCorrection":true})", "[]", "nope" }) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(OCROptions::decode(bytes(bad)), std::exception);
    }
    auto encoded = OCROptions { std::nullopt, false }.encode();
    // An automatic language is left out of the saved form rather than written as null; decoding
    // takes both to mean the same.
    EXPECT_EQ(std::string(encoded.begin(), encoded.end()), R"({"usesLanguageCorrection":false})");
    EXPECT_EQ(OCROptions::decode(OCROptions { "eng", true }.encode()), (OCROptions { "eng", true }));
}

// Builds a line from its left edge and its vertical middle, because rows are told apart by height
// on the page. Coordinates are fractions of the page with y growing upwards: midY 0.50 and height
// 0.04 give a box from 0.48 to 0.52.
RecognizedLine ocrLine(const char* text, double minX, double midY, double height = 0.04, double width = 0.2)
{
    return { text, minX, midY - height / 2, minX + width, midY + height / 2 };
}

TEST(TextRecognitionLayout, RowsTopDownLeftToRightAndFilesJoinedByAnEmptyLine)
{
    struct Case {
        std::vector<RecognizedLine> lines;
        std::string text;
    };
    for (const Case& c : { Case { {}, "" },
             // The left word a little lower than the right one: one row, left first.
             Case { { ocrLine("right", 0.6, 0.50), ocrLine("left", 0.1, 0.49) }, "left\nright" },
             Case { { ocrLine("lower", 0.1, 0.40), ocrLine("upper", 0.5, 0.44) }, "upper\nlower" },
             // Only the row's first line sets the measure: the third is too far below it.
             Case { { ocrLine("a", 0.1, 0.50), ocrLine("b", 0.3, 0.485), ocrLine("c", 0.2, 0.47) }, "a\nb\nc" } }) {
        EXPECT_EQ(TextRecognition::assembleText(c.lines), c.text);
    }
    EXPECT_EQ(TextRecognition::joinedText({ "A", "B" }), "A\n\nB");
    // A file without text keeps its place: its empty text stands between two separators, which
    // makes four line feeds in a row.
    EXPECT_EQ(TextRecognition::joinedText({ "A", "", "B" }), "A\n\n\n\nB");
    // When the parts hold nothing but white space there is no text at all, which is not the same
    // as an empty text.
    EXPECT_EQ(TextRecognition::joinedText({ " ", "\n" }), std::nullopt);
    EXPECT_EQ(TextRecognition::joinedText({}), std::nullopt);
    EXPECT_EQ(TextRecognition::characterCount("A\n\nB"), 4);
    // Characters are counted as a reader sees them, not as code points: e with a combining accent
    // is one, and a thumb with its skin tone is one, so four code points count as 2.
    EXPECT_EQ(TextRecognition::characterCount("e\u0301\U0001F44D\U0001F3FD"), 2);
}

class TextRecognitionTest : public ::testing::Test {
protected:
    // Runs once before the first test of the suite. The peers are checked first, and an exception
    // from the language query counts as their absence. In that case shared stays null, which
    // TearDownTestSuite can still delete.
    static void SetUpTestSuite()
    {
        try {
            available = !OCROptions::supportedLanguages().empty() && !QStandardPaths::findExecutable("qpdf").isEmpty();
        } catch (const std::exception&) {
            available = false;
        }
        if (!available)
            return;
        shared = new test::TemporaryFolder;
        textPicture({ "HELLO WORLD", "SECOND LINE 42" }).save(q(*shared / "two-lines.png"));
        textPicture({ "A" }).save(q(*shared / "a.png"));
        textPicture({ "B" }).save(q(*shared / "b.png"));
        textPicture({}).save(q(*shared / "blank.png"));
        textPdf(*shared / "three.pdf", { "PAGE ONE", "", "PAGE THREE" });
        textPdf(*shared / "two.pdf", { "FIRST", "SECOND" });
        // With a user password the PDF cannot be opened without it. The next file has an empty
        // user password and only an owner password, so it opens for anyone and must be read like
        // an ordinary PDF.
        test::runTool("qpdf", { "--encrypt", "user", "owner", "256", "--", q(*shared / "two.pdf"), q(*shared / "locked.pdf") });
        test::runTool("qpdf", { "--encrypt", "", "owner", "256", "--", q(*shared / "two.pdf"), q(*shared / "owner-only.pdf") });
        // A valid header with no PDF structure behind it, so the file looks like a PDF by name and
        // first bytes and fails only when it is loaded.
        shared->write("words.pdf", "%PDF-1.4 and nothing else");
        shared->write("empty.png", "");
        shared->write("notes.txt", "HELLO");
        shared->write("huge.png", test::hugeDeclaredPng());
    }
    static void TearDownTestSuite()
    {
        delete shared;
        shared = nullptr;
    }
    void SetUp() override { SKIP_OR_FAIL_WITHOUT_PEER(available, "tesseract with its English data, and qpdf"); }

    // Black text on white, one line per entry, large enough to read at a glance.
    static QImage textPicture(const std::vector<std::string>& lines)
    {
        // The height follows the number of lines: two lines give 140 + 220 = 360 rows, with
        // baselines at 120 and 230. The box checks depend on these numbers, and no lines at all
        // still give a blank picture of 140 rows.
        QImage image(900, 140 + 110 * int(lines.size()), QImage::Format_RGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setPixelSize(56);
        painter.setFont(font);
        painter.setPen(Qt::black);
        for (std::size_t i = 0; i < lines.size(); ++i)
            painter.drawText(QPoint(60, 120 + 110 * int(i)), QString::fromStdString(lines[i]));
        return image;
    }

    static void textPdf(const std::filesystem::path& path, const std::vector<std::string>& pages)
    {
        QPdfWriter writer(q(path));
        // Page size and resolution are set before the painter starts, so that they hold for the
        // first page too. At 72 dots per inch one painter unit is one point.
        writer.setPageSize(QPageSize(QPageSize::A5));
        writer.setResolution(72);
        QPainter painter(&writer);
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setPointSize(36);
        painter.setFont(font);
        for (std::size_t i = 0; i < pages.size(); ++i) {
            // The writer starts with a page already open, so a new one is begun only from the
            // second entry on. An empty entry draws nothing but still leaves its page in the file.
            if (i)
                writer.newPage();
            painter.drawText(QPoint(40, 120), QString::fromStdString(pages[i]));
        }
    }

    static FileItem item(const std::string& name, FileKind kind = FileKind::image)
    {
        // With an error code file_size does not throw, so an item can be made for a file that does
        // not exist; its size is then unknown instead of a number.
        std::error_code missing;
        auto size = std::filesystem::file_size(*shared / name, missing);
        return FileItem(QUrl::fromLocalFile(q(*shared / name)), kind, missing ? std::nullopt : std::optional<std::int64_t>(size));
    }

    JobResult recognize(std::vector<FileItem> items, std::optional<std::string> language = std::nullopt, std::vector<double>* progress = nullptr)
    {
        TextRecognition operation(OCROptions { std::move(language), true });
        // The callback is always handed over and drops the values when the caller passed no
        // vector.
        return operation.runResult(OperationRequest { std::move(items), std::nullopt }, [&](double value) {
            if (progress)
                progress->push_back(value);
        });
    }

    // Catches only OCRError, so an exception of another type escapes and fails the test by itself.
    // If nothing is thrown, the returned invalidPage matches none of the errors the caller's table
    // expects.
    OCRError failure(std::vector<FileItem> items, std::optional<std::string> language = std::nullopt)
    {
        try {
            recognize(std::move(items), std::move(language));
        } catch (const OCRError& error) {
            return error;
        }
        ADD_FAILURE() << "recognized";
        return OCRError(OCRError::Case::invalidPage);
    }

    static bool available;
    static test::TemporaryFolder* shared;
};

bool TextRecognitionTest::available = false;
test::TemporaryFolder* TextRecognitionTest::shared = nullptr;

TEST_F(TextRecognitionTest, ARenderedPageReadsLineByLineWithItsBoxes)
{
    JobResult result = recognize({ item("two-lines.png") }, "eng");
    EXPECT_EQ(result.text, "HELLO WORLD\nSECOND LINE 42");
    // The count takes in the line feed between the lines: 11 + 1 + 14 = 26.
    EXPECT_EQ(result.message, "Text recognized · 26 characters");
    EXPECT_EQ(result.total, 1);
    EXPECT_EQ(result.successfulItemCount, 1);
    EXPECT_TRUE(result.outputs.empty());

    TesseractSession session("eng", true);
    auto lines = session.recognize(QImage(q(*shared / "two-lines.png")), 72);
    ASSERT_EQ(lines.size(), 2u);
    // Drawn with baselines at 120 and 230 of 360 rows, from x = 60 of 900.
    EXPECT_NEAR(lines[0].box.minX, 60.0 / 900, 0.02);
    // Boxes are measured from the bottom edge, so a baseline at row 120 of 360 lies at 1 - 0.333 =
    // 0.667. Capitals and digits do not reach below the baseline, which makes it the lower edge of
    // the box.
    EXPECT_NEAR(lines[0].box.minY, 1 - 120.0 / 360, 0.03);
    EXPECT_NEAR(lines[1].box.minY, 1 - 230.0 / 360, 0.03);
    EXPECT_GT(lines[0].box.height(), 0.08);
    EXPECT_LT(lines[0].box.height(), 0.25);
}

// A phone photo stores its rows sideways and says how to turn them (6: a
// quarter turn clockwise); the text is read as the picture is shown.
TEST_F(TextRecognitionTest, AStoredOrientationIsAppliedBeforeReading)
{
    SKIP_OR_FAIL_WITHOUT_PEER(QFileInfo::exists(test::imageMagickConvert) && !QStandardPaths::findExecutable("exiftool").isEmpty(), "ImageMagick and exiftool");
    test::TemporaryFolder folder;
    test::runTool(test::imageMagickConvert, { q(*shared / "two-lines.png"), "-rotate", "-90", "-quality", "95", q(folder / "sideways.jpg") });
    // The # makes exiftool write the plain number 6 instead of looking for a description of that
    // name. The exit code is asserted because an untagged picture would fail later for a
    // misleading reason.
    auto tagged = test::runTool("exiftool", { "-q", "-overwrite_original", "-Orientation#=6", q(folder / "sideways.jpg") });
    ASSERT_EQ(tagged.exitCode, 0);
    JobResult result = recognize({ FileItem(QUrl::fromLocalFile(q(folder / "sideways.jpg")), FileKind::image, std::nullopt) }, "eng");
    EXPECT_EQ(result.text, "HELLO WORLD\nSECOND LINE 42");
}

TEST_F(TextRecognitionTest, FilesAndPagesJoinInOrderWithTheirSeparators)
{
    struct Case {
        std::vector<FileItem> items;
        std::optional<std::string> text;
        std::string message;
    };
    // Files are joined by two line feeds, pages of one PDF by a single form feed. The empty middle
    // page therefore leaves two form feeds in a row, and the count is 8 + 2 + 10 = 20.
    for (const Case& c : { Case { { item("a.png"), item("b.png") }, "A\n\nB", "Text recognized · 4 characters" },
             Case { { item("a.png"), item("blank.png"), item("b.png") }, "A\n\n\n\nB", "Text recognized · 6 characters" },
             Case { { item("three.pdf", FileKind::pdf) }, "PAGE ONE\f\fPAGE THREE", "Text recognized · 20 characters" },
             Case { { item("blank.png") }, std::nullopt, "No text found" }, Case { {}, std::nullopt, "No text found" } }) {
        SCOPED_TRACE(c.message);
        JobResult result = recognize(c.items);
        EXPECT_EQ(result.text, c.text);
        EXPECT_EQ(result.message, c.message);
        EXPECT_EQ(result.total, int(c.items.size()));
        // The total counts the items handed in, but without any text none of them counts as
        // successful.
        EXPECT_EQ(result.successfulItemCount, c.text ? int(c.items.size()) : 0);
    }
}

// A page is read as a viewer shows it: only what its crop box shows, its
// annotations included, turned by its rotation (the second page's text runs
// up the unturned page, and the page is turned a quarter clockwise).
TEST_F(TextRecognitionTest, APdfPageIsReadAsAViewerShowsIt)
{
    test::TemporaryFolder folder;
    const std::string note = "BT /F1 40 Tf 0 15 Td (NOTE ADDED) Tj ET";
    // The crop box shows heights 400 to 792, so the text at 640 is kept and the text at 150 is
    // cut. The stamp lies between 480 and 540, below the kept words, and so reads as the second
    // line. The references 8 0 R and 3 0 R must match the numbers the helper gives the form and
    // the font.
    test::writeHandPdf(folder / "shown.pdf",
        { { "0 0 612 792", "0 400 612 792", 0, test::handPdfText("KEPT WORDS", 60, 640, 40) + " " + test::handPdfText("CUT WORDS", 60, 150, 40),
              "/Annots [<< /Type /Annot /Subtype /Stamp /Rect [60 480 560 540] /AP << /N 8 0 R >> >>]" },
            { "0 0 612 792", "", 90, "BT /F1 40 Tf 0 1 -1 0 300 150 Tm (TURNED PAGE) Tj ET" } },
        {}, { "<< /Type /XObject /Subtype /Form /BBox [0 0 500 60] /Resources << /Font << /F1 3 0 R >> >> /Length " + std::to_string(note.size())
                + " >>\nstream\n" + note + "\nendstream" });
    const FileItem shown(QUrl::fromLocalFile(q(folder / "shown.pdf")), FileKind::pdf, std::nullopt);
    EXPECT_EQ(recognize({ shown }, "eng").text, "KEPT WORDS\nNOTE ADDED\fTURNED PAGE");
}

TEST_F(TextRecognitionTest, ProgressCountsPagesWithinTheirFile)
{
    std::vector<double> progress;
    JobResult result = recognize({ item("two.pdf", FileKind::pdf), item("a.png") }, std::nullopt, &progress);
    EXPECT_EQ(result.text, "FIRST\fSECOND\n\nA");
    // Each of the two files spans one half. The PDF's two pages end at 0.25 and 0.5, and 0.5 comes
    // a second time because the file ends where its last page does; the picture then brings 1.0.
    EXPECT_EQ(progress, (std::vector<double> { 0.25, 0.5, 0.5, 1.0 }));
}

// The first bad item ends the job, whatever comes after it; the language is
// checked before any file is opened (the missing file would fail otherwise).
TEST_F(TextRecognitionTest, FailuresEndTheJobWithTheirOwnError)
{
    struct Case {
        std::vector<FileItem> items;
        std::optional<std::string> language;
        OCRError::Case error;
    };
    // The name decides how a file is opened, not its kind: a.png marked as a PDF fails as an
    // unreadable image. In the second and third cases a readable picture stands after or before
    // the bad item, and no partial result comes back.
    for (const Case& c : { Case { { item("missing.png") }, "xyz", OCRError::Case::unsupportedLanguage },
             Case { { item("empty.png"), item("a.png") }, std::nullopt, OCRError::Case::unreadableImage },
             Case { { item("a.png"), item("notes.txt", FileKind::document) }, std::nullopt, OCRError::Case::unreadableImage },
             Case { { item("a.png", FileKind::pdf) }, std::nullopt, OCRError::Case::unreadableImage },
             Case { { item("missing.png") }, std::nullopt, OCRError::Case::unreadableImage },
             Case { { item("huge.png") }, std::nullopt, OCRError::Case::unreadableImage },
             Case { { item("words.pdf", FileKind::pdf) }, std::nullopt, OCRError::Case::unreadablePDF },
             Case { { item("locked.pdf", FileKind::pdf) }, std::nullopt, OCRError::Case::lockedPDF } }) {
        EXPECT_EQ(failure(c.items, c.language), OCRError(c.error)) << OCRError(c.error).message();
    }
    EXPECT_EQ(recognize({ item("owner-only.pdf", FileKind::pdf) }).text, "FIRST\fSECOND");
    EXPECT_EQ(recognize({ item("two.pdf", FileKind::image) }).text, "FIRST\fSECOND") << "a picture named .pdf is read as a PDF";
    EXPECT_EQ(recognize({ item("two.pdf", FileKind::document) }).text, "FIRST\fSECOND") << "so is any file named .pdf";
}

TEST_F(TextRecognitionTest, CancellationStopsBetweenFiles)
{
    CancellationToken token;
    // The operation takes no token as an argument; it finds the one bound here. The token is
    // declared first because it has to outlive its binding.
    CurrentTask::Binding binding(token);
    TextRecognition operation(OCROptions { "eng", true });
    int reports = 0;
    EXPECT_THROW(operation.runResult(OperationRequest { { item("a.png"), item("b.png") }, std::nullopt }, [&](double) {
        ++reports;
        token.cancel();
    }),
        CancelledError);
    // The first report comes after a.png and cancels, so b.png never gets to report.
    EXPECT_EQ(reports, 1);
}

// A cancellation that comes while a page is being read stops the reading at
// the next word: the words after it are never reached, and the page ends
// with the cancellation, not with its text. Read to the end, the same page
// reaches every one of its words.
TEST_F(TextRecognitionTest, CancellingDuringAPageStopsItsReadingAtTheNextWord)
{
    const QImage page = textPicture({ "ONE TWO THREE", "FOUR FIVE SIX", "SEVEN EIGHT NINE", "TEN ELEVEN TWELVE" });
    struct Case {
        bool cancelAtFirstWord;
    };
    for (const Case& c : { Case { false }, Case { true } }) {
        SCOPED_TRACE(c.cancelAtFirstWord ? "cancelled at the first word" : "read to the end");
        CancellationToken token;
        CurrentTask::Binding binding(token);
        TesseractSession session("eng", true);
        std::vector<int> wordsReached;
        session.setWordObserver([&](int percent) {
            wordsReached.push_back(percent);
            if (c.cancelAtFirstWord)
                token.cancel();
        });
        if (c.cancelAtFirstWord) {
            EXPECT_THROW(session.recognize(page, 72), CancelledError);
            EXPECT_EQ(wordsReached.size(), 1u);
        } else {
            EXPECT_EQ(session.recognize(page, 72).size(), 4u);
            // The page holds twelve words, and the bound of 4 leaves room for fewer calls. What
            // matters is the contrast with the single call of the cancelled reading.
            EXPECT_GE(wordsReached.size(), 4u) << ::testing::PrintToString(wordsReached);
        }
    }
}

TEST_F(TextRecognitionTest, SavedOptionsAreCheckedForVersionAndLanguage)
{
    TextRecognition operation(OCROptions { std::nullopt, true });
    EXPECT_EQ(operation.recipeSummary(), "Copy Text · Auto · Accurate");
    // The summary names the language but stays the same when language correction is off.
    EXPECT_EQ(TextRecognition(OCROptions { "eng", false }).recipeSummary(), "Copy Text · eng · Accurate");
    const auto saved = OCROptions { "eng", false }.encode();
    // The cast gives null if the restored operation is of another type, so it is asserted before
    // the options are read.
    auto restored = std::dynamic_pointer_cast<TextRecognition>(operation.configured(saved, 1));
    ASSERT_TRUE(restored);
    EXPECT_EQ(restored->options(), (OCROptions { "eng", false }));
    try {
        operation.configured(saved, 2);
        ADD_FAILURE() << "version 2 restored";
    } catch (const RecipeError& error) {
        EXPECT_EQ(error, RecipeError::unsupportedOptionsVersion("ocr.copyText", 2));
    }
    // The bytes are well formed and the version fits; the language itself is what gets refused,
    // already on restoring and not only when the operation runs.
    EXPECT_THROW(operation.configured(OCROptions { "xyz", true }.encode(), 1), OCRError);
    const auto languages = OCROptions::supportedLanguages();
    EXPECT_NE(std::find(languages.begin(), languages.end(), "eng"), languages.end());
    // osd is Tesseract's data for detecting orientation and script. It is installed beside the
    // languages but is not one, so it must not be offered.
    EXPECT_EQ(std::find(languages.begin(), languages.end(), "osd"), languages.end());
}

}
}
