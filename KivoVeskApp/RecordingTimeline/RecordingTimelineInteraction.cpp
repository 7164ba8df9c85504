/*
 * Turns the trim timeline's pointer gestures and accessibility steps into calls on the review
 * model. Scrubs and hovers convert a position to a time through the layout passed in, while handle
 * drags and single-frame handle steps both end in setHandle, which clamps the time and applies the
 * edit. The first movement of a drag opens a coalescing step and finishInteraction closes it, so
 * every started drag has to be ended through there. Operations that seek or edit do nothing while
 * the model is exporting.
 */
#include "KivoVeskApp/RecordingTimeline/RecordingTimelineInteraction.h"

#include "KivoVeskApp/RecordingTimeline/RecordingTimelineLayout.h"
#include "KivoVeskApp/Review/RecordingReviewModel.h"

#include <cmath>

namespace kivo {

namespace {

// Gives nullptr for an id that is not in the list, and callers have to check for it. The result
// points at a list element, so it must not be kept past an edit.
const VideoBlurRegion* interactionBlurRegion(const VideoEditList& edit, const QUuid& id)
{
    for (const VideoBlurRegion& region : edit.blurs())
        if (region.id == id)
            return &region;
    return nullptr;
}

}

RecordingTimelineInteraction::RecordingTimelineInteraction(RecordingReviewModel& model)
    : m_model(model)
{
}

void RecordingTimelineInteraction::changed()
{
    if (onChange)
        onChange();
}

void RecordingTimelineInteraction::scrub(const QPointF& location, const RecordingTimelineLayout& layout)
{
    if (m_model.isExporting())
        return;
    m_isScrubbing = true;
    m_model.pause();
    // The location counts from the view's edge, so the inset comes off first: x = 24 is time zero.
    m_model.seek(layout.timeAt(location.x() - RecordingTimelineLayout::inset));
    changed();
}

void RecordingTimelineInteraction::endScrub(const QPointF& location, const QPointF& translation, bool selectsSegment,
    const RecordingTimelineLayout& layout)
{
    if (!m_model.isExporting()) {
        // One time serves both the selection and the final seek. The click test takes the
        // straight-line distance: a movement of (2, 2) is about 2.83 and still a click, while (3,
        // 0) is not.
        const MediaTime time = layout.timeAt(location.x() - RecordingTimelineLayout::inset);
        // A press that barely moved is a click: it picks the segment under it.
        if (selectsSegment && std::hypot(translation.x(), translation.y()) < 3)
            m_model.selectSegment(time);
        m_model.seek(time);
    }
    // Cleared during an export too, so that one starting in the middle of a scrub cannot leave the
    // flag set.
    m_isScrubbing = false;
    changed();
}

void RecordingTimelineInteraction::hover(const std::optional<QPointF>& filmstripPoint, const RecordingTimelineLayout& layout)
{
    // The filmstrip's x already counts from the track's zero, so no inset is subtracted here.
    m_hoveredTime = filmstripPoint ? std::optional(layout.timeAt(filmstripPoint->x())) : std::nullopt;
    changed();
}

void RecordingTimelineInteraction::dragHandle(const RecordingTimelineHandle& handle, double translationWidth, const RecordingTimelineLayout& layout)
{
    if (m_model.isExporting())
        return;
    if (!m_draggedHandle) {
        m_draggedHandle = handle;
        // Read once per drag, before any change is applied; later calls measure from this fixed
        // origin until finishInteraction clears the handle.
        m_dragOrigin = handleTime(handle, layout.edit());
        m_model.pause();
        selectTarget(handle);
        if (!m_model.isExporting() && m_model.history())
            m_model.beginCoalescing();
    }
    // While one handle is held, the others ignore drags.
    if (!(*m_draggedHandle == handle))
        return;
    // The translation has to be the whole movement since the press, not the latest step, as it is
    // added to the fixed origin. On a 600-point track over 60 s, 50 points make 5 s.
    const MediaTime delta = RecordingTimelineLayout::secondsTime(translationWidth / layout.width() * layout.duration());
    setHandle(handle, m_dragOrigin + delta);
    changed();
}

void RecordingTimelineInteraction::endHandleDrag()
{
    finishInteraction();
}

// Can be called when nothing is in progress: coalescing is closed only if a handle was held, which
// keeps it paired with the start of a drag.
void RecordingTimelineInteraction::finishInteraction()
{
    // The drag's changes become one undo step, or none when nothing changed.
    // The state is cleared first, as closing the step notifies the views.
    const bool wasDragging = m_draggedHandle.has_value();
    m_draggedHandle.reset();
    m_isScrubbing = false;
    m_hoveredTime.reset();
    if (wasDragging && m_model.history())
        m_model.endCoalescing();
    changed();
}

MediaTime RecordingTimelineInteraction::handleTime(const RecordingTimelineHandle& handle, const VideoEditList& edit)
{
    switch (handle.kind) {
    case RecordingTimelineHandle::Kind::trimIn:
        return edit.inPoint();
    case RecordingTimelineHandle::Kind::trimOut:
        return edit.outPoint();
    case RecordingTimelineHandle::Kind::blurStart:
    case RecordingTimelineHandle::Kind::blurEnd:
        break;
    }
    const VideoBlurRegion* region = interactionBlurRegion(edit, handle.id);
    // A handle whose region is not in the list reads as time zero, so the result alone does not
    // show that the region exists.
    if (!region)
        return MediaTime::zero();
    return handle.kind == RecordingTimelineHandle::Kind::blurStart ? region->timeRange.start : region->timeRange.end();
}

void RecordingTimelineInteraction::selectTarget(const RecordingTimelineHandle& handle)
{
    if (!handle.isBlur())
        return;
    m_model.setSelectedBlurID(handle.id);
    m_model.setSelectedSegment(std::nullopt);
}

void RecordingTimelineInteraction::setHandle(const RecordingTimelineHandle& handle, const MediaTime& time)
{
    if (m_model.isExporting() || !m_model.history())
        return;
    const VideoEditList& edit = m_model.history()->current();
    // Drags and frame steps can both ask for a time outside the source, such as one frame before
    // zero.
    const MediaTime t = edit.clampedSourceTime(time);
    switch (handle.kind) {
    case RecordingTimelineHandle::Kind::trimIn:
        m_model.applyEdit([t](VideoEditList& list) { list.setInPoint(t); });
        return;
    case RecordingTimelineHandle::Kind::trimOut:
        m_model.applyEdit([t](VideoEditList& list) { list.setOutPoint(t); });
        return;
    case RecordingTimelineHandle::Kind::blurStart:
    case RecordingTimelineHandle::Kind::blurEnd:
        break;
    }
    const VideoBlurRegion* region = interactionBlurRegion(edit, handle.id);
    if (!region)
        return;
    // Start and end never cross: a region stays at least one frame long.
    const MediaTime frame = edit.source().frameDuration;
    const MediaTime start = region->timeRange.start;
    const MediaTime end = region->timeRange.end();
    // The edge that is not being moved stays put and limits the other. With an end of 5 s at 25
    // frames per second, a start dragged to 6 s stops at 4.96 s.
    const MediaTimeRange range = handle.kind == RecordingTimelineHandle::Kind::blurStart
        ? MediaTimeRange::fromTo(minTime(t, end - frame), end)
        : MediaTimeRange::fromTo(start, maxTime(t, start + frame));
    // The lambda takes copies, so it does not rely on region, which points into the current list.
    const QUuid id = handle.id;
    m_model.applyEdit([id, range](VideoEditList& list) { list.updateBlurRegion(id, std::nullopt, range); });
}

void RecordingTimelineInteraction::adjustHandle(const RecordingTimelineHandle& handle, Direction direction)
{
    if (m_model.isExporting() || !m_model.history())
        return;
    const VideoEditList& edit = m_model.history()->current();
    const MediaTime t = handleTime(handle, edit);
    const MediaTime frame = edit.source().frameDuration;
    m_model.pause();
    selectTarget(handle);
    // The other direction still pauses playback and selects the target, but moves nothing.
    if (direction == Direction::other)
        return;
    setHandle(handle, direction == Direction::increment ? t + frame : t - frame);
}

void RecordingTimelineInteraction::adjustPlayhead(Direction direction)
{
    if (m_model.isExporting() || direction == Direction::other)
        return;
    m_model.stepFrame(direction == Direction::increment ? 1 : -1);
}

void RecordingTimelineInteraction::selectBlurRegion(const QUuid& id)
{
    m_model.setSelectedBlurID(id);
    m_model.setSelectedSegment(std::nullopt);
}

void RecordingTimelineInteraction::activateSegment(const MediaTimeRange& segment)
{
    if (m_model.isExporting())
        return;
    // Doubling the timescale halves the duration without rounding: 1800/600 (3 s) becomes
    // 1800/1200 (1.5 s). The midpoint identifies the segment without touching a boundary it shares
    // with a neighbour.
    m_model.selectSegment(segment.start + MediaTime(segment.duration.value, segment.duration.timescale * 2));
}

std::optional<MediaTime> RecordingTimelineInteraction::playheadLabelTime() const
{
    // Read back from the edit list, not from the pointer, so the label shows the time after
    // clamping.
    if (m_draggedHandle && m_model.history())
        return handleTime(*m_draggedHandle, m_model.history()->current());
    if (m_isScrubbing)
        return m_model.playhead();
    return m_hoveredTime;
}

}
