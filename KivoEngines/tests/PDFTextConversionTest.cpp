/*
 * Runs the text conversion of PDFs to Markdown and to Word on small hand-written files and reads
 * back what lands beside them. One three-page report feeds both format tests: the Markdown result
 * is compared whole, while the Word result goes through unzip and pandoc, because a zipped package
 * cannot be compared as text. The last test takes the inputs that must fail, a page without text
 * and an encrypted file, and checks both the exception and that no output file is left behind.
 */
#include "KivoEngines/PDF/PDFConversionError.h"
#include "KivoEngines/PDF/PDFTextConversion.h"

#include "DocumentPeers.h"
#include "testsupport/PeerRequirement.h"
#include "testsupport/TemporaryFolder.h"

#include <gtest/gtest.h>

namespace kivo {
namespace {

using test::HandPdfPage;
using test::handPdfText;

// Page 1: a heading, a paragraph over two lines, a numbered list and a line
// with a link; page 2: only a picture; page 3: a line.
void pdfTextConversionWriteReport(const std::filesystem::path& file)
{
    // The body lines sit 14 points apart (670 and 656) and must join into one paragraph, while
    // gaps of 30 points (656 to 626, 612 to 582) set the blocks apart. The list items are also 14
    // points apart, so there it is their numbers that must keep them separate. The heading stands
    // out by its size, 24 against 11.
    const std::string first = handPdfText("Summary", 72, 700, 24) + " " + handPdfText("Body text of the first", 72, 670, 11) + " "
        + handPdfText("page goes on here.", 72, 656, 11) + " " + handPdfText("1. first", 72, 626, 11) + " "
        + handPdfText("2. second", 72, 612, 11) + " " + handPdfText("Visit site now", 72, 582, 11);
    // The link is a rectangle laid over the page, not part of the text. Its x range of 96 to 118
    // has to cover just the word "site" in the line drawn at 72, 582, so moving that line or
    // changing its size means moving the rectangle too.
    test::writeHandPdf(file,
        { HandPdfPage { "0 0 612 792", "", 0, first,
              "/Annots [<< /Type /Annot /Subtype /Link /Rect [96 578 118 594] /Border [0 0 0] /A << /S /URI /URI (https://example.com/) >> >>]" },
            HandPdfPage { "0 0 612 792", "", 0, "0 0 1 rg 72 72 200 200 re f" },
            HandPdfPage { "0 0 612 792", "", 0, handPdfText("Third page.", 72, 700, 11) } });
}

TEST(PDFTextConversionTest, MarkdownHoldsHeadingsParagraphsListsAndLinksOfPagesWithText)
{
    test::TemporaryFolder folder;
    const auto report = folder / "Report.pdf";
    pdfTextConversionWriteReport(report);
    PDFTextConversion markdown(PDFTextConversion::Format::md);
    const std::vector<QUrl> outputs = markdown.run(test::engineRequest({ report }), {});
    const auto written = test::engineTextOutput(outputs);
    EXPECT_EQ(written, folder / "Report.md");
    // Page 2, which has only a picture, leaves no gap or marker: page 3 follows the link line
    // after a single blank line.
    EXPECT_EQ(test::readWholeFile(written),
        "# Summary\n\nBody text of the first page goes on here.\n\n1. first\n\n2. second\n\nVisit [site](https://example.com/) now\n\nThird page.\n");
    // Report.md still exists when the same object runs again, so the second result must take a
    // numbered name and leave the first one alone.
    EXPECT_EQ(test::engineTextOutput(markdown.run(test::engineRequest({ report }), {})), folder / "Report 2.md");
    EXPECT_EQ(markdown.recipeSummary(), "PDF to MD \u00B7 Embedded text");
}

TEST(PDFTextConversionTest, WordOutputIsReadBackByPandoc)
{
    SKIP_OR_FAIL_WITHOUT_PEER(test::pandocAvailable() && test::programIsAvailable("unzip"), "pandoc and unzip");
    test::TemporaryFolder folder;
    const auto report = folder / "Report.pdf";
    pdfTextConversionWriteReport(report);
    const auto docx = test::engineTextOutput(PDFTextConversion(PDFTextConversion::Format::docx).run(test::engineRequest({ report }), {}));
    EXPECT_EQ(docx, folder / "Report.docx");
    EXPECT_EQ(test::runPeer("unzip", { "-tq", docx.string() }).exitCode, 0);
    const std::string back = test::runPeer("pandoc", { "-f", "docx", "-t", "commonmark", "--wrap=none", docx.string() }).output.toStdString();
    EXPECT_NE(back.find("# Summary"), std::string::npos) << back;
    // Pandoc writes two spaces after a list number, and finding them shows that a real list item
    // came back, not a paragraph starting with "1.".
    EXPECT_NE(back.find("1.  first"), std::string::npos) << back;
    EXPECT_NE(back.find("[site](https://example.com/)"), std::string::npos) << back;
    EXPECT_NE(back.find("Third page."), std::string::npos) << back;
}

TEST(PDFTextConversionTest, ScansAndLockedFilesLeaveNothing)
{
    SKIP_OR_FAIL_WITHOUT_PEER(test::pdfPeersAvailable(), "qpdf");
    test::TemporaryFolder folder;
    const auto scan = folder / "Scan.pdf";
    test::writeHandPdf(scan, { HandPdfPage { "0 0 72 72", "", 0, "0 0 1 rg 10 10 30 30 re f" } });
    try {
        PDFTextConversion(PDFTextConversion::Format::md).run(test::engineRequest({ scan }), {});
        ADD_FAILURE() << "a scan gave text";
    } catch (const PDFTextConversionError& error) {
        EXPECT_EQ(error.message(), "No text found (scanned PDF?)");
    }
    EXPECT_FALSE(std::filesystem::exists(folder / "Scan.md"));

    const auto plain = folder / "plain.pdf";
    test::writeHandPdf(plain, { HandPdfPage { "0 0 72 72", "", 0, handPdfText("words", 5, 30, 8) } });
    const auto locked = folder / "Locked.pdf";
    ASSERT_EQ(test::runPeer("qpdf", { "--encrypt", "", "owner", "256", "--", plain.string(), locked.string() }).exitCode, 0);
    try {
        PDFTextConversion(PDFTextConversion::Format::docx).run(test::engineRequest({ locked }), {});
        ADD_FAILURE() << "a locked PDF was read";
    } catch (const PDFConversionError& error) {
        EXPECT_EQ(error, PDFConversionError::encrypted("Locked.pdf"));
    }
    EXPECT_FALSE(std::filesystem::exists(folder / "Locked.docx"));
}

}
}
