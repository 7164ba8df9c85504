#pragma once

#include <QtCore/QUuid>

namespace kivo {

// One draggable marker of the trim timeline: a trim point, or the start or end
// of a blur region's time range (named by the region's id).
struct RecordingTimelineHandle {
    enum class Kind { blurStart, blurEnd, trimIn, trimOut };

    Kind kind = Kind::trimIn;
    QUuid id;

    static RecordingTimelineHandle trimIn() { return { Kind::trimIn, {} }; }
    static RecordingTimelineHandle trimOut() { return { Kind::trimOut, {} }; }
    static RecordingTimelineHandle blurStart(const QUuid& id) { return { Kind::blurStart, id }; }
    static RecordingTimelineHandle blurEnd(const QUuid& id) { return { Kind::blurEnd, id }; }

    bool isBlur() const { return kind == Kind::blurStart || kind == Kind::blurEnd; }

    // Trim handles carry no id, so two of the same kind are always equal.
    bool operator==(const RecordingTimelineHandle& other) const
    {
        return kind == other.kind && (!isBlur() || id == other.id);
    }
};

}
