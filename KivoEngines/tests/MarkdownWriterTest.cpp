/*
 * Checks the Markdown that writeMarkdown makes of a document, first from documents built by hand
 * out of runs, paragraphs and list formats, then from documents that readMarkdown produced. The
 * first test fixes the exact text for each kind of formatting; the second shows that reader and
 * writer agree on it.
 */
#include "KivoEngines/Document/HTML/MarkdownReader.h"
#include "KivoEngines/Document/HTML/MarkdownWriter.h"
#include "KivoEngines/Document/DocumentSystemFont.h"

#include "DocumentPeers.h"

#include <gtest/gtest.h>

namespace kivo {
namespace {

using test::DocumentParagraph;
using test::DocumentRun;

QTextListFormat markdownWriterList(QTextListFormat::Style style, int start = 1)
{
    QTextListFormat format;
    format.setStyle(style);
    // A list from 1 leaves the property unset, so the cases also show that the writer counts from
    // 1 without it.
    if (start != 1)
        format.setProperty(documentListStartProperty, start);
    return format;
}

TEST(MarkdownWriterTest, BlocksHeadingsListsAndEmphasisComeOutAsMarkdown)
{
    const auto decimal = markdownWriterList(QTextListFormat::ListDecimal);
    const auto fromFive = markdownWriterList(QTextListFormat::ListDecimal, 5);
    const auto bullets = markdownWriterList(QTextListFormat::ListDisc);
    struct Case {
        const char* name;
        // A paragraph is its runs and, for a list item, an index into `lists`. A run is text,
        // point size, bold, italic and link, where trailing values may be left out.
        std::vector<DocumentParagraph> paragraphs;
        // In "lists count apart" the paragraphs carry indexes 0, 1, 0, so they are numbered 1, 5,
        // 2: each list keeps its own count across the other's items.
        std::vector<QTextListFormat> lists;
        // Blocks are parted by a blank line and the last ends in one newline. An empty paragraph
        // keeps its own separator, hence four newlines between A and B.
        std::string markdown;
    };
    // Size alone makes a heading: 20 points without bold is "###", and bold at 24 adds no
    // asterisks. Emphasis marks must touch the text, so the spaces of " bold " move outside and a
    // run of spaces gets no marks. Parentheses in a link are percent-encoded since ")" would end
    // the target. A period is escaped just after leading digits, where it could start a numbered
    // list: "2024." changes, ".5 and 7." does not.
    const std::vector<Case> cases {
        { "empty", {}, {}, "" },
        { "one paragraph", { { { { "Hello" } } } }, {}, "Hello\n" },
        { "two paragraphs", { { { { "A" } } }, { { { "B" } } } }, {}, "A\n\nB\n" },
        { "empty paragraph between", { { { { "A" } } }, { {} }, { { { "B" } } } }, {}, "A\n\n\n\nB\n" },
        { "24-point heading", { { { { "Title", 24, true } } } }, {}, "# Title\n" },
        { "22-point heading", { { { { "Sub", 22, true } } } }, {}, "## Sub\n" },
        { "20-point heading", { { { { "Part", 20 } } } }, {}, "### Part\n" },
        { "18-point heading", { { { { "Small", 18 } } } }, {}, "#### Small\n" },
        { "17 points is text", { { { { "Body", 17 } } } }, {}, "Body\n" },
        { "numbered list", { { { { "milk" } }, 0 }, { { { "eggs" } }, 0 } }, { decimal }, "1. milk\n\n2. eggs\n" },
        { "visible marker is stripped", { { { { "\t1.\tmilk" } }, 0 } }, { decimal }, "1. milk\n" },
        { "list from five", { { { { "fifth" } }, 0 } }, { fromFive }, "5. fifth\n" },
        { "bullet list", { { { { "\u2022 tea" } }, 0 }, { { { "cake" } }, 0 } }, { bullets }, "- tea\n\n- cake\n" },
        { "lists count apart", { { { { "a" } }, 0 }, { { { "x" } }, 1 }, { { { "b" } }, 0 } }, { decimal, fromFive }, "1. a\n\n5. x\n\n2. b\n" },
        { "italic", { { { { "an " }, { "odd", 12, false, true }, { " word" } } } }, {}, "an *odd* word\n" },
        { "bold italic", { { { { "both", 12, true, true } } } }, {}, "***both***\n" },
        { "bold keeps spaces outside", { { { { "a" }, { " bold ", 12, true }, { "b" } } } }, {}, "a **bold** b\n" },
        { "link with parentheses", { { { { "site", 12, false, false, "https://example.com/a(1)" } } } }, {}, "[site](https://example.com/a%281%29)\n" },
        { "punctuation escaped", { { { { "well-known *star* _u_ #tag [x] {y} <z> +1 `c` \\" } } } }, {},
            "well\\-known \\*star\\* \\_u\\_ \\#tag \\[x\\] \\{y\\} \\<z\\> \\+1 \\`c\\` \\\\\n" },
        { "period after leading digits", { { { { "2024. Year" } } } }, {}, "2024\\. Year\n" },
        { "decimal number", { { { { "3.14" } } } }, {}, "3\\.14\n" },
        { "leading period", { { { { ".5 and 7." } } } }, {}, ".5 and 7.\n" },
        { "spaces only run", { { { { "a" }, { "   ", 12, true }, { "b" } } } }, {}, "a   b\n" },
    };
    for (const Case& c : cases) {
        const auto document = test::buildDocument(c.paragraphs, c.lists);
        EXPECT_EQ(writeMarkdown(*document), c.markdown) << c.name;
    }
}

TEST(MarkdownWriterTest, WhatTheReaderMakesIsWrittenBackAsTheSameMarkdown)
{
    // These are already in the writer's own spelling, with blank lines between items and the
    // hyphen escaped. Other spellings of the same content, such as "well-known", would come back
    // changed.
    const std::vector<std::string> texts {
        "# Title\n\nSome **bold** and *italic* text.\n",
        "## Second\n\n### Third\n\n#### Fourth\n",
        "1. first\n\n2. second\n\n- apple\n\n- pear\n",
        "A [site](https://example.com/) here.\n",
        "Plain well\\-known words.\n",
    };
    for (const std::string& text : texts) {
        const auto document = readMarkdown(QString::fromStdString(text));
        EXPECT_EQ(writeMarkdown(*document), text);
    }
}

}
}
