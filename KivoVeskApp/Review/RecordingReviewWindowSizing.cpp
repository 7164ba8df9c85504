#include "KivoVeskApp/Review/RecordingReviewWindowSizing.h"

#include <algorithm>
#include <cstdlib>
#include <limits>

namespace kivo {

namespace RecordingReviewWindowSizing {

QSizeF fittedContentSize(QSizeF videoSize, std::optional<QRectF> visibleFrame)
{
    const QRectF visible = visibleFrame.value_or(QRectF(0, 0, 1440, 900));
    const double maxWidth = std::max(visible.width() - 80, minimumWidth);
    const double maxHeight = std::max(visible.height() - 120, minimumHeight);
    const double aspect = videoSize.width() / std::max(videoSize.height(), 1.0);
    double width = aspect * (maxHeight - controlsHeight);
    width = std::min(width, 1000.0);
    width = std::max(width, minimumWidth);
    width = std::min(width, maxWidth);
    const double videoHeight = width / aspect;
    const double height = videoHeight >= 230 ? std::min(videoHeight + controlsHeight, maxHeight) : std::min(maxHeight, 380.0);
    return { width, height };
}

namespace {

// The frame stepped down and to the right, made smaller to end at the
// area's edge where the step leaves no room; the area's corner at full size
// where even the smallest window would leave it.
QRect nextCascaded(const QRect& outer, const QRect& fullSize, QSize minimum, QMargins frame, const QRect& available)
{
    QRect next = outer.translated(cascadeStep, cascadeStep);
    if (available.isEmpty() || available.contains(next))
        return next;
    next.setRight(std::min(next.right(), available.right()));
    next.setBottom(std::min(next.bottom(), available.bottom()));
    const QSize inside = next.size().shrunkBy(frame);
    if (inside.width() >= minimum.width() && inside.height() >= minimum.height())
        return next;
    return QRect(available.topLeft(), fullSize.size());
}

QPoint lowerRight(QPoint a, QPoint b)
{
    return { std::max(a.x(), b.x()), std::max(a.y(), b.y()) };
}

int distanceToNearest(const std::vector<QPoint>& others, QPoint corner)
{
    int nearest = std::numeric_limits<int>::max();
    for (const QPoint other : others)
        nearest = std::min(nearest, std::max(std::abs(other.x() - corner.x()), std::abs(other.y() - corner.y())));
    return nearest;
}

}

Placement placement(QSize size, QSize minimum, QMargins frame, const QRect& available, const std::vector<QPoint>& others)
{
    QRect outer(QPoint(0, 0), size.grownBy(frame));
    if (!available.isEmpty()) {
        outer.setSize(outer.size().boundedTo(available.size()).expandedTo(minimum.grownBy(frame)));
        outer.moveCenter(available.center());
        // Larger than the area even at its smallest: the title bar stays in sight.
        outer.moveTopLeft(lowerRight(outer.topLeft(), available.topLeft()));
    }
    const QRect fullSize = outer;
    const auto taken = [&others](QPoint corner) { return distanceToNearest(others, corner) < cascadeStep; };
    // A step for each other window, and as many again after starting over
    // at the corner.
    for (std::size_t step = 0; step <= 2 * others.size() + 1 && taken(outer.topLeft()); ++step)
        outer = nextCascaded(outer, fullSize, minimum, frame, available);
    if (taken(outer.topLeft()) && !available.isEmpty()) {
        // Less room than a step: the end of the room farther from the others.
        const QRect corner(available.topLeft(), fullSize.size());
        QRect farCorner = corner;
        farCorner.moveBottomRight(lowerRight(available.bottomRight(), corner.bottomRight()));
        outer = distanceToNearest(others, farCorner.topLeft()) > distanceToNearest(others, corner.topLeft()) ? farCorner : corner;
    }
    return { outer.topLeft(), outer.size().shrunkBy(frame) };
}

}

}
