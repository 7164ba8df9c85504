#pragma once

#include <QPainterPath>
#include <QRectF>

#include <functional>

namespace kivo {

// A monochrome mark as a path builder plus its fill style: how product marks
// reach the menu-bar icon. `path` must be safe to call from any thread.
struct TemplateMark {
    struct FillStyle {
        bool isEOFilled = false; // false: non-zero winding
        bool isAntialiased = true;
    };

    std::function<QPainterPath(const QRectF&)> path;
    FillStyle fillRule;
};

}
