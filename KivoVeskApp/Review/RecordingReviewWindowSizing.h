#pragma once

#include <QtCore/QMargins>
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

// Where a review window goes and how big it is: `position` is its frame's
// top-left corner (title bar included), `size` its inside.
struct Placement {
    QPoint position;
    QSize size;
};

// Where a review window of inside `size` goes: centred on `available`, or,
// where another review window stands (`others`, their frames' top-left
// corners: two recordings reviewed at once), a step down and to the right of
// it, as far as needed for none to stand within a step of it, so that the
// user sees each. The whole frame (`frame`: the window manager's title bar and
// borders) stays in `available`, so that the controls at the bottom stay in
// reach: a window with no room for its step is made smaller, down to
// `minimum`, and past that starts again at the area's corner.
inline constexpr int cascadeStep = 26;
Placement placement(QSize size, QSize minimum, QMargins frame, const QRect& available, const std::vector<QPoint>& others);

}

}
