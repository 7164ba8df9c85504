#include "KivoVeskApp/Review/RecordingReviewWindowSizing.h"

#include <algorithm>
#include <cstdlib>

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

QPoint placement(QSize frame, const QRect& available, const std::vector<QPoint>& others)
{
    QRect placed(QPoint(0, 0), frame);
    if (!available.isEmpty())
        placed.moveCenter(available.center());
    const auto taken = [&others](QPoint corner) {
        return std::any_of(others.begin(), others.end(), [corner](QPoint other) {
            return std::abs(other.x() - corner.x()) < cascadeStep && std::abs(other.y() - corner.y()) < cascadeStep;
        });
    };
    // A step for each other window at most.
    for (std::size_t step = 0; step <= others.size() && taken(placed.topLeft()); ++step) {
        placed.translate(cascadeStep, cascadeStep);
        if (!available.isEmpty() && !available.contains(placed))
            placed.moveTopLeft(available.topLeft());
    }
    return placed.topLeft();
}

}

}
