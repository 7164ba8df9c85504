#pragma once

class QFont;
class QPainter;
class QRectF;
class QString;

namespace kivo {

// Draws the review's word on the black before a picture ("Opening <name>…")
// centred in `bounds`, wrapped at words and, for a word longer than the line
// (a long file name), anywhere. A character that no font on the machine has
// (a control character of the name, which names show as its Control Picture:
// the common sans fonts lack them) is drawn as the desktop's title bar draws
// it, a box holding its code in hexadecimal, where it drew as an empty box
// that told one control from another no more than from a missing letter.
void drawRecordingPlaceholderText(QPainter& painter, const QRectF& bounds, const QString& text, const QFont& font);

}
