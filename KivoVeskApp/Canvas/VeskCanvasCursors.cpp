/*
 * Supplies the cursors and the selection chrome of a rectangle editor. A resize handle becomes a
 * screen position in framePosition, and resizeCursor turns that position into one of four
 * double-headed arrows. The diagonal arrows run from a table of points through arrowPath and
 * drawArrow to a pixmap cursor, while the image functions enter at drawArrow with a ratio chosen
 * by the caller. Cursors and label attributes are function-local statics, so the returned
 * references stay valid until the program exits.
 */
#include "KivoVeskApp/Canvas/VeskCanvasCursors.h"

#include "Platform/MainThread.h"

#include <QtGui/QFontDatabase>
#include <QtGui/QFontMetricsF>
#include <QtGui/QGuiApplication>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtGui/QPixmap>
#include <QtGui/QScreen>

#include <algorithm>
#include <cmath>

namespace kivo {

namespace {

// The arrows in a 24-point square with y growing downward: a shaft between two
// corners, each end an open corner of two strokes meeting at the shaft's end.
struct DiagonalArrow {
    QPointF shaftFrom;
    QPointF shaftTo;
    QPointF headOne[3];
    QPointF headOther[3];
};

// Upper left to lower right. The path keeps 5 points from the edge, and the halo reaches 2 points
// beyond the path, so nothing is cut off at the border of the square.
constexpr DiagonalArrow nwseArrow {
    { 5, 5 }, { 19, 19 },
    { { 5, 11 }, { 5, 5 }, { 11, 5 } },
    { { 13, 19 }, { 19, 19 }, { 19, 13 } },
};

// The other arrow mirrored top to bottom: each y becomes 24 - y, so (5, 5) turns into (5, 19).
constexpr DiagonalArrow neswArrow {
    { 5, 19 }, { 19, 5 },
    { { 5, 13 }, { 5, 19 }, { 11, 19 } },
    { { 13, 5 }, { 19, 5 }, { 19, 11 } },
};

// Builds three separate subpaths. Each moveTo starts a new one, so no stroke links the shaft's end
// to the start of a head.
QPainterPath arrowPath(const DiagonalArrow& arrow)
{
    QPainterPath path;
    path.moveTo(arrow.shaftFrom);
    path.lineTo(arrow.shaftTo);
    path.moveTo(arrow.headOne[0]);
    path.lineTo(arrow.headOne[1]);
    path.lineTo(arrow.headOne[2]);
    path.moveTo(arrow.headOther[0]);
    path.lineTo(arrow.headOther[1]);
    path.lineTo(arrow.headOther[2]);
    return path;
}

// One path stroked twice: a white halo so the arrow shows on dark content, the
// black arrow on top so it shows on light content.
QImage drawArrow(const DiagonalArrow& arrow, double devicePixelRatio)
{
    MainThread::assertCurrent();
    // The finite test comes first because clamp would let a NaN through. Infinity therefore gives
    // 1, not 8, while 0.5 gives 1 and 20 gives 8.
    const double ratio = std::isfinite(devicePixelRatio) ? std::clamp(devicePixelRatio, 1.0, 8.0) : 1.0;
    // Rounded up so that a fractional ratio still has room for the whole square: 24 * 1.3 = 31.2
    // gives 32 pixels. The clamp above keeps the side at 192 or less.
    const int pixels = static_cast<int>(std::ceil(VeskCanvasCursors::diagonalCursorSide * ratio));
    QImage image(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    // Set before the painter is opened, so that it works in points and the 24-point path needs no
    // scaling of its own.
    image.setDevicePixelRatio(ratio);
    // A new QImage has uninitialised pixels, so the background must be cleared before anything is
    // blended onto it.
    image.fill(Qt::transparent);

    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPainterPath path = arrowPath(arrow);
    // The halo is 4 wide and the arrow 2, which leaves 1 point of white on each side of the black.
    painter.strokePath(path, QPen(Qt::white, 4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.strokePath(path, QPen(Qt::black, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    return image;
}

// The densest screen decides: a cursor drawn for it is scaled down cleanly on
// the others, while one drawn for a 1x screen would blur on a HiDPI one.
double cursorDevicePixelRatio()
{
    // Starting at 1 covers both a missing application object and an empty screen list.
    double ratio = 1;
    if (QGuiApplication::instance()) {
        for (const QScreen* screen : QGuiApplication::screens())
            ratio = std::max(ratio, screen->devicePixelRatio());
    }
    // Rounded up to a whole ratio: a densest screen of 1.5 gives a cursor drawn at 2.
    return std::ceil(ratio);
}

QCursor makeDiagonalCursor(const DiagonalArrow& arrow)
{
    const QPixmap pixmap = QPixmap::fromImage(drawArrow(arrow, cursorDevicePixelRatio()));
    return QCursor(pixmap, VeskCanvasCursors::diagonalCursorHotSpot, VeskCanvasCursors::diagonalCursorHotSpot);
}

}

// Left and right ignore `flipped`, since only the direction of y differs. For the corners it
// decides the diagonal: topLeft with `flipped` false becomes bottomLeft, and resizeCursor then
// picks the nesw arrow instead of the nwse one.
VeskFramePosition VeskCanvasCursors::framePosition(ResizeHandle handle, bool flipped)
{
    switch (handle) {
    case ResizeHandle::topLeft:
        return flipped ? VeskFramePosition::topLeft : VeskFramePosition::bottomLeft;
    case ResizeHandle::top:
        return flipped ? VeskFramePosition::top : VeskFramePosition::bottom;
    case ResizeHandle::topRight:
        return flipped ? VeskFramePosition::topRight : VeskFramePosition::bottomRight;
    case ResizeHandle::right:
        return VeskFramePosition::right;
    case ResizeHandle::bottomRight:
        return flipped ? VeskFramePosition::bottomRight : VeskFramePosition::topRight;
    case ResizeHandle::bottom:
        return flipped ? VeskFramePosition::bottom : VeskFramePosition::top;
    case ResizeHandle::bottomLeft:
        return flipped ? VeskFramePosition::bottomLeft : VeskFramePosition::topLeft;
    case ResizeHandle::left:
        return VeskFramePosition::left;
    }
    // Reached when the handle matches none of the cases above.
    return VeskFramePosition::left;
}

// Resizing from a frame position may go either way, so each position shows the
// double-headed arrow along its axis: a corner's diagonal, an edge's normal.
const QCursor& VeskCanvasCursors::resizeCursor(ResizeHandle handle, bool flipped)
{
    switch (framePosition(handle, flipped)) {
    case VeskFramePosition::topLeft:
    case VeskFramePosition::bottomRight:
        return nwseResizeCursor();
    case VeskFramePosition::topRight:
    case VeskFramePosition::bottomLeft:
        return neswResizeCursor();
    case VeskFramePosition::top:
    case VeskFramePosition::bottom:
        return upDownResizeCursor();
    case VeskFramePosition::left:
    case VeskFramePosition::right:
        return leftRightResizeCursor();
    }
    // All eight frame positions return above, so this only serves a value outside the enumeration.
    return arrowCursor();
}

const QCursor& VeskCanvasCursors::nwseResizeCursor()
{
    // The screens' pixel ratio is read when this first runs and then stays with the cursor.
    static const QCursor cursor = makeDiagonalCursor(nwseArrow);
    return cursor;
}

const QCursor& VeskCanvasCursors::neswResizeCursor()
{
    static const QCursor cursor = makeDiagonalCursor(neswArrow);
    return cursor;
}

// Unlike the cursor, the image is drawn anew on each call, at the ratio passed in.
QImage VeskCanvasCursors::nwseResizeCursorImage(double devicePixelRatio)
{
    return drawArrow(nwseArrow, devicePixelRatio);
}

QImage VeskCanvasCursors::neswResizeCursorImage(double devicePixelRatio)
{
    return drawArrow(neswArrow, devicePixelRatio);
}

const QCursor& VeskCanvasCursors::arrowCursor()
{
    static const QCursor cursor(Qt::ArrowCursor);
    return cursor;
}

const QCursor& VeskCanvasCursors::crosshairCursor()
{
    static const QCursor cursor(Qt::CrossCursor);
    return cursor;
}

const QCursor& VeskCanvasCursors::openHandCursor()
{
    static const QCursor cursor(Qt::OpenHandCursor);
    return cursor;
}

const QCursor& VeskCanvasCursors::closedHandCursor()
{
    static const QCursor cursor(Qt::ClosedHandCursor);
    return cursor;
}

const QCursor& VeskCanvasCursors::dragCopyCursor()
{
    static const QCursor cursor(Qt::DragCopyCursor);
    return cursor;
}

const QCursor& VeskCanvasCursors::iBeamCursor()
{
    static const QCursor cursor(Qt::IBeamCursor);
    return cursor;
}

const QCursor& VeskCanvasCursors::upDownResizeCursor()
{
    static const QCursor cursor(Qt::SizeVerCursor);
    return cursor;
}

const QCursor& VeskCanvasCursors::leftRightResizeCursor()
{
    static const QCursor cursor(Qt::SizeHorCursor);
    return cursor;
}

void VeskCanvasCursors::drawSelectionOutline(QPainter& painter, const QRectF& rect, double scale)
{
    // A zero or broken scale would make the strokes infinitely wide.
    const double viewPointsPerUnit = std::isfinite(scale) && scale > 0 ? scale : 1;
    painter.save();
    // Without this, drawRect would also fill the rectangle with whatever brush the caller had set,
    // covering its content.
    painter.setBrush(Qt::NoBrush);
    // Dividing by the scale cancels the painter's own scaling: at a zoom of 2 the pen is 1.5 units
    // wide and comes out as 3 view points.
    QPen pen(QColor::fromRgbF(0, 0, 0, 0.2), 3 / viewPointsPerUnit, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin);
    painter.setPen(pen);
    painter.drawRect(rect);
    // The light line goes on second. Being 1 point wide over a 3-point stroke, it leaves 1 point
    // of the dark one showing on either side.
    pen.setColor(QColor::fromRgbF(1, 1, 1, 0.65));
    pen.setWidthF(1 / viewPointsPerUnit);
    painter.setPen(pen);
    painter.drawRect(rect);
    painter.restore();
}

const VeskDimensionLabelAttributes& VeskCanvasCursors::dimensionLabelAttributes()
{
    static const VeskDimensionLabelAttributes attributes = [] {
        QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        font.setStyleHint(QFont::Monospace);
        // Sizes are view points, like the bubble's, whatever the screen's dpi.
        font.setPixelSize(12);
        font.setWeight(QFont::Medium);
        return VeskDimensionLabelAttributes { font, QColor(Qt::white) };
    }();
    return attributes;
}

void VeskCanvasCursors::drawDimensionLabel(QPainter& painter, const QString& text, const QRectF& rect)
{
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    // No pen, so the bubble is a plain fill without a border; the text sets its own pen below.
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor::fromRgbF(0, 0, 0, 0.85));
    painter.drawRoundedRect(rect, 6, 6);

    const auto& attributes = dimensionLabelAttributes();
    // The 9 points on each side add up to dimensionLabelHorizontalPadding, so the two must change
    // together.
    const QRectF textRect = rect.adjusted(9, 6, -9, -6);
    painter.setFont(attributes.font);
    painter.setPen(attributes.color);
    painter.setBrush(Qt::NoBrush);
    // Measured for the painter's own device, so the widths match what is drawn. A bubble narrower
    // than 18 has a negative text width (10 gives -8), which is raised to 0 before eliding.
    const QString shown = QFontMetricsF(attributes.font, painter.device())
                              .elidedText(text, Qt::ElideRight, std::max(textRect.width(), 0.0));
    // The text is centred only horizontally; vertically it starts 6 points below the bubble's top,
    // so the caller's height decides the room beneath it.
    painter.drawText(textRect, Qt::AlignHCenter | Qt::AlignTop | Qt::TextSingleLine, shown);
}

}
