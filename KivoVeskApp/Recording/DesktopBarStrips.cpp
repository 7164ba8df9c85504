/*
 * Turns the room left for windows into the strips around it, cuts strips out of pictures and
 * judges whether two pictures of one strip show different things. Strips travel as fractions, so
 * one strip fits pictures of any pixel size. Nothing is kept between calls.
 */
#include "KivoVeskApp/Recording/DesktopBarStrips.h"

#include <algorithm>
#include <cstdlib>

namespace kivo {

std::vector<QRectF> DesktopBarStrips::of(QSize display, const QRect& room)
{
    std::vector<QRectF> strips;
    const QRect whole(QPoint(0, 0), display);
    if (display.isEmpty() || room.isEmpty() || !whole.contains(room) || room == whole)
        return strips;
    const double w = display.width();
    const double h = display.height();
    const auto add = [&](const QRect& strip) {
        if (!strip.isEmpty())
            strips.emplace_back(strip.x() / w, strip.y() / h, strip.width() / w, strip.height() / h);
    };
    // Top and bottom take the full width, the sides only the room's height, so no strips overlap.
    // QRect's bottom() is the last row inside, hence the + 1: on a 1920x1080 display with a
    // 1920x1048 room at 0,32 it is 1079, so the strip below has height 0 and is dropped.
    add(QRect(0, 0, display.width(), room.top()));
    add(QRect(0, room.bottom() + 1, display.width(), display.height() - room.bottom() - 1));
    add(QRect(0, room.top(), room.left(), room.height()));
    add(QRect(room.right() + 1, room.top(), display.width() - room.right() - 1, room.height()));
    return strips;
}

QImage DesktopBarStrips::partOf(const QImage& picture, const QRectF& fractions)
{
    if (picture.isNull())
        return {};
    // Rounded outward to whole pixels, then clipped, as the rounding can step past the picture's
    // edge.
    const QRect part = QRectF(fractions.x() * picture.width(), fractions.y() * picture.height(), fractions.width() * picture.width(),
        fractions.height() * picture.height())
                           .toAlignedRect()
                           .intersected(picture.rect());
    return part.isEmpty() ? QImage() : picture.copy(part);
}

bool DesktopBarStrips::differ(const QImage& one, const QImage& other)
{
    if (one.isNull() || other.isNull())
        return false;
    // Both at one small size: the still and the shared screen's pictures may
    // differ in scale, and a bar is no detail.
    const QSize grid(std::clamp(one.width() / 4, 1, 256), std::clamp(one.height() / 4, 1, 64));
    const QImage a = one.scaled(grid, Qt::IgnoreAspectRatio, Qt::SmoothTransformation).convertToFormat(QImage::Format_RGB32);
    const QImage b = other.scaled(grid, Qt::IgnoreAspectRatio, Qt::SmoothTransformation).convertToFormat(QImage::Format_RGB32);
    long changed = 0;
    for (int y = 0; y < grid.height(); ++y) {
        const auto* rowA = reinterpret_cast<const QRgb*>(a.constScanLine(y));
        const auto* rowB = reinterpret_cast<const QRgb*>(b.constScanLine(y));
        for (int x = 0; x < grid.width(); ++x) {
            const int off = std::max({ std::abs(qRed(rowA[x]) - qRed(rowB[x])), std::abs(qGreen(rowA[x]) - qGreen(rowB[x])),
                std::abs(qBlue(rowA[x]) - qBlue(rowB[x])) });
            // GNOME's bar is black: over a dark window (an editor, a
            // terminal, at 30 to 48) its fill is a step this small.
            changed += off > 24;
        }
    }
    // A 1920x32 strip is compared on a 256x8 grid of 2048 cells: 205 changed cells make a
    // difference, 204 do not.
    return changed * 10 > long(grid.width()) * grid.height();
}

}
