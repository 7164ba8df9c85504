#pragma once

#include <QtCore/QRectF>
#include <QtCore/QSizeF>

#include <chrono>

namespace kivo {

// Where the companion panel goes and how often it looks again.
namespace CompanionLayout {

inline constexpr double gap = 12;
inline constexpr std::chrono::milliseconds settingsFrontPoll { 200 };
inline constexpr std::chrono::milliseconds settingsBehindPoll { 500 };
inline constexpr std::chrono::milliseconds closeAfterGrant { 1000 };

// A panel of the preferred size beside the anchor (right when it fits, else
// left), its top level with the anchor's top, kept inside the visible frame.
// Desktop coordinates: y grows downwards. Fractions are kept.
QRectF frame(const QRectF& anchor, const QRectF& visibleFrame, const QSizeF& preferredSize, double gap);

// Without a settings window: against the right edge of the screen, centred vertically.
QRectF fallbackFrame(const QRectF& visibleFrame, const QSizeF& preferredSize, double gap);

}

}
