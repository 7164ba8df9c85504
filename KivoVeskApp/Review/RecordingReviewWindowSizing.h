#pragma once

#include <QtCore/QRect>
#include <QtCore/QRectF>
#include <QtCore/QSizeF>

#include <optional>
#include <vector>

namespace kivo {

// The review window's sizes: its first content size for a video on a screen,
// and the height of the controls below the video.
namespace RecordingReviewWindowSizing {

inline constexpr double initialWidth = 960;
inline constexpr double initialHeight = 732;
inline constexpr double minimumWidth = 720;
inline constexpr double minimumHeight = 430;
// The edit bar, the timeline and the review bar: 36 + 70 + 44, and 36 + 102 + 44
// while the edit has blur regions (the timeline shows their lanes).
inline constexpr int controlsHeight = 150;
inline constexpr int controlsHeightWithBlurLanes = 182;

// The content size that shows a video of `videoSize` pixels whole above the
// controls: as tall as the screen's visible frame allows less a margin, at most
// 1000 wide, at least the window's minimum. Without a screen a 1440 x 900 frame
// stands in. A very wide video gets a 380-point window.
QSizeF fittedContentSize(QSizeF videoSize, std::optional<QRectF> visibleFrame);

// Where a review window of size `frame` goes: centred on `available`, or,
// where another review window stands (`others`, their top-left corners: two
// recordings reviewed at once), a step down and to the right of it, as far
// as needed for none to stand within a step of it, so that the user sees
// each. A window that would leave `available` starts again at its corner.
inline constexpr int cascadeStep = 26;
QPoint placement(QSize frame, const QRect& available, const std::vector<QPoint>& others);

}

}
