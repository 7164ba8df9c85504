/*
 * Pure placement arithmetic without state. Both functions first cut the size to the visible frame,
 * so a panel of that size has room inside it.
 */
#include "KivoPermissions/CompanionLayout.h"

#include <algorithm>

namespace kivo {

QRectF CompanionLayout::frame(const QRectF& anchor, const QRectF& visibleFrame, const QSizeF& preferredSize, double gap)
{
    const double width = std::min(preferredSize.width(), visibleFrame.width());
    const double height = std::min(preferredSize.height(), visibleFrame.height());
    // With the anchor from 400 to 700, gap 12, width 300 and a visible right edge of 1000, the
    // right side would end at 1012, so x becomes 400 - 12 - 300 = 88.
    double x = anchor.right() + gap + width <= visibleFrame.right() ? anchor.right() + gap : anchor.left() - gap - width;
    double y = anchor.top();
    x = std::min(std::max(x, visibleFrame.left()), visibleFrame.right() - width);
    y = std::min(std::max(y, visibleFrame.top()), visibleFrame.bottom() - height);
    return { x, y, width, height };
}

QRectF CompanionLayout::fallbackFrame(const QRectF& visibleFrame, const QSizeF& preferredSize, double gap)
{
    const double width = std::min(preferredSize.width(), visibleFrame.width());
    const double height = std::min(preferredSize.height(), visibleFrame.height());
    const double x = std::max(visibleFrame.left(), visibleFrame.right() - gap - width);
    const double y = visibleFrame.center().y() - height / 2;
    return { x, y, width, height };
}

}
