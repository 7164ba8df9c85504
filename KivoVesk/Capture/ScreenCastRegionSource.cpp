#include "KivoVesk/Capture/ScreenCastRegionSource.h"

#include "KivoVesk/Capture/PipeWireFrameStream.h"
#include "KivoVesk/Capture/ScreenCastSession.h"

namespace kivo {

ScreenCastRegionSource::ScreenCastRegionSource(
    std::unique_ptr<ScreenCastSession> session, std::shared_ptr<PipeWireFrameStream> stream, QSize pixelSize)
    : m_session(std::move(session))
    , m_stream(std::move(stream))
    , m_pixelSize(pixelSize)
{
}

ScreenCastRegionSource::~ScreenCastRegionSource()
{
    m_stream.reset();
    m_session.reset();
}

QImage ScreenCastRegionSource::captureFrame()
{
    QImage frame = m_stream->latestFrame();
    if (frame.size() == m_pixelSize || m_pixelSize.isEmpty())
        return frame;
    // The screen shows the same picture for many frames: it is scaled once.
    if (m_scaled.isNull() || m_scaledFrom != frame.cacheKey()) {
        m_scaled = frame.scaled(m_pixelSize, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        m_scaledFrom = frame.cacheKey();
    }
    return m_scaled;
}

}
