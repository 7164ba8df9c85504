#pragma once

#include <QtCore/QString>
#include <QtGui/QTextDocument>

#include <memory>

namespace kivo {

// Markdown text as a document the writers and the page output understand: the
// system font at 12 points, headings bold at 24, 22, 20 and 18 points (levels
// 1, 2, 3, 4 and deeper), strong emphasis bold, emphasis italic, links kept,
// list items in decimal or bullet lists (one list per Markdown list) indented
// by 18 points, one block per paragraph.
std::unique_ptr<QTextDocument> readMarkdown(const QString& text);

// The point size a heading level is set in (12 for body text).
double markdownHeadingPointSize(int headingLevel);

}
