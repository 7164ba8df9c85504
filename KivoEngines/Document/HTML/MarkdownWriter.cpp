/*
 * Turns a text document into Markdown in one pass over its blocks. For each block it works out a
 * heading prefix and a list prefix, then escapes the fragments one by one and puts emphasis and
 * link marks round them. List numbers are kept per list for the length of the pass. A marker that
 * is already typed in an item's text is cut off, so that it doesn't appear twice.
 */
#include "KivoEngines/Document/HTML/MarkdownWriter.h"

#include "KivoEngines/Document/DocumentSystemFont.h"

#include <QtGui/QTextBlock>
#include <QtGui/QTextDocument>
#include <QtGui/QTextList>

#include <map>

namespace kivo {

namespace {

int markdownHeadingLevelForSize(double size)
{
    // Tested from the largest size down, so a size between two steps takes the lower one: 21
    // points fails 24 and 22 and gives level 3, while 17.5 gives 0, body text.
    if (size >= 24)
        return 1;
    if (size >= 22)
        return 2;
    if (size >= 20)
        return 3;
    if (size >= 18)
        return 4;
    return 0;
}

int markdownHeadingLevel(const QTextBlock& block)
{
    // A block without fragments has no first run to ask, so its own character format stands in. A
    // size that is set decides alone: 12 points gives 0 even if the block format carries a heading
    // level.
    const QTextCharFormat first = block.begin().atEnd() ? block.charFormat() : block.begin().fragment().charFormat();
    if (first.hasProperty(QTextFormat::FontPointSize))
        return markdownHeadingLevelForSize(first.fontPointSize());
    // Text read from HTML or Word carries its heading as the paragraph's
    // level and no size of its own.
    return std::min(4, std::max(0, block.blockFormat().headingLevel()));
}

bool markdownIsNewline(QChar c)
{
    const char16_t u = c.unicode();
    return u == 0x0A || u == 0x0B || u == 0x0C || u == 0x0D || u == 0x85 || u == 0x2028 || u == 0x2029;
}

// The marker a list shows before item `number`, to recognise one typed into the text.
QString markdownVisibleMarker(const QTextList& list, int number)
{
    return documentListIsNumbered(list) ? QString::number(number) + QLatin1Char('.') : QStringLiteral("\u2022");
}

// How many UTF-16 units of leading blanks, marker and following blanks
// `text` starts with; 0 when it does not start with the marker.
qsizetype markdownMarkerLength(const QString& text, const QString& marker)
{
    qsizetype at = 0;
    while (at < text.size() && (text[at] == QLatin1Char(' ') || text[at] == QLatin1Char('\t')))
        ++at;
    if (marker.isEmpty() || !QStringView(text).mid(at).startsWith(marker))
        return 0;
    qsizetype after = at + marker.size();
    // The marker has to stand alone. For "1." the text "  1. Item" gives 5, but "1.5 kg" gives 0,
    // as the number there belongs to the sentence.
    if (after < text.size() && !text[after].isSpace())
        return 0;
    while (after < text.size() && (text[after] == QLatin1Char(' ') || text[after] == QLatin1Char('\t')))
        ++after;
    return after;
}

}

QString escapeMarkdown(const QString& text)
{
    static const QString escaped = QStringLiteral("\\`*_{}[]<>#-+");
    QString result;
    result.reserve(text.toUtf8().size());
    // True only while everything so far is digits, since "12. May" at the start of a line would be
    // read as a list item; it becomes "12\. May", while "a1." stays as it is.
    bool digits = !text.isEmpty() && text[0].isNumber();
    for (QChar c : text) {
        if (escaped.contains(c)) {
            result += QLatin1Char('\\');
            digits = false;
        } else if (c == QLatin1Char('.') && digits) {
            result += QLatin1Char('\\');
            digits = false;
        } else {
            digits = digits && c.isNumber();
        }
        result += c;
    }
    return result;
}

void appendMarkdownRun(const QTextCharFormat& format, const QString& text, int headingLevel, QString& paragraph)
{
    // Markdown doesn't take "** word **" as bold, so the marks must touch the words: a bold " word
    // " becomes " **word** ". A run of blanks alone goes through without marks.
    qsizetype leadEnd = 0;
    while (leadEnd < text.size() && text[leadEnd].isSpace())
        ++leadEnd;
    if (leadEnd == text.size()) {
        paragraph += text;
        return;
    }
    qsizetype trailStart = text.size();
    while (trailStart > leadEnd && text[trailStart - 1].isSpace())
        --trailStart;
    QString core = escapeMarkdown(text.mid(leadEnd, trailStart - leadEnd));
    // The marks nest from the inside out, italic, bold, then link, so a bold italic link gives
    // [***word***](address).
    if (format.fontItalic())
        core = QLatin1Char('*') + core + QLatin1Char('*');
    if (format.fontWeight() >= QFont::Bold && headingLevel == 0)
        core = QStringLiteral("**") + core + QStringLiteral("**");
    if (format.isAnchor() && !format.anchorHref().isEmpty()) {
        QString address = format.anchorHref();
        // A bare ")" could end the link's address early, so both parentheses are percent-encoded.
        address.replace(QLatin1Char('('), QStringLiteral("%28")).replace(QLatin1Char(')'), QStringLiteral("%29"));
        core = QLatin1Char('[') + core + QStringLiteral("](") + address + QLatin1Char(')');
    }
    paragraph += text.left(leadEnd) + core + text.mid(trailStart);
}

std::string writeMarkdown(const QTextDocument& document)
{
    if (document.isEmpty())
        return {};
    QStringList blocks;
    std::map<const QTextList*, int> numbers;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        QString text = block.text();
        qsizetype length = text.size();
        // Line breaks at the end, such as the U+2028 Qt stores for a soft break, don't count, so a
        // block holding nothing else is treated as empty.
        while (length > 0 && markdownIsNewline(text[length - 1]))
            --length;
        if (length == 0) {
            blocks << QString();
            continue;
        }
        const int level = markdownHeadingLevel(block);
        QString prefix = level > 0 ? QString(level, QLatin1Char('#')) + QLatin1Char(' ') : QString();
        qsizetype start = 0;
        if (const QTextList* list = block.textList()) {
            const auto known = numbers.find(list);
            // A list seen for the first time begins at its start number, as start - 1 + 1. Later
            // items add one even when other paragraphs stood between them, because the count is
            // looked up by list.
            const int number = (known != numbers.end() ? known->second : documentListStart(*list) - 1) + 1;
            numbers[list] = number;
            prefix += documentListIsNumbered(*list) ? QString::number(number) + QStringLiteral(". ") : QStringLiteral("- ");
            start = markdownMarkerLength(text.left(length), markdownVisibleMarker(*list, number));
        }
        QString inline_;
        for (auto fragment = block.begin(); !fragment.atEnd(); ++fragment) {
            const QTextFragment piece = fragment.fragment();
            // Clips each fragment to the part between the typed marker and the trailing line
            // breaks. With a start of 3, a fragment covering 0 to 2 gets from 3 and to 2 and is
            // skipped.
            const qsizetype from = std::max<qsizetype>(piece.position() - block.position(), start);
            const qsizetype to = std::min<qsizetype>(piece.position() - block.position() + piece.length(), length);
            if (to > from)
                appendMarkdownRun(piece.charFormat(), text.mid(from, to - from), level, inline_);
        }
        blocks << prefix + inline_;
    }
    return (blocks.join(QStringLiteral("\n\n")) + QLatin1Char('\n')).toStdString();
}

}
