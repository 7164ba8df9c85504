/*
 * Paints the editor layer in overlay points, reading the editor and the model and changing
 * neither. drawEditor picks one branch by mode: the crop draft, or the blur regions followed by
 * the rectangle being drawn. Normalized rectangles pass through the editor's viewRect before they
 * are drawn. Borders are stroked twice, ink below and a narrower colour on top, so the line keeps
 * a rim whatever the picture shows.
 */
#include "KivoVeskApp/RecordingVideoOverlay/RecordingOverlayPainter.h"

#include "KivoDesign/KivoPaint.h"
#include "KivoVeskApp/RecordingVideoOverlay/RecordingOverlayEditor.h"
#include "KivoVeskApp/RecordingVideoOverlay/RecordingOverlayText.h"
#include "KivoVeskApp/Review/RecordingReviewModel.h"
#include "PlissaCore/PlissaChrome.h"

#include <QtGui/QFontMetricsF>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>

namespace kivo::RecordingOverlayPainter {

namespace {

QPen overlayPainterPen(const QColor& colour, double width, bool dashed)
{
    QPen pen(colour, width, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
    pen.setMiterLimit(10);
    // Qt counts dash lengths in pen widths: at width 4 the entries are 1.25 and 1, at width 1 they
    // are 5 and 4, so the dashes of a border's two strokes coincide. The width must not be zero.
    if (dashed) // in stroke widths: dashes of 5 points and gaps of 4
        pen.setDashPattern({ 5 / width, 4 / width });
    return pen;
}

// The wide stroke goes first because the second covers its middle: a top width of 2 leaves one
// point of ink on each side, a width of 1 leaves 1.5.
void overlayPainterStrokeTwice(QPainter& painter, const QRectF& rect, const QColor& top, double topWidth, bool dashed)
{
    painter.setBrush(Qt::NoBrush);
    painter.setPen(overlayPainterPen(KivoPaint::withOpacity(PlissaChrome::ink().color(), 0.8), 4, dashed));
    painter.drawRect(rect);
    painter.setPen(overlayPainterPen(top, topWidth, dashed));
    painter.drawRect(rect);
}

}

void drawHandles(QPainter& painter, const QRectF& rect)
{
    painter.setPen(overlayPainterPen(PlissaChrome::ink().color(), 1, false));
    painter.setBrush(PlissaChrome::paper().color());
    for (RecordingOverlayHandle handle : RecordingOverlayHandles::allCases()) {
        const QPointF at = RecordingOverlayHandles::point(handle, rect);
        // Half of 7 on each side centres the square on the handle point.
        painter.drawRect(QRectF(at.x() - 3.5, at.y() - 3.5, 7, 7));
    }
}

void drawCrop(QPainter& painter, const RecordingOverlayEditor& editor)
{
    const QRectF cv = editor.viewRect(editor.model().cropDraft());
    QPainterPath dim;
    // Odd-even filling leaves points inside both rectangles bare, so the crop becomes a hole in
    // the dimmed picture.
    dim.setFillRule(Qt::OddEvenFill);
    dim.addRect(editor.videoRect());
    dim.addRect(cv);
    painter.fillPath(dim, KivoPaint::withOpacity(PlissaChrome::navy().color(), 0.55));

    QPainterPath grid;
    for (int third = 1; third <= 2; ++third) {
        const double x = cv.left() + third * cv.width() / 3;
        const double y = cv.top() + third * cv.height() / 3;
        grid.moveTo(x, cv.top());
        grid.lineTo(x, cv.bottom());
        grid.moveTo(cv.left(), y);
        grid.lineTo(cv.right(), y);
    }
    painter.strokePath(grid, overlayPainterPen(KivoPaint::withOpacity(PlissaChrome::paper().color(), 0.65), 1, false));

    overlayPainterStrokeTwice(painter, cv, PlissaChrome::paper().color(), 2, false);
    drawHandles(painter, cv);
}

void drawBlurRegion(QPainter& painter, const RecordingOverlayEditor& editor, const VideoBlurRegion& region)
{
    const QRectF v = editor.viewRect(region.rect);
    // The shown part decides whether anything is drawn and where badge and note go; the border
    // itself uses the full rectangle.
    const QRectF visible = v.intersected(editor.videoRect());
    if (visible.isNull() || visible.width() <= 0 || visible.height() <= 0)
        return;
    const bool selected = editor.model().selectedBlurID() == region.id;
    const bool active = editor.isActive(region);

    // The clip cuts off borders and handles beyond the picture; save and restore keep it from
    // leaking into the next region or the rectangle being drawn.
    painter.save();
    painter.setClipRect(editor.videoRect());
    overlayPainterStrokeTwice(painter, v, selected ? PlissaChrome::accent().color() : PlissaChrome::paper().color(),
        selected ? 2 : 1, !active);
    if (selected)
        drawHandles(painter, v);

    const QRectF badge(visible.left() + 4, visible.top() + 4, 20, 20);
    painter.setPen(Qt::NoPen);
    painter.fillPath(KivoPaint::roundedRect(badge, 4), PlissaChrome::accent().color());
    painter.setFont(KivoPaint::systemFont(11, QFont::DemiBold));
    painter.setPen(PlissaChrome::paper().color());
    painter.drawText(badge, Qt::AlignCenter, QString::number(qlonglong(region.number)));

    // Only a shown part larger than 144 x 44 points carries the note; its plate is 8 wider and
    // higher than the text, which gives 4 points of margin on each side.
    if (!active && visible.width() > 144 && visible.height() > 44) {
        const QString note = recordingOverlayText("Outside time range");
        const QFont font = KivoPaint::systemFont(11, QFont::Medium);
        const QSizeF measured = QFontMetricsF(font).boundingRect(QRectF(QPointF(), visible.size()), Qt::AlignCenter, note).size();
        QRectF plate(QPointF(), measured + QSizeF(8, 8));
        plate.moveCenter(visible.center());
        painter.fillRect(plate, PlissaChrome::surface().color());
        painter.setFont(font);
        painter.setPen(PlissaChrome::ink().color());
        QRectF text(QPointF(), measured);
        text.moveCenter(visible.center());
        painter.drawText(text, Qt::AlignCenter, note);
    }
    painter.restore();
}

void drawEditor(QPainter& painter, const RecordingOverlayEditor& editor)
{
    if (!editor.showsContent())
        return;
    painter.setRenderHint(QPainter::Antialiasing);
    const RecordingReviewModel& model = editor.model();
    if (model.mode() == RecordingEditMode::crop) {
        drawCrop(painter, editor);
        return;
    }
    // Later drawing covers earlier, so the selected region waits until the others are done, which
    // keeps its handles visible where regions overlap.
    for (const VideoBlurRegion& region : model.history()->current().blurs()) {
        if (region.id != model.selectedBlurID())
            drawBlurRegion(painter, editor, region);
    }
    if (const auto selected = editor.selectedBlur())
        drawBlurRegion(painter, editor, *selected);
    if (const auto drawn = editor.drawnRect())
        overlayPainterStrokeTwice(painter, editor.viewRect(*drawn), PlissaChrome::accent().color(), 2, true);
}

}
