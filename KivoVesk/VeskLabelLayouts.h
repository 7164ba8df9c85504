#pragma once

#include <QtCore/QList>
#include <QtCore/QRectF>
#include <QtCore/QString>
#include <QtGui/QFont>
#include <QtGui/QGlyphRun>

#include <cstddef>
#include <memory>

namespace kivo {

// A text laid out as one unwrapped line, with the box of its ink: what emoji and
// counter labels are centred by, whatever the font's own ascent and descent.
struct VeskLabelLayout {
    QList<QGlyphRun> runs; // positions relative to the line's top-left, y downward
    QRectF inkBox;         // likewise
    double ascent = 0;

    static VeskLabelLayout layOut(const QString& text, const QFont& font);
};

// Label layouts kept between draws, so a repaint does not shape every emoji and
// counter again and measure their glyph images each frame. Kept only for the GUI
// thread: the glyph runs hold that thread's font engines, which no other thread
// may use; any other thread gets a fresh layout every time. At most countLimit
// are kept, the least recently used going first, and all go before the
// application does (its font engines with it).
class VeskLabelLayouts {
public:
    static constexpr std::size_t countLimit = 256;

    // The same layout VeskLabelLayout::layOut makes, kept or made now.
    static std::shared_ptr<const VeskLabelLayout> get(const QString& text, const QFont& font);
    // Layouts kept now, and how many calls were answered from them (GUI thread).
    static std::size_t count();
    static std::size_t hitCount();
    static void clear();
};

}
