#pragma once

#include "KivoVesk/Recording/MediaTime.h"

#include <cstdint>
#include <optional>

namespace kivo {

// Stamps the pieces an audio input reads with the host time of their first
// frame, by the input's own clock: its sample count. Only the place of frame 0
// on the host clock comes from the reads' arrival times, and every arrival is
// at best a late view of it (a read returns after its sound was taken): the
// earliest implied start seen is the best estimate. The server's latency
// figure plays no part (for a sink's monitor it counts the sink's buffered
// playback, hundreds of milliseconds before the sink settles).
//
// A read that comes more than `stallLimit` later than the count allows is
// either a reader that got no time (a busy machine: the server kept the sound,
// and the reads that follow drain it at once) or an input that really went
// quiet (a suspended device: nothing was kept, and the reads that follow come
// at the sound's own pace). Stamping such a read by its arrival cut a silent
// hole into the sound and pushed everything after it late, so that a movie's
// sound ran past its pictures. Instead the pieces from that read on are held
// until the reads settle back into the sound's pace (or come back on time):
// only what the delay left after the backlog drained is a gap. The start is
// settled the same way (the server hands over older sound at once when a
// stream opens).
class AudioPieceStamper {
public:
    explicit AudioPieceStamper(int sampleRate, MediaTime stallLimit = MediaTime(1, 5));

    // readAt: when the read of the next piece returned; frames: its length.
    // How many of the held pieces, oldest first, may go now; each one's stamp
    // comes from stampOfNext in that order.
    int add(const MediaTime& readAt, std::int64_t frames);
    // The input ends: every held piece may go, placed by what was seen so far.
    int releaseAll();
    // The stamp of the oldest piece not yet stamped (call once per released piece).
    MediaTime stampOfNext(std::int64_t frames);

private:
    void settle();

    int m_rate;
    MediaTime m_stallLimit;
    std::optional<MediaTime> m_origin; // host time of the counted frame 0
    std::optional<MediaTime> m_earliestStart; // earliest implied start of frame 0 once settled
    std::int64_t m_frames = 0; // counted frames, held ones too
    std::int64_t m_stampedFrames = 0;
    int m_held = 0;
    // While pieces are held: the least implied start since holding began, and
    // when (and how many reads ago) it last fell by more than jitter, and to what.
    MediaTime m_heldEarliest;
    MediaTime m_fellAt;
    MediaTime m_fallenTo;
    int m_readsSinceFall = 0;
};

}
