/*
 * Works out the bubble's square inside a recording region, turns it into fractions of that region
 * and stores those. bubbleFrame and the input of normalize have y upward, so top() is the lower
 * edge on screen; the normalized result has y downward. Stored values are checked on the way back,
 * and malformed ones count as none.
 */
#include "KivoVeskApp/Recording/VeskCameraPlacement.h"

#include "Platform/Defaults.h"

#include <algorithm>
#include <cmath>

namespace kivo {

QRectF VeskCameraPlacement::bubbleFrame(std::optional<QPointF> centre, double diameter, const QRectF& region)
{
    // Written as !(x > 0) so that a NaN size is caught too.
    if (!(region.width() > 0) || !(region.height() > 0))
        return QRectF();
    const double upper = std::min({ largestDiameter, region.width(), region.height() });
    // A small region pulls the lower limit down with it: 60 by 300 gives 60 for both limits, so
    // the bubble is 60 wide.
    const double lower = std::min(smallestDiameter, upper);
    double d = std::isfinite(diameter) ? diameter : defaultDiameter;
    d = std::min(std::max(d, lower), upper);
    // In a region of 1000 by 600 at the origin, diameter 180 gives the centre (894, 106).
    QPointF c = centre ? *centre : QPointF(region.right() - cornerMargin - d / 2, region.top() + cornerMargin + d / 2);
    if (!std::isfinite(c.x()))
        c.setX(region.center().x());
    if (!std::isfinite(c.y()))
        c.setY(region.center().y());
    // QRectF's top is the AppKit minimum y, its bottom the maximum.
    const double x = std::min(std::max(c.x() - d / 2, region.left()), region.right() - d);
    const double y = std::min(std::max(c.y() - d / 2, region.top()), region.bottom() - d);
    return QRectF(x, y, d, d);
}

QRectF VeskCameraPlacement::normalize(const QRectF& frame, const QRectF& region)
{
    if (!(region.width() > 0) || !(region.height() > 0))
        return QRectF();
    // The y axis turns over here: with a region from 0 to 600 and a frame from 16 to 196, y
    // becomes (600 - 196) / 600, about 0.67.
    return QRectF((frame.left() - region.left()) / region.width(), (region.bottom() - frame.bottom()) / region.height(),
        frame.width() / region.width(), frame.height() / region.height());
}

std::optional<QRectF> VeskCameraPlacement::load() const
{
    const auto stored = m_defaults->arrayValue(frameKey);
    if (!stored || !stored->is_array() || stored->size() != 4)
        return std::nullopt;
    double n[4];
    for (int i = 0; i < 4; ++i) {
        const auto& item = (*stored)[static_cast<std::size_t>(i)];
        if (!item.is_number())
            return std::nullopt;
        n[i] = item.get<double>();
        if (!std::isfinite(n[i]))
            return std::nullopt;
    }
    if (!(n[2] > 0) || !(n[3] > 0))
        return std::nullopt;
    return QRectF(n[0], n[1], n[2], n[3]);
}

void VeskCameraPlacement::save(const QRectF& normalized)
{
    m_defaults->set(frameKey, nlohmann::json::array({ normalized.x(), normalized.y(), normalized.width(), normalized.height() }));
}

}
