/*
 * Converts PDFs to plain text and checks how pages are kept apart: a form feed stands between two
 * pages, so n pages give n - 1 of them even where a page has no words. The result is compared with
 * pdftotext, which ends its last page with one too, and both texts go through the same splitting
 * helper. The remaining tests cover pages without text, a very long document, and files that are
 * encrypted, broken or have a looping page tree.
 */
#include "KivoEngines/PDF/PDFConversionError.h"
#include "KivoEngines/PDF/PDFToText.h"

#include "PdfPeers.h"
#include "testsupport/PeerRequirement.h"
#include "testsupport/TemporaryFolder.h"

#include <gtest/gtest.h>

namespace kivo {
namespace {

using test::HandPdfPage;
using test::TemporaryFolder;

// Cuts the text at each form feed and keeps empty pages, so "a\fb\f" gives "a", "b" and an empty
// last entry. Trimming each page and folding its white space to single blanks leaves only the
// words to compare, not the layout.
std::vector<std::string> pdfTextPages(const std::string& text)
{
    std::vector<std::string> pages;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find('\f', start)) != std::string::npos; start = end + 1)
        pages.push_back(QString::fromStdString(text.substr(start, end - start)).simplified().toStdString());
    pages.push_back(QString::fromStdString(text.substr(start)).simplified().toStdString());
    return pages;
}

TEST(PDFToTextTest, PagesAreJoinedByFormFeedsAndAgreeWithPdftotext)
{
    SKIP_OR_FAIL_WITHOUT_PEER(test::pdfPeersAvailable(), "pdftotext");
    TemporaryFolder folder;
    const auto pdf = folder / "Report.pdf";
    // The wordless page in the middle shows that positions are kept: its two form feeds must stay,
    // or the third page would be read as the second.
    test::writeQtTextPdf(pdf, { QStringLiteral("First page words"), QString(), QStringLiteral("Third page words") });
    PDFToText operation;
    const std::vector<QUrl> outputs = operation.run(test::engineRequest({ pdf }), {});
    ASSERT_EQ(outputs.size(), 1u);
    EXPECT_EQ(outputs[0].toLocalFile(), test::q(folder / "Report.txt"));
    const std::string text = test::readWholeFile(folder / "Report.txt");
    EXPECT_EQ(pdfTextPages(text), std::vector<std::string>({ "First page words", "", "Third page words" }));
    EXPECT_EQ(std::count(text.begin(), text.end(), '\f'), 2) << "none before the first page or after the last";

    // pdftotext ends every page with a form feed; its pages are ours.
    std::vector<std::string> peerPages = pdfTextPages(test::pdftotextOf(pdf));
    // The form feed after pdftotext's last page makes the helper add an empty entry at the end,
    // which is dropped before comparing.
    peerPages.pop_back();
    EXPECT_EQ(peerPages, pdfTextPages(text));

    EXPECT_EQ(operation.run(test::engineRequest({ pdf }), {}).at(0).toLocalFile(), test::q(folder / "Report 2.txt"));
}

TEST(PDFToTextTest, PagesWithoutTextGiveFormFeedsOnlyAndTenThousandPagesStayCheap)
{
    TemporaryFolder folder;
    const auto scan = folder / "Scan.pdf";
    test::writeHandPdf(scan, { HandPdfPage { "0 0 72 72", "", 0, "0 0 1 rg 10 10 30 30 re f" } });
    // A page without words is not an error here, unlike in the conversion to Markdown, which
    // refuses such a PDF.
    EXPECT_EQ(test::readWholeFile(test::engineTextOutput(PDFToText().run(test::engineRequest({ scan }), {}))), "");

    const auto many = folder / "Many.pdf";
    test::writeHandPdf(many, std::vector<HandPdfPage>(10000, HandPdfPage { "0 0 18 18" }));
    const std::string text = test::readWholeFile(test::engineTextOutput(PDFToText().run(test::engineRequest({ many }), {})));
    EXPECT_EQ(text, std::string(9999, '\f'));
}

TEST(PDFToTextTest, LockedOrBrokenPdfsFailWithoutLeavingAFile)
{
    SKIP_OR_FAIL_WITHOUT_PEER(test::pdfPeersAvailable(), "qpdf");
    TemporaryFolder folder;
    const auto plain = folder / "plain.pdf";
    test::writeHandPdf(plain, { HandPdfPage { "0 0 72 72", "", 0, test::handPdfText("secret words", 5, 30, 8) } });
    const auto locked = folder / "Locked.pdf";
    ASSERT_EQ(test::runPeer("qpdf", { "--encrypt", "", "owner", "256", "--", plain.string(), locked.string() }).exitCode, 0);
    // A page tree whose node lists itself among its kids.
    const auto loop = folder / "Loop.pdf";
    // Objects are numbered from 1 in the order listed, so 2 0 R is the page tree node itself and 3
    // 0 R the one real page.
    test::writePdfObjects(loop, { "<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [2 0 R 3 0 R] /Count 2 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 18 18] >>" });
    struct Case {
        std::filesystem::path file;
        const char* message;
    };
    for (const Case& c : { Case { locked, "PDF \"\u2068Locked.pdf\u2069\" is password-protected." }, Case { folder.write("Fake.pdf", "not a pdf"), "Could not read PDF \"\u2068Fake.pdf\u2069\"." } }) {
        try {
            PDFToText().run(test::engineRequest({ c.file }), {});
            ADD_FAILURE() << c.file << " converted";
        } catch (const PDFConversionError& error) {
            EXPECT_EQ(error.message(), c.message);
        }
        // The path is copied first because replace_extension changes the object it is called on,
        // and the case is const.
        EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(c.file).replace_extension("txt")));
    }
    // The looping tree either yields its one real page or is refused; it never hangs.
    try {
        const std::string text = test::readWholeFile(test::engineTextOutput(PDFToText().run(test::engineRequest({ loop }), {})));
        // Two bytes leave room for two form feeds, so for three blank pages at most; a reader
        // going round the loop would give far more.
        EXPECT_LE(text.size(), 2u);
    } catch (const PDFConversionError& error) {
        EXPECT_EQ(error.errorCase(), PDFConversionError::Case::unreadable);
    }
}

}
}
