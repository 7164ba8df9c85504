#pragma once

#include <QtGui/QTextCharFormat>

class QTextList;

namespace kivo {

// The character format of text set in the desktop's general font at a size in
// points, with the given traits: what the document readers give text whose
// look comes from its structure (a heading, an emphasis) rather than a font.
QTextCharFormat documentSystemFontFormat(double pointSize, bool bold, bool italic);

// The text list property that keeps a list's first number (Qt's own lists
// always count from 1).
inline constexpr int documentListStartProperty = QTextFormat::UserProperty + 0x4B1;

// The first number of a list: its kept start, else 1.
int documentListStart(const QTextList& list);
// Whether a list numbers its items (decimal, letters, roman) rather than marking them.
bool documentListIsNumbered(const QTextList& list);

}
