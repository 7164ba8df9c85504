/*
 * Checks the QTextDocument that readMarkdown builds: font sizes, emphasis and links of the text,
 * and the split into paragraphs and lists. Each block's fragments are flattened into plain
 * records, so a case can state its expected runs as literals and compare them whole.
 */
#include "KivoEngines/Document/HTML/MarkdownReader.h"
#include "KivoEngines/Document/DocumentSystemFont.h"

#include <QtGui/QTextBlock>
#include <QtGui/QTextList>

#include <gtest/gtest.h>

namespace kivo {
namespace {

struct MarkdownReaderRun {
    QString text;
    double size;
    bool bold;
    bool italic;
    QString link;
    // Sizes are compared exactly, which holds because the expected point sizes are whole numbers.
    bool operator==(const MarkdownReaderRun&) const = default;
};

std::vector<MarkdownReaderRun> markdownReaderRuns(const QTextBlock& block)
{
    std::vector<MarkdownReaderRun> runs;
    // Qt starts a new fragment where the character format changes, so "plain **strong** mid *em*"
    // gives four runs, with the spaces kept in the plain ones.
    for (auto fragment = block.begin(); !fragment.atEnd(); ++fragment) {
        const QTextCharFormat format = fragment.fragment().charFormat();
        runs.push_back({ fragment.fragment().text(), format.fontPointSize(), format.fontWeight() >= QFont::Bold, format.fontItalic(),
            format.anchorHref() });
    }
    return runs;
}

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of the
// struct.
void PrintTo(const MarkdownReaderRun& run, std::ostream* out)
{
    *out << run.text.toStdString() << " " << run.size << (run.bold ? " bold" : "") << (run.italic ? " italic" : "") << " " << run.link.toStdString();
}

TEST(MarkdownReaderTest, HeadingsEmphasisAndLinksBecomeSystemFontRuns)
{
    struct Case {
        const char* markdown;
        std::vector<MarkdownReaderRun> runs;
    };
    // Headings step down 24, 22, 20, 18 and stay at 18 for level six; body text is 12.
    const std::vector<Case> cases {
        { "# Title", { { "Title", 24, true, false, {} } } },
        { "## Two", { { "Two", 22, true, false, {} } } },
        { "### Three", { { "Three", 20, true, false, {} } } },
        { "#### Four", { { "Four", 18, true, false, {} } } },
        { "###### Six", { { "Six", 18, true, false, {} } } },
        { "plain **strong** mid *em*",
            { { "plain ", 12, false, false, {} }, { "strong", 12, true, false, {} }, { " mid ", 12, false, false, {} }, { "em", 12, false, true, {} } } },
        { "[site](https://example.com/)", { { "site", 12, false, false, "https://example.com/" } } },
    };
    for (const Case& c : cases) {
        const auto document = readMarkdown(QString::fromUtf8(c.markdown));
        // Only the first block is compared below, so a second one must not go unnoticed.
        ASSERT_EQ(document->blockCount(), 1) << c.markdown;
        EXPECT_EQ(markdownReaderRuns(document->begin()), c.runs) << c.markdown;
    }
}

TEST(MarkdownReaderTest, ListsAndParagraphsAreBlocksOfTheirOwn)
{
    // Two paragraphs and three list items make the five blocks.
    const auto document = readMarkdown(QStringLiteral("First para.\n\nSecond para.\n\n1. one\n2. two\n\n- dot\n"));
    ASSERT_EQ(document->blockCount(), 5);
    QTextBlock block = document->begin();
    EXPECT_EQ(block.text(), "First para.");
    EXPECT_EQ(block.textList(), nullptr);
    block = block.next();
    EXPECT_EQ(block.text(), "Second para.");
    block = block.next();
    const QTextList* numbered = block.textList();
    ASSERT_NE(numbered, nullptr);
    EXPECT_EQ(numbered->format().style(), QTextListFormat::ListDecimal);
    EXPECT_EQ(block.text(), "one");
    block = block.next();
    // Items of one list share one QTextList object, so the pointers are compared.
    EXPECT_EQ(block.textList(), numbered);
    EXPECT_EQ(numbered->itemText(block), "2.");
    block = block.next();
    ASSERT_NE(block.textList(), nullptr);
    // The change of marker starts a new list although nothing but a blank line lies between.
    EXPECT_NE(block.textList(), numbered);
    EXPECT_EQ(block.textList()->format().style(), QTextListFormat::ListDisc);
    // Qt's default is 40, so 18 has to come from the reader.
    EXPECT_EQ(document->indentWidth(), 18);
}

}
}
