#pragma once

#include "KivoVesk/Capture/CapturableWindow.h"

#include <QtCore/QPointF>
#include <QtCore/QRect>
#include <QtCore/QRectF>

#include <string>

namespace kivo {

struct ScreenSpace;

// Where the overlay's size badge, loupe and labels go, and what they say. Pure
// functions in the overlay's y-up view space (origin at the display's
// bottom-left, points), so they are tested without a window.
namespace CaptureOverlayGeometry {

inline constexpr double margin = 8;
inline constexpr double badgeHeight = 28;
inline constexpr double loupeSide = 112;
inline constexpr double loupeStrip = 24;
inline constexpr double loupeOffset = 24;

// The badge of width x height next to the selection R inside bounds B, kept
// clear of A (the loupe); the null rectangle when it fits nowhere.
QRectF sizeBadgeFrame(double width, double height, const QRectF& R, const QRectF& B, const QRectF& A);
// "1280 × 720 px": the selection (view space) in whole display pixels, edges outward.
std::string sizeBadgeText(const QRectF& selection, const ScreenSpace& space);
// "App — Title", or the application name alone.
std::string windowLabel(const CapturableWindow& window);
QRectF loupeFrame(const QPointF& pointer, const QRectF& bounds);

struct LoupeSample {
    int column = 0; // the pixel under the pointer, rows from the image's top
    int row = 0;
    QRect sample; // 2r + 1 pixels square around it, may reach past the image
};
LoupeSample loupeSample(const QPointF& pointer, double viewHeight, double scale, QSize imageSize);

// The instruction for the overlay's state.
enum class InstructionContext { capture, recording, controllerGone };
std::string instructionText(InstructionContext context, bool windowMode, bool scrolling);
// Window mode where the desktop's own picker chooses the window (Wayland):
// for a capture, or for a recording (the picker comes as it starts).
std::string desktopPickerInstruction(InstructionContext context);

// A label of the measured text width centred at centreX with its bottom edge at y,
// kept inside the view.
QRectF labelFrame(double textWidth, double centreX, double y, const QSizeF& viewSize);

// y-up view space to the widget's y-down space of the same height, and back.
inline QRectF flipped(const QRectF& rect, double viewHeight)
{
    return QRectF(rect.x(), viewHeight - rect.y() - rect.height(), rect.width(), rect.height());
}

}

}
