/*
 * Draws centred, wrapped text in which characters without a glyph appear as boxes with their
 * hexadecimal code. A first layout finds those characters and swaps each for blank room, recording
 * where the room starts; a second layout wraps and draws the result, and the boxes are then
 * painted over the blanks. Both layouts need the same font and device, or the first would judge
 * other glyphs than the second draws.
 */
#include "KivoVeskApp/Review/RecordingPlaceholderText.h"

#include <QtGui/QFont>
#include <QtGui/QGlyphRun>
#include <QtGui/QPainter>
#include <QtGui/QTextLayout>

#include <algorithm>
#include <vector>

namespace kivo {

namespace {

// Two figure spaces hold a missing character's place: wide enough for its
// code in two rows of two, and never broken between.
const QString placeholderCodeRoom = QStringLiteral("\u2007\u2007");

struct PlaceholderMissing {
    int at = 0; // in the text as laid out, where its room starts
    char32_t code = 0;
};

// The text with each character that no font has (its glyph is the font's
// empty box) replaced by room for its code, and where those are.
QString placeholderWithRoom(const QString& text, const QFont& font, QPaintDevice* device, std::vector<PlaceholderMissing>& missing)
{
    // One line without a width is enough here: this layout is only asked for its glyphs and never
    // drawn.
    QTextLayout probe(text, font, device);
    probe.beginLayout();
    probe.createLine();
    probe.endLayout();
    QString laidOut;
    for (int at = 0; at < text.size();) {
        // A character beyond U+FFFF takes two units and must be tested and replaced as one; a lone
        // surrogate counts as a single unit.
        const bool pair = text.at(at).isHighSurrogate() && at + 1 < text.size() && text.at(at + 1).isLowSurrogate();
        const int length = pair ? 2 : 1;
        bool absent = false;
        for (const QGlyphRun& run : probe.glyphRuns(at, length))
            absent = absent || run.glyphIndexes().contains(0);
        if (absent) {
            // The position is counted in the new text, not the old one: if the second of three
            // characters is missing, its room starts at 1 and the third moves from 2 to 3.
            missing.push_back({ int(laidOut.size()), pair ? QChar::surrogateToUcs4(text.at(at), text.at(at + 1)) : text.at(at).unicode() });
            laidOut += placeholderCodeRoom;
        } else {
            laidOut += text.mid(at, length);
        }
        at += length;
    }
    return laidOut;
}

void drawPlaceholderCode(QPainter& painter, const QRectF& box, char32_t code, const QFont& font)
{
    // At least four digits, the upper row taking the odd one: 1B becomes 001B, drawn as 00 over
    // 1B, and 1F600 is drawn as 1F6 over 00.
    const QString digits = QString::number(quint32(code), 16).toUpper().rightJustified(4, QLatin1Char('0'));
    const int half = int((digits.size() + 1) / 2);
    QFont small = font;
    small.setPixelSize(std::max(5, int(box.height() * 0.45)));
    painter.save();
    painter.setFont(small);
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(box.adjusted(0.5, 0.5, -0.5, -0.5));
    const QRectF top(box.left(), box.top(), box.width(), box.height() / 2);
    painter.drawText(top, Qt::AlignCenter, digits.left(half));
    painter.drawText(top.translated(0, box.height() / 2), Qt::AlignCenter, digits.mid(half));
    painter.restore();
}

}

void drawRecordingPlaceholderText(QPainter& painter, const QRectF& bounds, const QString& text, const QFont& font)
{
    // Filled while the layout's text is being built in the next statement, so it has to exist
    // before it.
    std::vector<PlaceholderMissing> missing;
    QTextLayout layout(placeholderWithRoom(text, font, painter.device(), missing), font, painter.device());
    QTextOption option(Qt::AlignHCenter);
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    qreal height = 0;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        // The width decides where the line breaks, so it is set before the height is read and the
        // next line created.
        line.setLineWidth(bounds.width());
        line.setPosition(QPointF(0, height));
        height += line.height();
    }
    layout.endLayout();
    const QPointF origin(bounds.left(), bounds.top() + (bounds.height() - height) / 2);
    layout.draw(&painter, origin);
    for (const PlaceholderMissing& character : missing) {
        const QTextLine line = layout.lineForTextPosition(character.at);
        if (!line.isValid())
            continue;
        // In right-to-left text the end lies left of the start, hence the minimum and the absolute
        // width below.
        const qreal start = line.cursorToX(character.at), end = line.cursorToX(character.at + int(placeholderCodeRoom.size()));
        const QRectF box(origin.x() + std::min(start, end) + 1, origin.y() + line.y() + line.descent() / 2, std::abs(end - start) - 2,
            line.ascent());
        drawPlaceholderCode(painter, box, character.code, font);
    }
}

}
