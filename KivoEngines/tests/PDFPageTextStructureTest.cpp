/*
 * Checks how the text runs of a PDF page become a document of paragraphs, headings and lists. Runs
 * with a text, size and style go through reconstructPageText, and the result is mostly compared as
 * Markdown, which shows the whole structure in one string. Where Markdown says too little, such as
 * for font sizes or which list a block belongs to, the blocks are read directly. The last test
 * covers the two measures by themselves: recognising a list marker and finding the page's median
 * font size.
 */
#include "KivoEngines/Document/HTML/MarkdownWriter.h"
#include "KivoEngines/PDF/PDFPageTextStructure.h"

#include <QtGui/QTextBlock>
#include <QtGui/QTextDocument>
#include <QtGui/QTextList>

#include <gtest/gtest.h>

namespace kivo {
namespace {

// Line breaks are part of the text, so one run may hold several lines, or several runs may make up
// one line.
PageTextRun pageRun(const char* text, double size = 12, bool bold = false, bool italic = false, const char* link = "")
{
    return { QString::fromUtf8(text), size, bold, italic, QString::fromUtf8(link) };
}

TEST(PDFPageTextStructureTest, LinesBecomeParagraphsHeadingsAndLists)
{
    struct Case {
        const char* name;
        PageText page;
        std::string markdown;
    };
    // Sixty letters at 10 points outweigh the few in the other runs and hold the median at 10. The
    // heading limit then shows at 1.3 times that: 13 is a heading, 12.9 is not.
    const std::string body(60, 'w');
    // A list keeps the numbers it was given, so 4 after 2 stays 4. A size of 0 stands for text
    // without font information, which yields no headings.
    const std::vector<Case> cases {
        { "blank line splits paragraphs", { pageRun("Intro line one\nline two\n\nNext para") }, "Intro line one line two\n\nNext para\n" },
        { "13 points over 10 is a heading", { pageRun((body + "\n").c_str(), 10), pageRun("Big\n", 13), pageRun("after", 10) },
            body + "\n\n# Big\n\nafter\n" },
        { "12.9 points over 10 is text", { pageRun((body + "\n").c_str(), 10), pageRun("Big\n", 12.9), pageRun("after", 10) },
            body + " Big after\n" },
        { "numbers that follow on share a list", { pageRun("1. alpha\n2. beta\n4. delta") }, "1. alpha\n\n2. beta\n\n4. delta\n" },
        { "a blank line ends a list", { pageRun("1. a\n\n2. b") }, "1. a\n\n2. b\n" },
        { "bullets", { pageRun("\u2022 tea\n- cake") }, "- tea\n\n- cake\n" },
        { "continuation lines join the item", { pageRun("1. first item\ncontinued here") }, "1. first item continued here\n" },
        { "a marker wins over size", { pageRun((body + "\n").c_str(), 10), pageRun("12. Results", 30) }, body + "\n\n12. Results\n" },
        { "no fonts, no headings", { pageRun("Top\nrest of it", 0) }, "Top rest of it\n" },
        { "italic and links are kept", { pageRun("an "), pageRun("odd", 9, false, true), pageRun(" "), pageRun("site", 12, false, false, "https://example.com/") },
            "an *odd* [site](https://example.com/)\n" },
        { "empty page", {}, "" },
    };
    for (const Case& c : cases) {
        const auto document = reconstructPageText(c.page);
        EXPECT_EQ(writeMarkdown(*document), c.markdown) << c.name;
    }
}

TEST(PDFPageTextStructureTest, HyphensAreMendedOnlyBeforeLowerCase)
{
    struct Case {
        const char* lines;
        const char* text;
    };
    // Before a lower-case letter the lines join without a space: a real hyphen stays, as in
    // "data-driven", and a soft hyphen (U+00AD) disappears. Before a capital the break becomes a
    // space.
    for (const Case& c : { Case { "exam-\nple", "exam-ple" }, Case { "exam\u00AD\nple", "example" }, Case { "Final-\nReport", "Final- Report" },
             Case { "data-\ndriven", "data-driven" } })
        EXPECT_EQ(reconstructPageText({ pageRun(c.lines) })->toPlainText().toStdString(), c.text) << c.lines;
}

TEST(PDFPageTextStructureTest, ListsKeepTheirNumbersAndHeadingsTheirFont)
{
    // Of the 29 visible characters 22 are at 11 points, so 11 is the median and 24 lies well above
    // the heading limit.
    const auto document = reconstructPageText({ pageRun("body words here\n", 11), pageRun("Summary\n", 24), pageRun("1. a\n2. b\n\n2. c", 11) });
    QTextBlock block = document->begin();
    EXPECT_EQ(block.blockFormat().bottomMargin(), 8);
    block = block.next();
    EXPECT_EQ(block.text(), "Summary");
    const QTextCharFormat heading = block.begin().fragment().charFormat();
    EXPECT_EQ(heading.fontPointSize(), 24);
    EXPECT_GE(heading.fontWeight(), QFont::Bold);
    const QTextBlock a = block.next();
    const QTextBlock b = a.next();
    const QTextBlock c = b.next();
    ASSERT_NE(a.textList(), nullptr);
    // Compares the list objects themselves, since Markdown would look the same for one list or
    // two.
    EXPECT_EQ(a.textList(), b.textList());
    ASSERT_NE(c.textList(), nullptr);
    EXPECT_NE(c.textList(), a.textList()) << "the blank line started a new list";
    EXPECT_EQ(writeMarkdown(*document), "body words here\n\n# Summary\n\n1. a\n\n2. b\n\n2. c\n");
    // List text given at 11 points comes out at 12, whereas the heading kept its own 24.
    EXPECT_EQ(a.begin().fragment().charFormat().fontPointSize(), 12);
}

TEST(PDFPageTextStructureTest, MarkersAndMedianSizes)
{
    struct Case {
        const char* line;
        std::optional<ListMarkerMatch> match;
    };
    // A match holds the number (0 for a bullet), whether it is a bullet, and the marker's length
    // with the spaces after it: "12.   " is 3 + 3 = 6. A marker needs a space and some text after
    // it, and a number must be above 0 and end in a full stop.
    for (const Case& c : { Case { "\u2022 word", ListMarkerMatch { 0, true, 2 } }, Case { "- word", ListMarkerMatch { 0, true, 2 } },
             Case { "12.   Results", ListMarkerMatch { 12, false, 6 } }, Case { "\u2022word", std::nullopt }, Case { "1.5 word", std::nullopt },
             Case { "1) word", std::nullopt }, Case { "0. word", std::nullopt }, Case { "a. word", std::nullopt },
             Case { "3.", std::nullopt }, Case { "* word", std::nullopt } })
        EXPECT_EQ(detectListMarker(QString::fromUtf8(c.line)), c.match) << c.line;

    // Sizes are weighted by visible characters: four at 10 and two at 20 give 10. In the next line
    // two stand against two, so the middle pair averages to 15. A page of blanks alone falls back
    // to 12.
    EXPECT_EQ(medianFontSize({ pageRun("aaaa", 10), pageRun("bb", 20) }), 10);
    EXPECT_EQ(medianFontSize({ pageRun("aa", 10), pageRun("a a", 20) }), 15);
    EXPECT_EQ(medianFontSize({ pageRun("   ", 30) }), 12);
    // The emoji takes two UTF-16 units but counts once, so with a and b the result is 3.
    EXPECT_EQ(countNonWhitespaceScalars(QStringLiteral("a b\t\U0001F600\n")), 3);
}

}
}
