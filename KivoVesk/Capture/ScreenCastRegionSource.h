#pragma once

#include "KivoVesk/Capture/CaptureService.h"

#include <QtCore/QRect>
#include <QtCore/QSize>

#include <chrono>
#include <cstddef>
#include <memory>

namespace kivo {

class PipeWireFrameStream;
class ScreenCastSession;

// A region of a shared screen, or a shared window, as the recorder and the
// scrolling capture take it: the newest frame of the share's PipeWire stream,
// cut to the region by the stream and brought to the pixel size asked for.
// A screen's region is scaled to it; a window, which may change its size
// while it is recorded, is scaled into it whole, its proportions kept, on
// black. The share ends with it (the stream first, then the portal's session).
class ScreenCastRegionSource final : public RegionImageSource {
public:
    enum class Fit { stretch, letterbox };

    ScreenCastRegionSource(std::unique_ptr<ScreenCastSession> session, std::shared_ptr<PipeWireFrameStream> stream, QSize pixelSize,
        Fit fit = Fit::stretch);
    ~ScreenCastRegionSource() override;

    // Throws CaptureServiceError once the share ended (the user stopped it).
    QImage captureFrame() override;
    // A shared screen shows the app's own windows where they lie; a shared
    // window shows that window alone, and is not waited for.
    void awaitPictureAfter(std::chrono::steady_clock::time_point moment, std::chrono::milliseconds limit) override;
    bool takesInOwnWindows() const override { return m_fit == Fit::stretch; }
    // When the newest picture counts as one composed after a change: GNOME's
    // first picture after the app hid a window still shows it, the next one
    // no longer (a few hundredths of a second later, or 0.4 s on a busy
    // machine). So the second picture after it, or, should no second come,
    // the first once nothing newer has come for half a second.
    static constexpr std::size_t picturesAfterChange = 2;
    static constexpr std::chrono::milliseconds settledAfter { 500 };

    const std::shared_ptr<PipeWireFrameStream>& stream() const { return m_stream; }

    // Where a picture of `content` pixels lies in a frame of `frame` pixels
    // when scaled into it whole, its proportions kept, centred.
    static QRect letterboxPlace(QSize content, QSize frame);
    // The part of a picture of `content` pixels (its own pixels, which may
    // reach past its edges) that a frame of `frame` pixels shows when the
    // picture was letterboxed into it.
    static QRect letterboxShownArea(QSize content, QSize frame);

private:
    std::unique_ptr<ScreenCastSession> m_session;
    std::shared_ptr<PipeWireFrameStream> m_stream;
    QSize m_pixelSize;
    Fit m_fit;
    qint64 m_scaledFrom = 0; // the cache key of the frame m_scaled was made from
    QImage m_scaled;
};

}
