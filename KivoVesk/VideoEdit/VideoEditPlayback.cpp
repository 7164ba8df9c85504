#include "KivoVesk/VideoEdit/VideoEditPlayback.h"

namespace kivo {

namespace {

// Reading on is cheaper than a seek for jumps up to this far.
constexpr double playbackReadAhead = 1.0;

}

VideoEditPlayback::VideoEditPlayback(const std::filesystem::path& source, std::optional<VideoPlaybackComposition> composition)
    : m_reader(source, MovieFrameReader::Kind::video)
    , m_composition(std::move(composition))
{
    seek(0);
}

void VideoEditPlayback::seek(double seconds)
{
    m_reader.seek(seconds);
    m_current.reset();
    m_next = m_reader.nextVideo();
}

QImage VideoEditPlayback::frameAt(const MediaTime& time)
{
    const double t = time.isNumeric() ? std::max(0.0, time.seconds()) : 0;
    const double shown = m_current ? m_current->time : m_next ? m_next->time : 0;
    if (t < shown - 1e-6 || t > shown + playbackReadAhead)
        seek(t);
    // A picture is shown from its own time until the next one's (a hair early for rounding).
    while (m_next && m_next->time <= t + 1e-6) {
        m_current = std::move(m_next);
        m_next = m_reader.nextVideo();
    }
    QImage picture = m_current ? m_current->image : QImage();
    if (!m_composition) {
        if (picture.isNull())
            throw VideoFrameError(VideoFrameError::noFrame);
        return picture;
    }
    return m_composition->frame(picture, time);
}

}
