#pragma once

#include "KivoVesk/Recording/MediaTime.h"
#include "KivoVeskApp/RecordingTimeline/RecordingTimelineHandle.h"

#include <QtCore/QPointF>

#include <functional>
#include <optional>

namespace kivo {

class RecordingReviewModel;
class RecordingTimelineLayout;
class VideoEditList;

// What the trim timeline's gestures and accessibility actions do: scrubbing,
// the time under the pointer, handle drags folded into one undo step, frame
// steps, and the clean-up when an interaction is cut short. It holds the
// timeline's interaction state and changes the review model only through its
// operations. Positions are in the timeline's own coordinates (the track's
// zero `RecordingTimelineLayout::inset` in) unless said otherwise. Main thread.
class RecordingTimelineInteraction {
public:
    enum class Direction { increment, decrement, other };

    explicit RecordingTimelineInteraction(RecordingReviewModel& model);

    bool isScrubbing() const { return m_isScrubbing; }
    const std::optional<MediaTime>& hoveredTime() const { return m_hoveredTime; }
    const std::optional<RecordingTimelineHandle>& draggedHandle() const { return m_draggedHandle; }
    const MediaTime& dragOrigin() const { return m_dragOrigin; }

    void scrub(const QPointF& location, const RecordingTimelineLayout& layout);
    void endScrub(const QPointF& location, const QPointF& translation, bool selectsSegment, const RecordingTimelineLayout& layout);
    // A point in the filmstrip's own coordinates, or none when the pointer left it.
    void hover(const std::optional<QPointF>& filmstripPoint, const RecordingTimelineLayout& layout);
    void dragHandle(const RecordingTimelineHandle& handle, double translationWidth, const RecordingTimelineLayout& layout);
    void endHandleDrag();
    void finishInteraction();
    static MediaTime handleTime(const RecordingTimelineHandle& handle, const VideoEditList& edit);
    void selectTarget(const RecordingTimelineHandle& handle);
    void setHandle(const RecordingTimelineHandle& handle, const MediaTime& time);
    void adjustHandle(const RecordingTimelineHandle& handle, Direction direction);
    void adjustPlayhead(Direction direction);
    // A click on a blur lane's bar.
    void selectBlurRegion(const QUuid& id);
    // A segment block's default action: select or restore it without seeking.
    void activateSegment(const MediaTimeRange& segment);

    // The time the playhead label shows: a dragged handle's, else the
    // playhead while scrubbing, else the hovered time.
    std::optional<MediaTime> playheadLabelTime() const;

    // Called whenever the interaction state changes (the model signals its own).
    std::function<void()> onChange;

private:
    void changed();

    RecordingReviewModel& m_model;
    bool m_isScrubbing = false;
    std::optional<MediaTime> m_hoveredTime;
    std::optional<RecordingTimelineHandle> m_draggedHandle;
    MediaTime m_dragOrigin = MediaTime::zero();
};

}
