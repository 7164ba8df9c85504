/*
 * Converts rectangles and points between AppKit points, CG points and one display's pixels. CG
 * space is the hub: AppKit to pixels goes through cgRect and then pixelRectFromCG, and the way
 * back through cgRectFromPixels and then appKitRect. Inputs and frames are standardized before any
 * edge is read, so a negative size does not shift a result.
 */
#include "KivoVesk/ScreenSpace.h"

#include <cassert>
#include <cmath>

namespace kivo {

namespace {

QRectF standardized(const QRectF& rect)
{
    return rect.normalized();
}

// Rectangle equality as geometry: two rectangles are equal when their standardized
// forms are, whatever the sign their sizes were given with.
bool sameRect(const QRectF& a, const QRectF& b)
{
    const QRectF sa = standardized(a);
    const QRectF sb = standardized(b);
    return sa.x() == sb.x() && sa.y() == sb.y() && sa.width() == sb.width() && sa.height() == sb.height();
}

}

ScreenSpace::ScreenSpace(std::uint32_t displayID, const QRectF& appKitFrame, const QRectF& cgFrame, double scale)
    : displayID(displayID)
    , appKitFrame(appKitFrame)
    , cgFrame(cgFrame)
    , scale(scale)
{
    assert(std::isfinite(scale) && scale > 0);
}

QRectF ScreenSpace::cgRect(const QRectF& appKitRect) const
{
    const QRectF r = standardized(appKitRect);
    const QRectF ak = standardized(appKitFrame);
    const QRectF cg = standardized(cgFrame);
    // bottom() is the largest y, which is the upper edge when y points up. With both frames (0, 0,
    // 1440, 900), the AppKit rectangle (100, 700, 200, 100) has its bottom() at 800, so its CG y
    // is 900 - 800 = 100.
    return QRectF(cg.left() + r.left() - ak.left(), cg.top() + ak.bottom() - r.bottom(), r.width(), r.height());
}

QRectF ScreenSpace::appKitRect(const QRectF& cgRect) const
{
    const QRectF r = standardized(cgRect);
    const QRectF ak = standardized(appKitFrame);
    const QRectF cg = standardized(cgFrame);
    // The same flip backwards: CG y 100 with height 100 ends at 200, and 900 - 200 gives AppKit y
    // 700 again.
    return QRectF(ak.left() + r.left() - cg.left(), ak.bottom() - (r.bottom() - cg.top()), r.width(), r.height());
}

QRectF ScreenSpace::pixelRectFromCG(const QRectF& cgRect) const
{
    const QRectF r = standardized(cgRect);
    const QRectF cg = standardized(cgFrame);
    return standardized(QRectF((r.left() - cg.left()) * scale, (r.top() - cg.top()) * scale, scale * r.width(), scale * r.height()));
}

QRectF ScreenSpace::cgRectFromPixels(const QRectF& pixelRect) const
{
    const QRectF r = standardized(pixelRect);
    const QRectF cg = standardized(cgFrame);
    return standardized(QRectF(cg.left() + r.left() / scale, cg.top() + r.top() / scale, r.width() / scale, r.height() / scale));
}

QRectF ScreenSpace::pixelRect(const QRectF& appKitRect) const
{
    return pixelRectFromCG(cgRect(appKitRect));
}

QRectF ScreenSpace::flippedRect(const QRectF& pixelRect) const
{
    return appKitRect(cgRectFromPixels(pixelRect));
}

QPointF ScreenSpace::pixelPoint(const QPointF& appKitPoint) const
{
    // A point travels as a rectangle of zero size, so it shares the rectangle's flip and scale.
    return pixelRect(QRectF(appKitPoint, QSizeF(0, 0))).topLeft();
}

QPointF ScreenSpace::appKitPoint(const QPointF& pixelPoint) const
{
    return flippedRect(QRectF(pixelPoint, QSizeF(0, 0))).topLeft();
}

bool ScreenSpace::operator==(const ScreenSpace& other) const
{
    return displayID == other.displayID && sameRect(appKitFrame, other.appKitFrame) && sameRect(cgFrame, other.cgFrame)
        && scale == other.scale;
}

}
