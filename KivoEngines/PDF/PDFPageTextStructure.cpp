/*
 * Rebuilds a page's text runs as a QTextDocument by judging one line at a time.
 * reconstructPageText cuts the joined text into lines, sorts each into blank, list item, heading
 * or body text, and hands it to a builder that keeps one paragraph pending. Later body lines join
 * that paragraph until a blank line, list item, heading or the end flushes it into the document.
 * Sizes decide only what is a heading; the output uses fixed sizes.
 */
#include "KivoEngines/PDF/PDFPageTextStructure.h"

#include "KivoEngines/Document/DocumentSystemFont.h"

#include <QtGui/QTextBlock>
#include <QtGui/QTextCursor>
#include <QtGui/QTextDocument>
#include <QtGui/QTextList>

#include <climits>
#include <cmath>
#include <map>

namespace kivo {

namespace {

constexpr double pageTextBodySize = 12;
constexpr double pageTextHeadingSize = 24;
constexpr double pageTextParagraphSpacing = 8;
constexpr double pageTextHeadingRatio = 1.3;

bool pageTextIsLineTerminator(QChar c)
{
    const char16_t u = c.unicode();
    return u == '\n' || u == '\r' || u == 0x0B || u == 0x0C || u == 0x85 || u == 0x2028 || u == 0x2029;
}

// The runs of `page` over [from, to) of its joined text.
PageText pageTextSlice(const PageText& page, qsizetype from, qsizetype to)
{
    // Offsets count UTF-16 units across all runs. For "Hello " and "world", the range 3 to 8 gives
    // "lo " and "wo", each with its own run's style. `to` may lie past the end.
    PageText slice;
    qsizetype at = 0;
    for (const PageTextRun& run : page) {
        const qsizetype start = std::max(from, at);
        const qsizetype end = std::min(to, at + run.text.size());
        if (end > start) {
            PageTextRun piece = run;
            piece.text = run.text.mid(start - at, end - start);
            slice.push_back(piece);
        }
        at += run.text.size();
    }
    return slice;
}

// One list of the page being rebuilt; the text list is made when its first
// item is written.
struct PageTextList {
    bool numbered = false;
    long long start = 1;
    // Belongs to the document being built, not to this struct.
    QTextList* list = nullptr;
};

// The paragraph being built: runs in the output formats.
struct PageTextParagraph {
    std::vector<std::pair<QString, QTextCharFormat>> runs;
    std::shared_ptr<PageTextList> list; // set for a list item
    bool heading = false;
    // Judged by the runs alone, so a paragraph with only a list or heading mark set is never
    // written.
    bool empty() const { return runs.empty(); }
};

QTextCharFormat pageTextFormat(const PageTextRun& run, bool heading)
{
    // A heading is bold whatever its runs say, but keeps their italics. The run's own point size
    // is not carried over.
    QTextCharFormat format = heading ? documentSystemFontFormat(pageTextHeadingSize, true, run.italic)
                                     : documentSystemFontFormat(pageTextBodySize, run.bold, run.italic);
    if (!run.link.isEmpty()) {
        format.setAnchor(true);
        format.setAnchorHref(run.link);
    }
    return format;
}

// Writes paragraphs in order at one cursor. m_paragraph is the pending paragraph; m_list,
// m_lastNumber and m_numbered remember the list a next item might continue, and survive a flush.
class PageTextBuilder {
public:
    PageTextBuilder() : m_document(std::make_unique<QTextDocument>()), m_cursor(m_document.get()) { }

    void flush()
    {
        if (m_paragraph.empty())
            return;
        QTextBlockFormat blockFormat;
        blockFormat.setBottomMargin(pageTextParagraphSpacing);
        if (m_paragraph.heading)
            blockFormat.setHeadingLevel(1);
        // A new QTextDocument already holds one empty block, which the first paragraph takes over;
        // inserting one there would leave a blank paragraph on top. Later blocks get a fresh
        // format, so they don't inherit the previous block's list.
        if (m_written)
            m_cursor.insertBlock(blockFormat);
        else
            m_cursor.setBlockFormat(blockFormat);
        m_written = true;
        if (const auto& list = m_paragraph.list) {
            // createList makes the current block the list's first item, so only later items need
            // add().
            if (!list->list) {
                QTextListFormat listFormat;
                listFormat.setStyle(list->numbered ? QTextListFormat::ListDecimal : QTextListFormat::ListDisc);
                listFormat.setIndent(1);
                // A list that starts at 1 needs no property. Another start is capped, since the
                // property holds an int while markers are read as long long.
                if (list->numbered && list->start != 1)
                    listFormat.setProperty(documentListStartProperty, int(std::min<long long>(list->start, INT_MAX)));
                list->list = m_cursor.createList(listFormat);
            } else {
                list->list->add(m_cursor.block());
            }
        }
        for (const auto& [text, format] : m_paragraph.runs)
            m_cursor.insertText(text, format);
        // Clears the heading mark and the list along with the runs, so the next body line starts a
        // plain paragraph.
        m_paragraph = {};
    }

    void resetList()
    {
        m_list.reset();
        m_lastNumber = 0;
        m_numbered = false;
    }

    void heading(const PageText& line)
    {
        // Flushing before and after keeps a heading apart from its neighbours; a title set over
        // two lines becomes two headings.
        flush();
        for (const PageTextRun& run : line)
            m_paragraph.runs.emplace_back(run.text, pageTextFormat(run, true));
        m_paragraph.heading = true;
        flush();
        resetList();
    }

    void listItem(const ListMarkerMatch& marker, const PageText& line)
    {
        flush();
        // A bullet continues a bulleted list, and a number continues only as the last one plus 1:
        // "1.", "2.", "4." gives a list of two and a new one starting at 4. The LLONG_MAX test
        // comes first so that adding 1 cannot overflow.
        const bool continues = m_list
            && (marker.bullet ? !m_list->numbered
                              : (m_list->numbered && m_numbered && m_lastNumber < LLONG_MAX && marker.number == m_lastNumber + 1));
        if (!continues)
            m_list = std::make_shared<PageTextList>(PageTextList { !marker.bullet, marker.bullet ? 1 : marker.number });
        m_paragraph.list = m_list;
        // The marker's own text is left out because the list format draws it. The item stays
        // pending, so body lines that follow are joined to it.
        for (const PageTextRun& run : pageTextSlice(line, marker.contentOffset, LLONG_MAX))
            m_paragraph.runs.emplace_back(run.text, pageTextFormat(run, false));
        m_lastNumber = marker.bullet ? 0 : marker.number;
        m_numbered = !marker.bullet;
    }

    void bodyLine(const PageText& line, const QString& trimmed)
    {
        if (!m_paragraph.empty()) {
            QString& last = m_paragraph.runs.back().first;
            // Only a line starting with a lower-case letter can continue a broken word: "docu"
            // with a soft hyphen plus "ment" gives "document". Any other start gets a space, so
            // "1990-" and "2000" become "1990- 2000".
            const QChar first = trimmed.isEmpty() ? QChar() : trimmed[0];
            const bool lowerLetter = first.isLetter() && first.isLower();
            if (lowerLetter && !last.isEmpty() && last.back() == QLatin1Char('-')) {
                // "data-" + "driven": a hyphen that belongs to the word stays.
            } else if (lowerLetter && !last.isEmpty() && last.back() == QChar(0x00AD)) {
                last.chop(1); // a soft hyphen only marked where the line broke
            } else {
                last += QLatin1Char(' ');
            }
        }
        for (const PageTextRun& run : line)
            m_paragraph.runs.emplace_back(run.text, pageTextFormat(run, false));
    }

    std::unique_ptr<QTextDocument> finish()
    {
        // The last paragraph has no following line to flush it. The document is then given away,
        // so this must be the last call on the builder.
        flush();
        return std::move(m_document);
    }

private:
    // Must stay declared before m_cursor, which is initialised from it.
    std::unique_ptr<QTextDocument> m_document;
    QTextCursor m_cursor;
    bool m_written = false;
    PageTextParagraph m_paragraph;
    std::shared_ptr<PageTextList> m_list;
    long long m_lastNumber = 0;
    bool m_numbered = false;
};

}

qsizetype countNonWhitespaceScalars(const QString& text)
{
    qsizetype count = 0;
    // Going through UCS-4 counts a character outside the basic plane once, not as its two UTF-16
    // halves.
    for (const char32_t scalar : text.toUcs4())
        count += !QChar::isSpace(scalar);
    return count;
}

double medianFontSize(const PageText& text)
{
    // Sorted by size, which the running sum below depends on.
    std::map<double, long long> weights;
    for (const PageTextRun& run : text) {
        // A missing font size counts as body size; an infinite one is left out.
        const double size = run.pointSize > 0 ? run.pointSize : pageTextBodySize;
        if (std::isfinite(size) && size > 0)
            weights[size] += countNonWhitespaceScalars(run.text);
    }
    long long total = 0;
    for (const auto& [size, weight] : weights)
        total += weight;
    if (total < 1)
        return pageTextBodySize;
    // These are the two middle characters, the same one when the total is odd. With 3 characters
    // at 10 points and 3 at 14, the sum passes 2 at size 10 and 3 at size 14, giving 12. A total
    // of at least 1 means both are set when the loop ends.
    std::optional<double> lower;
    std::optional<double> upper;
    long long running = 0;
    for (const auto& [size, weight] : weights) {
        running += weight;
        if (!lower && running > (total - 1) / 2)
            lower = size;
        if (!upper && running > total / 2)
            upper = size;
    }
    return (*lower + *upper) / 2;
}

std::optional<ListMarkerMatch> detectListMarker(const QString& line)
{
    qsizetype space = 0;
    while (space < line.size() && !line[space].isSpace())
        ++space;
    if (space == line.size())
        return std::nullopt;
    const QString token = line.left(space);
    qsizetype contentStart = space;
    while (contentStart < line.size() && line[contentStart].isSpace())
        ++contentStart;
    if (contentStart == line.size())
        return std::nullopt;
    // In "- milk" the token is "-" and the text starts at offset 2. "-5" has no white space after
    // the dash and was turned away above.
    if (token == QStringLiteral("\u2022") || token == QStringLiteral("-"))
        return ListMarkerMatch { 0, true, contentStart };
    // "3. Apples" gives number 3 and offset 3. "2.5 kg" lacks the final full stop, "1.2. Scope" is
    // not a whole number and "0. Index" is below 1, so all stay ordinary text, as does a number
    // too large for long long.
    if (token.size() >= 2 && token.endsWith(QLatin1Char('.'))) {
        bool ok = false;
        const long long number = token.chopped(1).toLongLong(&ok);
        if (ok && number >= 1)
            return ListMarkerMatch { number, false, contentStart };
    }
    return std::nullopt;
}

std::unique_ptr<QTextDocument> reconstructPageText(const PageText& page)
{
    QString all;
    for (const PageTextRun& run : page)
        all += run.text;
    PageTextBuilder builder;
    if (all.isEmpty())
        return builder.finish();
    // With a median of 12 points the threshold is 15.6: a 16-point line is a heading, a 15-point
    // one is not.
    const double headingSize = medianFontSize(page) * pageTextHeadingRatio;
    qsizetype position = 0;
    while (position < all.size()) {
        const qsizetype lineStart = position;
        qsizetype contentEnd = position;
        while (contentEnd < all.size() && !pageTextIsLineTerminator(all[contentEnd]))
            ++contentEnd;
        position = contentEnd;
        if (position < all.size()) {
            // "\r\n" ends one line, not two.
            position += (all[position] == QLatin1Char('\r') && position + 1 < all.size() && all[position + 1] == QLatin1Char('\n')) ? 2 : 1;
        }
        const QString line = all.mid(lineStart, contentEnd - lineStart);
        const QString trimmed = line.trimmed();
        if (trimmed.isEmpty()) {
            builder.flush();
            builder.resetList();
            continue;
        }
        qsizetype lead = 0;
        while (lead < line.size() && line[lead].isSpace())
            ++lead;
        // The slice starts at the trimmed line's first character, so the marker's offset, measured
        // in `trimmed`, also fits these runs.
        const PageText lineText = pageTextSlice(page, lineStart + lead, lineStart + lead + trimmed.size());
        // Markers are tested before size, so a large "1. Introduction" becomes a list item, not a
        // heading.
        if (const std::optional<ListMarkerMatch> marker = detectListMarker(trimmed)) {
            builder.listItem(*marker, lineText);
            continue;
        }
        // The line's own median decides, so one enlarged initial doesn't make a body line a
        // heading.
        if (headingSize <= medianFontSize(lineText)) {
            builder.heading(lineText);
            continue;
        }
        builder.bodyLine(lineText, trimmed);
    }
    return builder.finish();
}

}
