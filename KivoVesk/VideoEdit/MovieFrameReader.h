#pragma once

#include "KivoVesk/Recording/AudioSampleBuffer.h"

#include <QtGui/QImage>

#include <filesystem>
#include <memory>
#include <optional>

namespace kivo {

// Decodes one stream of a movie file from a chosen time: pictures as RGB32
// images, sound as 48 kHz stereo float, each with its time in seconds.
class MovieFrameReader {
public:
    enum class Kind { video, audio };

    struct VideoFrame {
        QImage image;
        double time = 0;
    };

    // Throws VideoEditError::noVideoTrack (video) or MediaFileError.
    MovieFrameReader(const std::filesystem::path& file, Kind kind);
    ~MovieFrameReader();
    MovieFrameReader(const MovieFrameReader&) = delete;
    MovieFrameReader& operator=(const MovieFrameReader&) = delete;

    bool hasStream() const;
    void seek(double seconds);
    std::optional<VideoFrame> nextVideo();
    std::optional<AudioSampleBuffer> nextAudio(); // presentationTime in seconds at 48 kHz

private:
    struct State;
    std::unique_ptr<State> m_state;
};

}
