#pragma once

#include <QtCore/QPointF>

#include <optional>

namespace kivo {

// The ring of the operation wheel: how many segments, its two radii and how far
// beyond the outer edge a pointer still counts. Angles are in degrees,
// clockwise from straight up; segment 0 sits at the top.
struct WheelGeometry {
    int itemCount = 0;
    double innerRadius = 64;
    double outerRadius = 160;
    double hitSlop = 24;

    // The wheel's own ring with `count` segments.
    static WheelGeometry standard(int count) { return { count, 64, 160, 24 }; }

    double angle(int index) const;
    // The segment under an offset from the centre, with y growing upward.
    std::optional<int> index(QPointF offset) const;
    // Distance of one segment's centroid from the centre.
    double labelRadius() const;
    // Where the wheel view centres its labels: never inside the middle radius.
    double labelPlacementRadius() const;
    double panelSide() const { return 2 * (outerRadius + 6); }
    double centerRadius() const { return innerRadius - 6 < 0 ? 0 : innerRadius - 6; }
    // Width of the widest 40-point-high label box that fits segment `index`.
    double labelWidth(int index) const;

    bool operator==(const WheelGeometry&) const = default;
};

}
