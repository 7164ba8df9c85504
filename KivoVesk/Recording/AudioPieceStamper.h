#pragma once

#include "KivoVesk/Recording/MediaTime.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace kivo {

// Stamps the pieces an audio input reads with the host time of their first
// frame. The first piece is placed by the clock at its arrival; every later one
// follows on by its sample count, so the input's sound stays whole whatever the
// pace of delivery. The server's latency figure plays no part: for a sink's
// monitor it counts the sink's buffered playback, which stands at the sink's
// whole buffer (hundreds of milliseconds) before the sink settles and then
// drains, so stamps taken from it fell up to 0.7 s early and, followed piece by
// piece, cut the sound into 50 ms scraps. Only a real pause in delivery moves the
// count on: when a piece arrives more than `stallLimit` after the earliest moment
// the count allows, the input was silent (a suspended device) and the gap stays
// silent on the timeline.
class AudioPieceStamper {
public:
    explicit AudioPieceStamper(int sampleRate, MediaTime stallLimit = MediaTime(1, 5));

    // readAt: when the read of this piece returned; frames: the piece's length.
    MediaTime stamp(const MediaTime& readAt, std::int64_t frames);

    // The pieces read at once when an input starts are its backlog: they end
    // when the first read that had to wait began. All of them at once: stamps
    // counted back from that read's arrival.
    std::vector<MediaTime> stampBacklog(const MediaTime& readAt, const std::vector<std::int64_t>& frames);

private:
    int m_rate;
    MediaTime m_stallLimit;
    std::optional<MediaTime> m_origin; // host time of the counted frame 0
    std::optional<MediaTime> m_earliestStart; // earliest arrival seen, less the frames before it
    std::int64_t m_frames = 0;
};

}
