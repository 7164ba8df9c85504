// How the trim timeline paints itself: every layer from the model's current
// edit list and the interaction state, back to front.

#include "KivoVeskApp/RecordingTimeline/RecordingTimeline.h"

#include "KivoVesk/VideoEdit/VideoEditList.h"
#include "KivoVeskApp/RecordingTimeline/RecordingTimelineBlurLanes.h"
#include "KivoVeskApp/RecordingTimeline/RecordingTimelineLayout.h"
#include "KivoVeskApp/RecordingTimeline/RecordingTimelineSegments.h"
#include "KivoVeskApp/Review/RecordingReviewModel.h"
#include "Platform/Localization.h"
#include "PlissaCore/PlissaChrome.h"

#include <QtGui/QPainter>
#include <QtGui/QPainterPath>

#include <cmath>

namespace kivo {

namespace {

QString timelineDrawText(const char* english)
{
    return QString::fromStdString(localized("RecordingReview", english));
}

QFont timelineDrawFont(const QFont& base, int pixels, QFont::Weight weight, bool monospacedDigits = false)
{
    // Works on a copy, so settings of the base font that are not overridden here carry over.
    QFont font = base;
    font.setPixelSize(pixels);
    font.setWeight(weight);
    if (monospacedDigits) {
        font.setStyleHint(QFont::Monospace);
        // Replaces the base font's families; the style hint guides the fallback if neither family
        // is installed.
        font.setFamilies({ QStringLiteral("DejaVu Sans Mono"), QStringLiteral("monospace") });
    }
    return font;
}

QColor timelineDrawAlpha(QColor colour, double opacity)
{
    // Scales the alpha the colour already has instead of overwriting it, so a translucent theme
    // colour stays proportionally fainter.
    colour.setAlphaF(static_cast<float>(colour.alphaF() * opacity));
    return colour;
}

// A text on a filled rounded shape, padded, centred on a point.
void timelineDrawBadge(QPainter& painter, const QPointF& centre, const QString& text, const QFont& font, const QColor& textColour,
    const QColor& fill, double radius, double padX, double padY)
{
    const QFontMetricsF metrics(font);
    // The padding counts on both sides: with padX 5 the box is 10 wider than the text. Callers
    // that place a badge by its corner must add the same amounts.
    const QSizeF size(metrics.horizontalAdvance(text) + 2 * padX, metrics.height() + 2 * padY);
    const QRectF box(centre.x() - size.width() / 2, centre.y() - size.height() / 2, size.width(), size.height());
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawRoundedRect(box, radius, radius);
    painter.setFont(font);
    painter.setPen(textColour);
    painter.drawText(box, Qt::AlignCenter, text);
}

// A busy mark: three quarters of a ring.
void timelineDrawSpinner(QPainter& painter, const QPointF& centre, double radius)
{
    painter.setPen(QPen(PlissaChrome::inkMuted().color(), radius / 4, Qt::SolidLine, Qt::RoundCap));
    painter.setBrush(Qt::NoBrush);
    // Qt counts arc angles in sixteenths of a degree, counter-clockwise from three o'clock. The
    // arc starts at the top and runs round the left and the bottom to the right, leaving the upper
    // right quarter open.
    painter.drawArc(QRectF(centre.x() - radius, centre.y() - radius, 2 * radius, 2 * radius), 90 * 16, 270 * 16);
}

void timelineDrawRuler(QPainter& painter, const RecordingTimelineLayout& layout, const QFont& base)
{
    const QFont font = timelineDrawFont(base, 8, QFont::Normal, true);
    const QFontMetricsF metrics(font);
    const QColor colour = PlissaChrome::inkMuted().color();
    painter.setFont(font);
    // Each tick is its label over a 1 × 3 mark, the pair centred 10 points into
    // the ruler, whose top lies 4 points above the strip.
    const double stackHeight = metrics.height() + 3 + 3;
    // Kept inside the strip, so the labels are never cut at its top edge.
    const double stackTop = std::max(0.0, -4 + 10 - stackHeight / 2);
    // With a font height of 10 the stack is 16 tall and would start at -2, so it is moved to 0;
    // the marks then run from y 13 to 16.
    for (const auto& tick : layout.rulerTicks()) {
        const double x = RecordingTimelineLayout::inset + tick.labelCentreX;
        painter.setPen(colour);
        // The box reaches 40 to either side of the tick, so centring the text in it centres the
        // label on the mark.
        painter.drawText(QRectF(x - 40, stackTop, 80, metrics.height()), Qt::AlignCenter, tick.label);
        painter.fillRect(QRectF(x - 0.5, stackTop + metrics.height() + 3, 1, 3), colour);
    }
}

void timelineDrawSegment(QPainter& painter, const RecordingTimelineSegmentSlot& slot, const QFont& base)
{
    const QRectF& rect = slot.rect;
    // Expects the painter to be moved to the filmstrip row, as slot rectangles are relative to it.
    // A removed segment returns early and so never shows the selection tint.
    if (slot.removed) {
        painter.fillRect(rect, timelineDrawAlpha(PlissaChrome::ink().color(), 0.65));
        painter.save();
        // Intersecting keeps the rounded track clip set by the caller; replacing it would let the
        // hatch spill over the track's corners.
        painter.setClipRect(rect, Qt::IntersectClip);
        // The hatch lines are made from the size alone, so they start at the origin and need
        // moving to the segment.
        painter.translate(rect.topLeft());
        QPainterPath hatch;
        for (const QLineF& line : removedSegmentHatchLines(rect.size())) {
            hatch.moveTo(line.p1());
            hatch.lineTo(line.p2());
        }
        painter.strokePath(hatch, QPen(timelineDrawAlpha(PlissaChrome::inkTertiary().color(), 0.8), 2));
        painter.restore();
        // The label shrinks to 65 % before it is cut short.
        const QString text = timelineDrawText("Removed · Click to restore");
        QFont font = timelineDrawFont(base, 9, QFont::Medium);
        // Leaves room for the badge's padding of 5 on each side.
        const double room = rect.width() - 10;
        const double natural = QFontMetricsF(font).horizontalAdvance(text);
        // A text 120 wide with room for 90 is scaled by 0.75, and 6.75 is floored to 6 pixels.
        // With room for 50 the factor stops at 0.65, giving 5 pixels, and the eliding below does
        // the rest.
        if (natural > room)
            font.setPixelSize(std::max(1, int(std::floor(9 * std::max(0.65, room / natural)))));
        const QFontMetricsF metrics(font);
        const QString shown = metrics.elidedText(text, Qt::ElideRight, std::max(0.0, room));
        // In a very narrow segment nothing may be left of the text, and then no empty badge is
        // drawn.
        if (!shown.isEmpty())
            timelineDrawBadge(painter, rect.center(), shown, font, PlissaChrome::paper().color(), PlissaChrome::accent().color(), 3, 5, 2);
        return;
    }
    if (slot.selected) {
        const QColor accent = PlissaChrome::accent().color();
        painter.fillRect(rect, timelineDrawAlpha(accent, 0.35));
        QPen border(accent, 2);
        border.setJoinStyle(Qt::MiterJoin);
        border.setCapStyle(Qt::FlatCap);
        painter.setPen(border);
        painter.setBrush(Qt::NoBrush);
        // A stroke is centred on its outline, so moving the outline in by 1 keeps the 2 wide
        // border inside the segment.
        painter.drawRect(rect.adjusted(1, 1, -1, -1));
    }
}

void timelineDrawHandle(QPainter& painter, const QPointF& centre)
{
    painter.setPen(Qt::NoPen);
    painter.setBrush(PlissaChrome::kivo().color());
    // An 11 by 36 grip with a 2 by 14 bar on its middle, both placed from the centre so that they
    // stay aligned.
    painter.drawRoundedRect(QRectF(centre.x() - 5.5, centre.y() - 18, 11, 36), 3, 3);
    painter.setBrush(PlissaChrome::navy().color());
    painter.drawRoundedRect(QRectF(centre.x() - 1, centre.y() - 7, 2, 14), 1, 1);
}

void timelineDrawPlayhead(QPainter& painter, double x)
{
    const QColor surface = PlissaChrome::surface().color();
    // x counts from the track's start, hence the inset. The line is 2 wide, centred on x, and runs
    // from y 16 to 60.
    const QRectF line(RecordingTimelineLayout::inset + x - 1, 16, 2, 44);
    painter.fillRect(line, surface);
    painter.setPen(QPen(timelineDrawAlpha(PlissaChrome::ink().color(), 0.7), 0.5));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(line);
    // The knob: square shoulders on top, rounder below.
    const QRectF knob(RecordingTimelineLayout::inset + x - 4, 13, 8, 7);
    QPainterPath path;
    // The top corners curve over 2 units, while the bottom curves begin 3.5 above the lower edge
    // and meet at its middle, which gives the round foot.
    path.moveTo(knob.left() + 2, knob.top());
    path.lineTo(knob.right() - 2, knob.top());
    path.quadTo(knob.right(), knob.top(), knob.right(), knob.top() + 2);
    path.lineTo(knob.right(), knob.bottom() - 3.5);
    path.quadTo(knob.right(), knob.bottom(), knob.center().x(), knob.bottom());
    path.quadTo(knob.left(), knob.bottom(), knob.left(), knob.bottom() - 3.5);
    path.lineTo(knob.left(), knob.top() + 2);
    path.quadTo(knob.left(), knob.top(), knob.left() + 2, knob.top());
    // Without this reset the knob would be outlined with the pen left over from the line.
    painter.setPen(Qt::NoPen);
    painter.setBrush(surface);
    painter.drawPath(path);
}

void timelineDrawLanes(QPainter& painter, const RecordingTimelineLayout& layout, const std::vector<RecordingTimelineBlurLane>& lanes,
    double scroll, const QFont& base)
{
    const double inset = RecordingTimelineLayout::inset;
    const double width = layout.width();
    // A thin rule 3 above the header separates the lanes from the filmstrip.
    painter.fillRect(QRectF(inset, RecordingTimelineLayout::lanesTop - 3, width, 1), timelineDrawAlpha(PlissaChrome::inkTertiary().color(), 0.3));
    const QFont header = timelineDrawFont(base, 8, QFont::Normal);
    painter.setFont(header);
    painter.setPen(PlissaChrome::inkMuted().color());
    painter.drawText(QRectF(inset, RecordingTimelineLayout::lanesTop, width, RecordingTimeline::laneViewTop - RecordingTimelineLayout::lanesTop),
        Qt::AlignLeft | Qt::AlignVCenter, timelineDrawText("Blur"));

    const QRectF view(inset, RecordingTimeline::laneViewTop, width, RecordingTimeline::laneViewHeight);
    painter.save();
    // Keeps scrolled lanes from painting over the header or below the view.
    painter.setClipRect(view, Qt::IntersectClip);
    // From here on the painter works in the lanes' content coordinates, so bars and handle boxes
    // are used as they come.
    painter.translate(inset, RecordingTimeline::laneViewTop - scroll);
    const QFont barFont = timelineDrawFont(base, 8, QFont::DemiBold);
    // Looked up once for all lanes. The loop fills the number into a copy, since replace() changes
    // the string in place.
    const QString barText = timelineDrawText("Blur %lld");
    for (const RecordingTimelineBlurLane& lane : lanes) {
        const QColor colour = lane.selected ? PlissaChrome::accent().color() : PlissaChrome::success().color();
        const QRectF bar = lane.bar;
        painter.setPen(Qt::NoPen);
        painter.setBrush(timelineDrawAlpha(colour, lane.selected ? 1.0 : 0.15));
        painter.drawRoundedRect(bar, 3, 3);
        const double lineWidth = lane.selected ? 2 : 1;
        QPen border(colour, lineWidth);
        border.setCapStyle(Qt::FlatCap);
        border.setJoinStyle(Qt::MiterJoin);
        // Regions the playhead is not in get a dashed border. Dash lengths count in pen widths, so
        // dividing by the width keeps them at 3 on and 2 off: for a selected lane 1.5 and 1 times
        // a pen of 2.
        if (!lane.active)
            border.setDashPattern({ 3 / lineWidth, 2 / lineWidth });
        painter.setPen(border);
        painter.setBrush(Qt::NoBrush);
        // Insets the border by half its width so it stays within the bar, and shrinks the corner
        // radius to match.
        const double half = lineWidth / 2;
        painter.drawRoundedRect(bar.adjusted(half, half, -half, -half), 3 - half, 3 - half);
        painter.setFont(barFont);
        painter.setPen(lane.selected ? PlissaChrome::paper().color() : PlissaChrome::success().color());
        // A bar under 16 wide leaves a negative width here, which is why the eliding clamps it to
        // zero.
        const QRectF textRect = bar.adjusted(8, 0, -8, 0);
        const QString text = QString(barText).replace(QStringLiteral("%lld"), QString::number(lane.region.number));
        painter.drawText(textRect, Qt::AlignCenter, QFontMetricsF(barFont).elidedText(text, Qt::ElideRight, std::max(0.0, textRect.width())));
        const QColor grip = lane.selected ? PlissaChrome::paper().color() : PlissaChrome::success().color();
        painter.setPen(Qt::NoPen);
        painter.setBrush(grip);
        // The boxes are the 16 by 16 areas that take the mouse; the visible grip is just a 2 by 6
        // mark at their centre.
        for (const QRectF& box : { lane.startHandle, lane.endHandle })
            painter.drawRoundedRect(QRectF(box.center().x() - 1, box.center().y() - 3, 2, 6), 1, 1);
    }
    painter.restore();
    // The scroll indicator shows while there is more than fits.
    const double content = recordingBlurLanesContentHeight(lanes.size());
    if (content > RecordingTimeline::laneViewHeight) {
        // The length is the share of the content that is visible. With a view of 28 and four lanes
        // (64) it is 12.25, and scrolling by the full 36 moves the top by 15.75, so the indicator
        // ends at the bottom of the view. The condition above keeps both divisors positive.
        const double length = view.height() * view.height() / content;
        const double top = view.top() + (view.height() - length) * scroll / (content - view.height());
        painter.setPen(Qt::NoPen);
        painter.setBrush(timelineDrawAlpha(PlissaChrome::inkTertiary().color(), 0.6));
        painter.drawRoundedRect(QRectF(view.right() - 3, top, 2.5, length), 1.25, 1.25);
    }
}

}

void RecordingTimeline::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // Painted straight to the widget in both cases, so the background keeps its full strength
    // while exporting.
    painter.fillRect(rect(), PlissaChrome::hairline().color());
    if (!m_model.isExporting()) {
        paintContent(painter);
        return;
    }
    // While exporting the strip shows at 40 % as one layer, not each shape faded
    // over the ones beneath it.
    const qreal ratio = devicePixelRatioF();
    // The layer is sized in device pixels: a 600 by 80 widget at ratio 2 needs 1200 by 160.
    // Setting the ratio on the image then lets paintContent() use the same coordinates as on the
    // widget.
    QImage layer((QSizeF(size()) * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
    layer.setDevicePixelRatio(ratio);
    // A new image holds undefined pixels, so it must be cleared before painting.
    layer.fill(Qt::transparent);
    {
        // The inner scope ends this painter before the layer is drawn, so its painting is finished
        // by then.
        QPainter layerPainter(&layer);
        paintContent(layerPainter);
    }
    painter.setOpacity(0.4);
    painter.drawImage(QPointF(0, 0), layer);
}

void RecordingTimeline::paintContent(QPainter& painter)
{
    painter.setRenderHint(QPainter::Antialiasing);
    // Without a history there is no edit list to lay out, so the spinner is all that is shown.
    if (!m_model.history()) {
        // The source is still being read.
        timelineDrawSpinner(painter, QPointF(width() / 2.0, height() / 2.0), 8);
        return;
    }
    const VideoEditList& edit = m_model.history()->current();
    const RecordingTimelineLayout layout(edit, width());
    // Runs on every paint with the layout just built, so a new width or edit is taken into account
    // before the tiles are fetched.
    requestThumbnails(layout);
    const double inset = RecordingTimelineLayout::inset;
    const QFont base = font();

    timelineDrawRuler(painter, layout, base);

    // The filmstrip row, clipped to its rounded track.
    const QRectF row(inset, RecordingTimelineLayout::filmstripTop, layout.width(), RecordingTimelineLayout::filmstripHeight);
    painter.save();
    QPainterPath track;
    track.addRoundedRect(row, 4, 4);
    painter.setClipPath(track);
    // Until the matching restore() everything is drawn in row coordinates, which is what the
    // overlay's rectangles use.
    painter.translate(row.topLeft());
    const int count = layout.filmstripTileCount();
    // An even split, so the last tile ends at the track's end whatever the width.
    const double tileWidth = layout.width() / count;
    const QColor hairline = PlissaChrome::hairline().color();
    const QColor separator = timelineDrawAlpha(PlissaChrome::surface().color(), 0.3);
    for (int i = 0; i < count; ++i) {
        const QRectF tile(i * tileWidth, 0, tileWidth, row.height());
        painter.fillRect(tile, hairline);
        // A tile without an image yet keeps the plain fill from the line above.
        const QImage image = m_filmstrip.tileImage(i, count, m_model.url(), edit);
        if (!image.isNull()) {
            // Fill the tile, keeping the picture's shape; the tile clips the rest.
            const QSizeF fitted = QSizeF(image.size()).scaled(tile.size(), Qt::KeepAspectRatioByExpanding);
            // A 16:9 picture in a 60 by 40 tile grows to about 71 by 40, and the clip cuts some
            // 5.6 from each side. The save and restore pair limits that clip to this one tile.
            painter.save();
            painter.setClipRect(tile, Qt::IntersectClip);
            painter.drawImage(QRectF(tile.center().x() - fitted.width() / 2, tile.center().y() - fitted.height() / 2, fitted.width(), fitted.height()), image);
            painter.restore();
        }
        painter.fillRect(QRectF(tile.right() - 1, 0, 1, tile.height()), separator);
    }
    // The spinner and the failure text appear when there are neither thumbnails nor a cached
    // picture for the first tile, so they do not cover pictures already shown.
    const bool anyTile = !m_filmstrip.thumbnails().empty()
        || m_filmstrip.hasCached(filmstripCacheKey(m_model.url(), filmstripTime(0, count, edit)));
    if (!anyTile && m_filmstrip.isLoadingThumbnails()) {
        timelineDrawSpinner(painter, QPointF(layout.width() / 2, row.height() / 2), 5);
    } else if (!anyTile && m_filmstrip.thumbnailLoadFailed()) {
        painter.setFont(timelineDrawFont(base, 10, QFont::Normal));
        painter.setPen(PlissaChrome::inkSecondary().color());
        painter.drawText(QRectF(0, 0, layout.width(), row.height()), Qt::AlignCenter, timelineDrawText("Thumbnails unavailable"));
    }
    // The order matters: segment marks lie on the tiles, the dimmed ends cover both, and split
    // markers and the trim frame stay bright on top.
    const auto overlay = recordingFilmstripOverlay(layout, m_model.selectedSegment());
    for (const auto& slot : overlay.segments)
        timelineDrawSegment(painter, slot, base);
    const QColor dim = timelineDrawAlpha(PlissaChrome::ink().color(), 0.55);
    painter.fillRect(overlay.leadingDim, dim);
    painter.fillRect(overlay.trailingDim, dim);
    for (const QRectF& marker : overlay.splitMarkers)
        painter.fillRect(marker, PlissaChrome::accent().color());
    QPen frame(PlissaChrome::kivo().color(), 2);
    frame.setJoinStyle(Qt::MiterJoin);
    painter.setPen(frame);
    painter.setBrush(Qt::NoBrush);
    // Inset by half the pen width so the frame stays inside the trimmed range.
    painter.drawRoundedRect(overlay.trimFrame.adjusted(1, 1, -1, -1), 3, 3);
    painter.restore();

    // Drawn after the restore, in the strip's own coordinates and free of the track's clip, so the
    // handles are not cut at the rounded edge.
    timelineDrawHandle(painter, layout.trimHandleCentre(Handle::Kind::trimIn));
    timelineDrawHandle(painter, layout.trimHandleCentre(Handle::Kind::trimOut));

    // The position is stored and then painted from the stored value, so the member matches what is
    // on screen.
    m_drawnPlayheadX = drawnPlayheadX(layout);
    timelineDrawPlayhead(painter, *m_drawnPlayheadX);
    // Drawn after the playhead and centred at y 14, so the time label covers the knob while there
    // is a label time.
    if (const auto labelTime = m_interaction.playheadLabelTime())
        timelineDrawBadge(painter, QPointF(layout.playheadLabelCentreX(*labelTime), 14), RecordingReviewModel::timeText(*labelTime),
            timelineDrawFont(base, 9, QFont::Medium, true), PlissaChrome::paper().color(), PlissaChrome::accent().color(), 4, 5, 3);

    if (edit.isMuted) {
        const QFont font = timelineDrawFont(base, 9, QFont::Medium);
        const QFontMetricsF metrics(font);
        const QString text = timelineDrawText("Muted");
        // Repeats the badge's padding of 5 and 1 on each side, so that the centre worked out below
        // puts the badge's top left corner exactly at the chosen point. Half the height as radius
        // gives it round ends.
        const QSizeF size(metrics.horizontalAdvance(text) + 10, metrics.height() + 2);
        const QPointF topLeft(layout.width() - 20, 58);
        timelineDrawBadge(painter, QPointF(topLeft.x() + size.width() / 2, topLeft.y() + size.height() / 2), text, font,
            PlissaChrome::inkSecondary().color(), PlissaChrome::surface().color(), size.height() / 2, 5, 1);
    }

    // The lanes are laid out afresh with the current selection and playhead, which decide their
    // colours and solid or dashed borders.
    if (!edit.blurs().empty())
        timelineDrawLanes(painter, layout, recordingBlurLanes(layout, m_model.selectedBlurID(), m_model.playhead()), m_laneScroll, base);
}

}
