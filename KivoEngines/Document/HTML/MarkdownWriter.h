#pragma once

#include <QtCore/QString>
#include <QtGui/QTextCharFormat>

#include <string>

class QTextDocument;

namespace kivo {

// A document as Markdown: one block per paragraph, blocks separated by a blank
// line, a final line feed. Headings come from the point size at a paragraph's
// start (24 and up: level 1; 22: 2; 20: 3; 18: 4), or from the paragraph's
// heading level when its text has no size of its own; list items from their
// list ("1. " numbered per list from its first number, "- " for bullets);
// bold and italic from the font; links as [text](address); Markdown
// punctuation escaped. The empty document gives the empty text.
std::string writeMarkdown(const QTextDocument& document);

// The text with a backslash before each of \ ` * _ { } [ ] < > # - + and
// before a "." that directly follows the run of digits starting the text.
QString escapeMarkdown(const QString& text);

// Appends one run: its white space kept outside, its core escaped, wrapped in
// * or ** (bold only outside headings) and in a link.
void appendMarkdownRun(const QTextCharFormat& format, const QString& text, int headingLevel, QString& paragraph);

}
