#pragma once

#include <QtCore/QString>

#include <memory>
#include <optional>
#include <vector>

class QTextDocument;

namespace kivo {

// One run of a PDF page's text: characters in one font (pointSize 0: no font
// known) and at most one link. Lines end with line terminators inside the texts.
struct PageTextRun {
    QString text;
    double pointSize = 0;
    bool bold = false;
    bool italic = false;
    QString link;
    bool operator==(const PageTextRun&) const = default;
};
using PageText = std::vector<PageTextRun>;

// A list item's start, as a line begins it: a bullet ("•" or "-") or a number
// of at least 1 with a full stop, followed by white space and some text.
struct ListMarkerMatch {
    long long number = 0; // 0 for a bullet
    bool bullet = false;
    qsizetype contentOffset = 0; // UTF-16 offset of the item's text in the line
    bool operator==(const ListMarkerMatch&) const = default;
};

// The weighted median point size of the runs (weights: their characters that
// are not white space), 12 when nothing can be measured. Runs without a font count as 12.
double medianFontSize(const PageText& text);
qsizetype countNonWhitespaceScalars(const QString& text);
// `line` must be trimmed.
std::optional<ListMarkerMatch> detectListMarker(const QString& line);

// Rebuilds a page's lines as paragraphs (lines joined, hyphens mended),
// headings (a line of at least 1.3 times the page's median size, set bold at
// 24 points) and list items (numbered lists continue while numbers follow
// on; a blank line or a heading ends a list), every run in the system font at
// 12 points with its bold and italic and its link, paragraphs 8 points apart.
// Returns an empty document for a page without text.
std::unique_ptr<QTextDocument> reconstructPageText(const PageText& page);

}
