#pragma once

#include "KivoVesk/Recording/MediaTime.h"

#include <optional>

namespace kivo {

// Maps capture times to movie times: the origin is movie time zero and every
// pause is cut out. Lives on the writer's queue; no lock of its own.
class RecordingTimeline {
public:
    void start(const MediaTime& t);
    void pause(const MediaTime& t);
    void resume(const MediaTime& t);
    std::optional<MediaTime> map(const MediaTime& p) const;
    MediaTime elapsed(const MediaTime& now) const;

    bool isStarted() const { return m_origin.has_value(); }
    bool isPaused() const { return m_pauseStart.has_value(); }
    const std::optional<MediaTime>& origin() const { return m_origin; }
    const std::optional<MediaTime>& pauseStart() const { return m_pauseStart; }
    const MediaTime& removed() const { return m_removed; }

private:
    std::optional<MediaTime> m_origin;
    std::optional<MediaTime> m_pauseStart;
    MediaTime m_removed = MediaTime::zero();
};

}
