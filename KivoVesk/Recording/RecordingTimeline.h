#pragma once

#include "KivoVesk/Recording/MediaTime.h"

#include <optional>
#include <utility>
#include <vector>

namespace kivo {

// Maps capture times to movie times: the origin is movie time zero and every
// pause is cut out. Pictures and sound are placed by the time they were taken
// (their stamps on the one recording clock), not by when they reach the
// writer: a picture taken just before a pause and handled during it stays in,
// and sound taken during a pause and handled after it stays out. Lives on the
// writer's queue; no lock of its own.
class RecordingTimeline {
public:
    void start(const MediaTime& t);
    void pause(const MediaTime& t);
    void resume(const MediaTime& t);
    // None before the origin and inside a pause (an open one reaches on for ever).
    std::optional<MediaTime> map(const MediaTime& p) const;
    // The first recorded stretch of the capture times [from, to): after the
    // origin and before the next pause, or from a pause's end on. None when
    // nothing of it is recorded.
    std::optional<std::pair<MediaTime, MediaTime>> firstRecordedStretch(const MediaTime& from, const MediaTime& to) const;
    MediaTime elapsed(const MediaTime& now) const;

    bool isStarted() const { return m_origin.has_value(); }
    bool isPaused() const { return m_pauseStart.has_value(); }
    const std::optional<MediaTime>& origin() const { return m_origin; }
    const std::optional<MediaTime>& pauseStart() const { return m_pauseStart; }
    const MediaTime& removed() const { return m_removed; }

private:
    struct Pause {
        MediaTime start; // not before the origin
        MediaTime end;
    };

    std::optional<MediaTime> m_origin;
    std::optional<MediaTime> m_pauseStart;
    std::vector<Pause> m_pauses; // ended pauses, in order
    MediaTime m_removed = MediaTime::zero();
};

}
