#pragma once

#include "KivoVesk/Capture/CapturableWindow.h"
#include "KivoVesk/Capture/DisplayCapture.h"
#include "KivoVesk/Recording/RecordingTarget.h"
#include "KivoVeskApp/CaptureFlow/VeskOverlayOutcome.h"

#include <QtCore/QPointF>
#include <QtCore/QRectF>
#include <QtCore/QSizeF>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace kivo {

// Where the recording panels go. Pure frame computations in AppKit global
// points (origin at the bottom-left of the primary display, y up; in a QRectF
// top() is the lower edge). Only screenFrame reads the screens, through a
// function a test may replace.
namespace VeskRecordingOverlayLayout {

inline constexpr QSizeF barSize { 708, 60 };
inline constexpr double screenMargin = 8;
inline constexpr double barGap = 16;
inline constexpr double sizeLabelHeight = 28;
inline constexpr double sizeLabelPadding = 18;
inline constexpr double countdownSide = 120;
inline constexpr double bubbleCornerMargin = 16;

struct SizeBadge {
    std::string text;
    QRectF frame;
    bool operator==(const SizeBadge&) const = default;
};

struct PreparationFrames {
    QRectF toolbar;
    std::optional<SizeBadge> sizeBadge;
};

// The visible part of a display (without panels), AppKit global; none when unknown.
using VisibleFrame = std::function<std::optional<QRectF>(const DisplayCapture&)>;

std::optional<QRectF> contentFrame(const RecordingTarget& target, const std::vector<DisplayCapture>& displays,
    const std::vector<CapturableWindow>& windows);
// The visible frame of the display that holds the rectangle; the primary
// screen's when none does; the rectangle itself without any screen.
QRectF screenFrame(const QRectF& rect, const std::vector<DisplayCapture>& displays, const VisibleFrame& visible = {});
QRectF toolbarFrame(const QRectF& content, const QRectF& screen, const QSizeF& size = barSize);
// `measure` gives a label text's width in the size label's font.
PreparationFrames preparationFrames(const QRectF& content, const QRectF& screen, bool wantsSizeLabel,
    const std::function<double(const std::string&)>& measure);
QRectF countdownBadgeFrame(const QRectF& content, const QRectF& screen);
// The countdown's badge and an area's size label, which stays in sight beside
// the badge (the bar is gone by then): on a small area the badge, centred on
// it, is larger than the area and would cover the label above it.
struct CountdownFrames {
    QRectF badge;
    std::optional<SizeBadge> sizeBadge;
};
CountdownFrames countdownFrames(const QRectF& content, const QRectF& screen, bool wantsSizeLabel,
    const std::function<double(const std::string&)>& measure);
std::optional<QPointF> cameraBubbleCenter(const QRectF& region, double diameter, const QRectF& avoid);
// The capture overlay's choice as the recorder's target.
RecordingTarget recordingTarget(const VeskRecordingTarget& chosen);
// "1280 × 720": the sides rounded half away from zero.
std::string sizeText(const QRectF& content);

}

}
