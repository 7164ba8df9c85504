// The review model's playback: playing only through the kept ranges of the
// edit list, jumping over removed parts and stopping at the end of the last
// kept range. The model asks the player through onSeek and onPlaybackChange;
// the window reports the player's time and state back.
#include "KivoVeskApp/Review/RecordingReviewModel.h"

namespace kivo {

void RecordingReviewModel::setPlayhead(const MediaTime& time)
{
    // Exact comparison: a report at another timescale of the same instant
    // changes nothing.
    if (m_playhead == time && m_playhead.kind == time.kind)
        return;
    m_playhead = time;
    notify(&RecordingReviewModel::playheadChanged);
}

void RecordingReviewModel::setIsPlaying(bool playing)
{
    setObserved(m_isPlaying, playing, &RecordingReviewModel::isPlayingChanged);
}

void RecordingReviewModel::setPlaybackEnded(bool ended)
{
    setObserved(m_playbackEnded, ended, &RecordingReviewModel::playbackEndedChanged);
}

// Before starting, moves the playhead to a time that the edits keep. With 0–4 s and 6–10 s kept
// and the playhead at 5 s, a next kept time of 6 s is sought first; with nothing kept ahead,
// playback wraps to the first range.
void RecordingReviewModel::togglePlayback()
{
    if (m_isExporting || !m_history)
        return;
    if (!m_isPlaying) {
        const std::vector<MediaTimeRange> kept = m_history->current().keptRanges();
        // seek clears the ended flag and moves m_playhead, which the lookup below then reads.
        if (m_playbackEnded && !kept.empty())
            seek(kept.front().start);
        std::optional<MediaTime> target = m_history->current().nextKeptTime(m_playhead);
        if (!target && !kept.empty())
            target = kept.front().start;
        if (target && !(*target == m_playhead))
            seek(*target);
    }
    m_isPlaying = !m_isPlaying;
    notify(&RecordingReviewModel::isPlayingChanged);
    if (onPlaybackChange)
        onPlaybackChange(m_isPlaying);
}

// The player is told even if the flag was already false, so the two cannot stay apart.
void RecordingReviewModel::pause()
{
    setIsPlaying(false);
    if (onPlaybackChange)
        onPlaybackChange(false);
}

// Clamps the time through the edit list before storing it, so the playhead and the player get the
// same value.
void RecordingReviewModel::seek(const MediaTime& time)
{
    if (m_isExporting || !m_history)
        return;
    setPlaybackEnded(false);
    setPlayhead(m_history->current().clampedSourceTime(time));
    if (onSeek)
        onSeek(m_playhead);
}

void RecordingReviewModel::stepFrame(std::int32_t count)
{
    if (!m_history)
        return;
    pause();
    // The step stays in the frame's own timescale, so it is exact: a count of -2 at 1001/30000
    // moves by -2002/30000.
    const MediaTime frame = m_history->current().source().frameDuration;
    seek(m_playhead + MediaTime(frame.value * count, frame.timescale));
}

void RecordingReviewModel::parkAtEnd(const MediaTimeRange& last)
{
    const VideoEditList& list = m_history->current();
    // One frame before the end, so a picture remains visible: a last range of 6–10 s at 25 frames
    // a second parks at 9.96 s. A range shorter than a frame parks at its start.
    const MediaTime lastFrame = maxTime(last.start, list.clampedSourceTime(last.end() - list.source().frameDuration));
    pause();
    seek(lastFrame);
    // Must follow seek, which clears this flag. It makes the next togglePlayback start from the
    // beginning.
    setPlaybackEnded(true);
}

// Records every report, but skips removed parts only while playing. With 0–4 s and 6–10 s kept, a
// report inside the gap seeks to 6 s, and one at 10 s or later parks.
void RecordingReviewModel::playerTimeDidChange(const MediaTime& time)
{
    setPlayhead(time);
    if (!m_isPlaying || !m_history)
        return;
    const VideoEditList& list = m_history->current();
    const std::vector<MediaTimeRange> kept = list.keptRanges();
    if (kept.empty())
        return;
    const MediaTimeRange last = kept.back();
    if (time >= last.end()) {
        parkAtEnd(last);
        return;
    }
    if (list.outputTime(time))
        return;
    const std::optional<MediaTime> next = list.nextKeptTime(time);
    if (next && *next < last.end()) {
        seek(*next);
        return;
    }
    parkAtEnd(last);
}

void RecordingReviewModel::playerPlaybackDidChange(bool playing)
{
    if (m_closed)
        return;
    // Only the flag changes; calling onPlaybackChange here would send the player's own report back
    // to it.
    setIsPlaying(playing);
}

}
