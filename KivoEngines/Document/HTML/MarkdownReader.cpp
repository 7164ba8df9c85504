/*
 * Turns Markdown into a text document with the app's own look. Qt parses the text into a temporary
 * document, whose blocks are then copied one by one into a fresh one; only heading level, list
 * membership, bold, italic and links are carried over, and fonts and sizes are set anew. A map
 * pairs each parsed list with its copy, so that items of one list stay together.
 */
#include "KivoEngines/Document/HTML/MarkdownReader.h"

#include "KivoEngines/Document/DocumentSystemFont.h"

#include <QtGui/QTextBlock>
#include <QtGui/QTextCursor>
#include <QtGui/QTextList>

#include <map>

namespace kivo {

namespace {

constexpr double markdownListIndent = 18;

}

// Level 0 is body text; levels from 4 down share 18 points.
double markdownHeadingPointSize(int headingLevel)
{
    switch (headingLevel) {
    case 0: return 12;
    case 1: return 24;
    case 2: return 22;
    case 3: return 20;
    default: return 18;
    }
}

std::unique_ptr<QTextDocument> readMarkdown(const QString& text)
{
    QTextDocument parsed;
    parsed.setMarkdown(text, QTextDocument::MarkdownDialectGitHub);

    auto result = std::make_unique<QTextDocument>();
    result->setIndentWidth(markdownListIndent);
    QTextCursor cursor(result.get());
    // The keys point into `parsed`, which outlives the loop.
    std::map<const QTextList*, QTextList*> lists; // parsed list -> list of the result
    bool first = true;
    for (QTextBlock block = parsed.begin(); block.isValid(); block = block.next()) {
        const int level = std::max(0, block.blockFormat().headingLevel());
        const double size = markdownHeadingPointSize(level);
        QTextBlockFormat blockFormat;
        // The level is kept beside the size, so that writers that know
        // headings (HTML) mark the block as one.
        if (level > 0)
            blockFormat.setHeadingLevel(level);
        // A new document already holds one empty block, so the first parsed block fills that one;
        // inserting there too would leave a blank paragraph on top.
        if (!first)
            cursor.insertBlock(blockFormat, documentSystemFontFormat(size, level > 0, false));
        else
            cursor.setBlockFormat(blockFormat);
        first = false;
        if (const QTextList* list = block.textList()) {
            // A list not met before gets a null entry here, which is the sign to create its copy.
            QTextList*& target = lists[list];
            if (!target) {
                QTextListFormat listFormat;
                // Letters and roman numerals become decimal numbers, and every bullet style
                // becomes a disc.
                listFormat.setStyle(documentListIsNumbered(*list) ? QTextListFormat::ListDecimal : QTextListFormat::ListDisc);
                listFormat.setIndent(1);
                // Creating the list makes the current block its first item, so only later blocks
                // need adding.
                target = cursor.createList(listFormat);
            } else {
                target->add(cursor.block());
            }
        }
        for (auto fragment = block.begin(); !fragment.atEnd(); ++fragment) {
            const QTextFragment piece = fragment.fragment();
            const QTextCharFormat source = piece.charFormat();
            // Heading text is bold throughout, whatever its fragments say.
            const bool bold = level > 0 || source.fontWeight() >= QFont::Bold;
            QTextCharFormat format = documentSystemFontFormat(size, bold, source.fontItalic());
            if (source.isAnchor() && !source.anchorHref().isEmpty()) {
                format.setAnchor(true);
                format.setAnchorHref(source.anchorHref());
            }
            // The format is passed with each piece, so bold or a link does not run on into the
            // next one.
            cursor.insertText(piece.text(), format);
        }
    }
    return result;
}

}
