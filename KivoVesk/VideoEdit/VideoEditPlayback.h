#pragma once

#include "KivoVesk/VideoEdit/MovieFrameReader.h"
#include "KivoVesk/VideoEdit/VideoPlaybackComposition.h"

#include <filesystem>
#include <optional>

namespace kivo {

// Plays a source movie for the review window, one picture per call: the frame
// showing at a source time (the latest at or before it), drawn through the
// playback composition when there is one. Reads on from the last call, and seeks
// only when the time goes back or jumps ahead. One thread at a time.
class VideoEditPlayback {
public:
    // Throws VideoEditError::noVideoTrack, MediaFileError.
    VideoEditPlayback(const std::filesystem::path& source, std::optional<VideoPlaybackComposition> composition);

    // Throws VideoFrameError (no picture at all, or the edit cannot be drawn).
    QImage frameAt(const MediaTime& time);

    const std::optional<VideoPlaybackComposition>& composition() const { return m_composition; }

private:
    void seek(double seconds);

    MovieFrameReader m_reader;
    std::optional<VideoPlaybackComposition> m_composition;
    std::optional<MovieFrameReader::VideoFrame> m_current;
    std::optional<MovieFrameReader::VideoFrame> m_next;
};

}
