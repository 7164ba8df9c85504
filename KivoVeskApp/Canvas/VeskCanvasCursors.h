#pragma once

#include "KivoVesk/ResizeHandle.h"

#include <QtCore/QRectF>
#include <QtCore/QString>
#include <QtGui/QColor>
#include <QtGui/QCursor>
#include <QtGui/QFont>
#include <QtGui/QImage>

class QPainter;

namespace kivo {

// The place on a window frame that a resize cursor stands for, in screen terms
// (top is up on screen).
enum class VeskFramePosition { topLeft, top, topRight, right, bottomRight, bottom, bottomLeft, left };

// The text attributes of every dimension label; callers that size a bubble
// measure its text with these.
struct VeskDimensionLabelAttributes {
    QFont font;
    QColor color;
};

// The pointer and the chrome that every rectangle editor of the app shares, so
// the canvas, the area-capture overlay and the recording area overlay look and
// feel alike: the cursor over a resize handle, the two-tone outline of a
// selected rectangle, and the dark bubble that shows a rectangle's size.
//
// The system cursors the editor names are Qt's standard ones; the diagonal
// resize arrows are drawn here, because the standard diagonal cursors vary from
// one cursor theme to the next and are crude bitmaps where no theme is set.
//
// Main thread only. Every cursor is made once, on first use, and kept, so the
// same cursor object comes back from every call.
class VeskCanvasCursors {
public:
    VeskCanvasCursors() = delete;

    // --- Resize cursors --------------------------------------------------------
    // The cursor over a handle. `flipped` is true when the caller's y grows
    // downward (the canvas) and false when it grows upward; handles are named
    // for y growing downward.
    static const QCursor& resizeCursor(ResizeHandle handle, bool flipped);
    // Where on screen the handle sits: its own position when flipped, else with
    // top and bottom exchanged.
    static VeskFramePosition framePosition(ResizeHandle handle, bool flipped);

    // A double arrow from the upper left to the lower right, and from the lower
    // left to the upper right: 24 x 24 points, hot spot in the middle.
    static const QCursor& nwseResizeCursor();
    static const QCursor& neswResizeCursor();
    static constexpr int diagonalCursorSide = 24;
    static constexpr int diagonalCursorHotSpot = 12;
    // The picture of a diagonal cursor at a pixel density (pixels per point).
    static QImage nwseResizeCursorImage(double devicePixelRatio);
    static QImage neswResizeCursorImage(double devicePixelRatio);

    // --- System cursors --------------------------------------------------------
    static const QCursor& arrowCursor();
    static const QCursor& crosshairCursor();
    static const QCursor& openHandCursor();
    static const QCursor& closedHandCursor();
    static const QCursor& dragCopyCursor();
    static const QCursor& iBeamCursor();
    static const QCursor& upDownResizeCursor();
    static const QCursor& leftRightResizeCursor();

    // --- Selection chrome ------------------------------------------------------
    // Strokes a 1-point light line inside a 3-point dark halo around `rect`,
    // whatever dash the painter has. `scale` is view points per unit of the
    // painter's user space (the canvas passes its zoom). The painter is left as
    // it was found.
    static void drawSelectionOutline(QPainter& painter, const QRectF& rect, double scale);

    // The monospaced system font at 12 points, medium weight, in white.
    static const VeskDimensionLabelAttributes& dimensionLabelAttributes();
    // Room a bubble needs around its text, left plus right; a bubble at least
    // this much wider than the measured text shows it whole.
    static constexpr double dimensionLabelHorizontalPadding = 18;
    // Fills the bubble `rect` (placed and sized by the caller) and draws `text`
    // centred in it, cut short with an ellipsis when it does not fit. Leaves the
    // painter's pen, brush and font as it set them.
    static void drawDimensionLabel(QPainter& painter, const QString& text, const QRectF& rect);
};

}
