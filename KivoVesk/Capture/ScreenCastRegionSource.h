#pragma once

#include "KivoVesk/Capture/CaptureService.h"

#include <QtCore/QSize>

#include <memory>

namespace kivo {

class PipeWireFrameStream;
class ScreenCastSession;

// A region of a shared screen as the recorder and the scrolling capture take
// it: the newest frame of the share's PipeWire stream, cut to the region by
// the stream and scaled to the pixel size asked for. The share ends with it
// (the stream first, then the portal's session).
class ScreenCastRegionSource final : public RegionImageSource {
public:
    ScreenCastRegionSource(std::unique_ptr<ScreenCastSession> session, std::shared_ptr<PipeWireFrameStream> stream, QSize pixelSize);
    ~ScreenCastRegionSource() override;

    // Throws CaptureServiceError once the share ended (the user stopped it).
    QImage captureFrame() override;

    const std::shared_ptr<PipeWireFrameStream>& stream() const { return m_stream; }

private:
    std::unique_ptr<ScreenCastSession> m_session;
    std::shared_ptr<PipeWireFrameStream> m_stream;
    QSize m_pixelSize;
    qint64 m_scaledFrom = 0; // the cache key of the frame m_scaled was made from
    QImage m_scaled;
};

}
