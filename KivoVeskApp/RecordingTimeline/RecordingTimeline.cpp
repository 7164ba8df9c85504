/*
 * Turns mouse, wheel and tooltip events on the strip into calls on m_interaction, and model
 * notifications into a new height and a repaint. A press is classified once by pressTarget() and
 * kept in m_press; later moves and the release act on that stored kind, whatever lies under the
 * pointer by then. Layouts are built on the spot from the current edit and the widget's width, so
 * hit tests follow the latest edit. Until the model has a history there is nothing to lay out, and
 * the input handlers do no work on the strip.
 */
#include "KivoVeskApp/RecordingTimeline/RecordingTimeline.h"

#include "KivoVesk/VideoEdit/VideoEditList.h"
#include "KivoVeskApp/RecordingTimeline/RecordingTimelineAccessibility.h"
#include "KivoVeskApp/RecordingTimeline/RecordingTimelineAccessible.h"
#include "KivoVeskApp/RecordingTimeline/RecordingTimelineBlurLanes.h"
#include "KivoVeskApp/RecordingTimeline/RecordingTimelineLayout.h"
#include "KivoVeskApp/Review/RecordingReviewModel.h"
#include "Platform/Localization.h"

#include <QtGui/QHelpEvent>
#include <QtGui/QMouseEvent>
#include <QtGui/QWheelEvent>
#include <QtWidgets/QToolTip>

#include <algorithm>
#include <cmath>
#include <utility>

namespace kivo {

RecordingTimeline::RecordingTimeline(RecordingReviewModel& model, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
    , m_interaction(model)
{
    RecordingTimelineAccessible::install();
    setAccessibleName(QString::fromStdString(localized("RecordingReview", "Source timeline")));
    // Without tracking, moves would arrive only while a button is down and the hovered time could
    // not follow the pointer.
    setMouseTracking(true);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(static_cast<int>(RecordingTimelineLayout::plainHeight));
    m_interaction.onChange = [this] { update(); };
    m_filmstrip.onChange = [this] { update(); };
    // Set before modelChanged() runs below, so a strip built during an export does not take that
    // export for one just starting.
    m_wasExporting = model.isExporting();
    // Told before the change that carries it: the next change is the playhead's alone.
    connect(&model, &RecordingReviewModel::playheadChanged, this, [this] { m_playheadMovedAlone = true; });
    connect(&model, &RecordingReviewModel::changed, this, &RecordingTimeline::modelChanged);
    modelChanged();
}

RecordingTimeline::~RecordingTimeline()
{
    // The members are destroyed after this body, when the widget is already partly gone, so their
    // callbacks into update() are cut first.
    m_interaction.onChange = nullptr;
    m_filmstrip.onChange = nullptr;
}

QSize RecordingTimeline::sizeHint() const
{
    return { 600, height() };
}

QSize RecordingTimeline::minimumSizeHint() const
{
    // One point more than both insets together, so some width is left between them.
    return { 2 * static_cast<int>(RecordingTimelineLayout::inset) + 1, height() };
}

void RecordingTimeline::modelChanged()
{
    const auto& history = m_model.history();
    setFixedHeight(static_cast<int>(RecordingTimelineLayout::height(history ? &history->current() : nullptr)));
    // An export freezes the strip: a drag in progress ends at once, as one undo step.
    // Noted first: closing the drag's undo step notifies again.
    const bool exportStarted = m_model.isExporting() && !m_wasExporting;
    m_wasExporting = m_model.isExporting();
    if (exportStarted) {
        // With the press gone, further moves and the release of the still-held button find no
        // gesture to continue.
        m_press.reset();
        m_interaction.finishInteraction();
    }
    if (history) {
        const double content = recordingBlurLanesContentHeight(history->current().blurs().size());
        // Removing blurs can leave the scroll beyond the end of the content. When the content is
        // no taller than the view, the upper bound is 0 and the lanes return to the top.
        m_laneScroll = std::clamp(m_laneScroll, 0.0, std::max(0.0, content - laneViewHeight));
    }
    // While playing, the playhead is reported 60 times a second and moves by a
    // fraction of a pixel on a long movie: the strip is drawn and sent to the
    // server again only when the drawn playhead moves (or a blur lane's
    // highlight may change with it).
    if (std::exchange(m_playheadMovedAlone, false) && history && history->current().blurs().empty() && m_drawnPlayheadX
        && *m_drawnPlayheadX == drawnPlayheadX(RecordingTimelineLayout(history->current(), width())))
        return;
    // A playhead move before the first paint also ends here: m_drawnPlayheadX is still empty, so
    // the test above fails.
    update();
}

// Rounds to the nearest quarter: 100.3 gives round(401.2) / 4 = 100.25. modelChanged() compares
// the result with m_drawnPlayheadX for exact equality, so the stored value has to come from this
// same rounding.
double RecordingTimeline::drawnPlayheadX(const RecordingTimelineLayout& layout) const
{
    // On a quarter of a pixel: a smaller move draws nothing a user sees.
    return std::round(layout.xPosition(m_model.playhead()) * 4) / 4;
}

std::vector<RecordingTimelineAccessibleElement> RecordingTimeline::accessibleElements()
{
    if (!m_model.history())
        return {};
    return recordingTimelineAccessibleElements(RecordingTimelineLayout(m_model.history()->current(), width()), m_model, m_interaction, m_laneScroll);
}

void RecordingTimeline::requestThumbnails(const RecordingTimelineLayout& layout)
{
    // Repeating this with the same file, duration and tile count is cheap, because the filmstrip
    // returns early for a request it is loading or has finished.
    m_filmstrip.request(RecordingFilmstripRequest::make(m_model.url(), layout.duration(), layout.filmstripTileCount()), layout.edit());
}

bool RecordingTimeline::takesInput() const
{
    // Guards the start of a press. Moves test just the history, so the hovered time still follows
    // the pointer during an export.
    return m_model.history() && !m_model.isExporting();
}

// Finds what a point in widget coordinates would grab, or nothing. The press, the release over a
// blur bar and the tooltip share it, so they agree on what lies where.
std::optional<RecordingTimeline::Press> RecordingTimeline::pressTarget(const QPointF& point, const RecordingTimelineLayout& layout) const
{
    const double inset = RecordingTimelineLayout::inset;
    const VideoEditList& edit = layout.edit();
    // Front to back: the lanes, the trim handles (the out handle over the in
    // handle), the filmstrip's segment blocks, then the ruler.
    if (!edit.blurs().empty() && point.y() >= laneViewTop && point.y() < laneViewTop + laneViewHeight) {
        // Lane rectangles are in scrolled content coordinates: with a scroll of 16, a point 10
        // below laneViewTop is tested at y = 26.
        const QPointF content(point.x() - inset, point.y() - laneViewTop + m_laneScroll);
        const auto lanes = recordingBlurLanes(layout, m_model.selectedBlurID(), m_model.playhead());
        // Walked backwards so that the last lane wins an overlap. Within a lane the end handle is
        // tried before the start handle, and both before the bar.
        for (auto lane = lanes.rbegin(); lane != lanes.rend(); ++lane) {
            if (lane->endHandle.contains(content))
                return HandlePress { Handle::blurEnd(lane->region.id) };
            if (lane->startHandle.contains(content))
                return HandlePress { Handle::blurStart(lane->region.id) };
            if (lane->bar.contains(content))
                return BarPress { lane->region.id };
        }
        // A miss inside the lane view ends the search, so the point does not fall through to the
        // targets tested below.
        return std::nullopt;
    }
    if (layout.trimHandleHitRect(Handle::Kind::trimOut).contains(point))
        return HandlePress { Handle::trimOut() };
    if (layout.trimHandleHitRect(Handle::Kind::trimIn).contains(point))
        return HandlePress { Handle::trimIn() };
    const QRectF row(inset, RecordingTimelineLayout::filmstripTop, layout.width(), RecordingTimelineLayout::filmstripHeight);
    if (row.contains(point))
        return SegmentPress {};
    if (QRectF(inset, -4, layout.width(), 20).contains(point))
        return RulerPress {};
    return std::nullopt;
}

void RecordingTimeline::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !takesInput()) {
        event->ignore();
        return;
    }
    const RecordingTimelineLayout layout(m_model.history()->current(), width());
    m_press = pressTarget(event->position(), layout);
    // The fixed origin of the gesture: a handle pressed at x = 100 and now at 130 is dragged by
    // 30, the whole distance and not the step since the last move.
    m_pressPoint = event->position();
    if (!m_press) {
        event->ignore();
        return;
    }
    // A drag of minimum distance 0: the press is its first change.
    if (std::holds_alternative<RulerPress>(*m_press) || std::holds_alternative<SegmentPress>(*m_press))
        m_interaction.scrub(event->position(), layout);
    else if (const auto* handle = std::get_if<HandlePress>(&*m_press))
        m_interaction.dragHandle(handle->handle, 0, layout);
    event->accept();
}

void RecordingTimeline::mouseMoveEvent(QMouseEvent* event)
{
    if (!m_model.history())
        return;
    const RecordingTimelineLayout layout(m_model.history()->current(), width());
    // The button state is tested too, since moves also arrive with no button held.
    if (m_press && (event->buttons() & Qt::LeftButton)) {
        if (std::holds_alternative<RulerPress>(*m_press) || std::holds_alternative<SegmentPress>(*m_press))
            m_interaction.scrub(event->position(), layout);
        else if (const auto* handle = std::get_if<HandlePress>(&*m_press))
            m_interaction.dragHandle(handle->handle, event->position().x() - m_pressPoint.x(), layout);
    }
    // The time under the pointer while it is over the filmstrip.
    const QRectF row(RecordingTimelineLayout::inset, RecordingTimelineLayout::filmstripTop, layout.width(), RecordingTimelineLayout::filmstripHeight);
    // The hover position is relative to the filmstrip's corner, while scrub() gets widget
    // coordinates. Outside the row, hover is cleared once and not on each move.
    if (row.contains(event->position()))
        m_interaction.hover(event->position() - row.topLeft(), layout);
    else if (m_interaction.hoveredTime())
        m_interaction.hover(std::nullopt, layout);
}

void RecordingTimeline::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !m_press)
        return;
    // Copied and cleared before acting, so that a model change set off by the calls below finds no
    // press in progress, and the early return leaves none behind.
    const Press press = *m_press;
    m_press.reset();
    if (!m_model.history())
        return;
    const RecordingTimelineLayout layout(m_model.history()->current(), width());
    // endScrub() gets the distance travelled along with a flag that is true for a press begun on
    // the filmstrip and false for one on the ruler.
    const QPointF translation = event->position() - m_pressPoint;
    if (std::holds_alternative<RulerPress>(press))
        m_interaction.endScrub(event->position(), translation, false, layout);
    else if (std::holds_alternative<SegmentPress>(press))
        m_interaction.endScrub(event->position(), translation, true, layout);
    else if (std::holds_alternative<HandlePress>(press))
        m_interaction.endHandleDrag();
    else if (const auto* bar = std::get_if<BarPress>(&press)) {
        // A button: it acts when released over itself.
        const auto target = pressTarget(event->position(), layout);
        // A release over a handle of the same lane selects nothing, because pressTarget() then
        // answers a HandlePress.
        const auto* over = target ? std::get_if<BarPress>(&*target) : nullptr;
        if (over && over->id == bar->id)
            m_interaction.selectBlurRegion(bar->id);
    }
}

void RecordingTimeline::leaveEvent(QEvent* event)
{
    // No move arrives once the pointer is outside, so a hovered time left by the last one is
    // cleared here.
    if (m_model.history() && m_interaction.hoveredTime())
        m_interaction.hover(std::nullopt, RecordingTimelineLayout(m_model.history()->current(), width()));
    QWidget::leaveEvent(event);
}

void RecordingTimeline::wheelEvent(QWheelEvent* event)
{
    // An ignored wheel event goes on to the parent widget, which can scroll instead.
    if (!m_model.history() || m_model.history()->current().blurs().empty() || event->position().y() < laneViewTop) {
        event->ignore();
        return;
    }
    const double content = recordingBlurLanesContentHeight(m_model.history()->current().blurs().size());
    // A wheel notch is 120 units of angle, so one notch towards the user gives -(-120) / 120 * 16
    // = 16 points down. A device that reports pixels is followed one to one.
    const double step = event->pixelDelta().isNull() ? -event->angleDelta().y() / 120.0 * 16 : -event->pixelDelta().y();
    m_laneScroll = std::clamp(m_laneScroll + step, 0.0, std::max(0.0, content - laneViewHeight));
    update();
    // Accepted even when the clamp left the scroll where it was, so reaching either end does not
    // start scrolling the parent.
    event->accept();
}

void RecordingTimeline::hideEvent(QHideEvent* event)
{
    // A drag cut short by the view going away still closes its undo step.
    m_press.reset();
    m_interaction.finishInteraction();
    // A load cut off here leaves the filmstrip's loading flag set, which lets the same request
    // start again later instead of passing for finished.
    m_filmstrip.cancel();
    QWidget::hideEvent(event);
}

bool RecordingTimeline::event(QEvent* event)
{
    if (event->type() == QEvent::ToolTip && m_model.history()) {
        auto* help = static_cast<QHelpEvent*>(event);
        const RecordingTimelineLayout layout(m_model.history()->current(), width());
        // Going through pressTarget() means a trim handle lying over the filmstrip hides the
        // segment tip.
        const auto target = pressTarget(help->pos(), layout);
        if (target && std::holds_alternative<SegmentPress>(*target)) {
            const MediaTime time = layout.timeAt(help->pos().x() - RecordingTimelineLayout::inset);
            const auto segment = layout.edit().segment(time);
            // A time that falls in no segment counts as not removed and gets the select text.
            const bool removed = segment && layout.edit().isRemoved(*segment);
            QToolTip::showText(help->globalPos(),
                QString::fromStdString(localized("RecordingReview", removed ? "Removed · Click to restore" : "Click to select segment. Drag to scrub.")), this);
        } else {
            QToolTip::hideText();
        }
        return true;
    }
    return QWidget::event(event);
}

}
