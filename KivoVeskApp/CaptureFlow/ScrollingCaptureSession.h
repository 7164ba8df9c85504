#pragma once

#include "KivoVeskApp/CaptureFlow/VeskFeatureTypes.h"

#include <QtCore/QRectF>
#include <QtGui/QImage>

#include <exception>
#include <functional>
#include <optional>
#include <vector>

namespace kivo {

// How one scrolling capture ends. Done, Cancel, Escape, the HUD window closing,
// the calling task's cancellation, a stream or stitching failure, the stream
// running dry and the size limit can come in any order and any number of times;
// the capture ends exactly once: the border closes at the first request, the
// stream is stopped, and the caller is answered only after the stream has
// stopped and the sampling has ended (so a frame being stitched when Done is
// pressed still counts). Done may be overtaken by a failure while it is still
// finishing; nothing else changes the first request.
class ScrollingCaptureSession {
public:
    struct Effects {
        std::function<void()> closeBorder;
        std::function<void()> closeHud;
        std::function<void()> stopStream; // asynchronous: streamStopped() follows
        std::function<void()> cancelSampling; // the sampling ends soon after: samplingEnded() follows
    };

    ScrollingCaptureSession(QImage first, Effects effects, VeskAsync<QImage> answer);

    // The newest stitched image (the first image until a frame is stitched).
    void stitched(QImage image);
    const QImage& latest() const { return m_latest; }

    void done();
    void fail(std::exception_ptr error);
    void cancel(); // Cancel, Escape, the HUD window closed
    void streamStopped();
    void samplingEnded();

    bool isFinishing() const { return m_request.has_value(); }
    bool hasAnswered() const { return m_answered; }

private:
    struct Request {
        bool done = false;
        std::exception_ptr error;
    };
    void request(Request request);
    void complete();

    QImage m_latest;
    Effects m_effects;
    VeskAsync<QImage> m_answer;
    std::optional<Request> m_request;
    bool m_streamStopped = false;
    bool m_samplingEnded = false;
    bool m_hudClosed = false;
    bool m_answered = false;
};

// Where the scrolling capture's HUD goes, all in AppKit space (y up): beside
// the window being scrolled when it is known and there is room on its display,
// else on another display that the window does not touch, else beside the
// region (above it, to its right or left, below it last); never over the
// region, where it would be captured and stitched into the image. A HUD over
// the scrolled window feeds the region rows that scroll out from under it
// before the window has drawn them. None when no display has room for even
// the narrow HUD (the caller then shows only the border and takes Return and
// Escape through it).
// `sizes` are the HUD's wide size, tried first, and its narrow one.
struct ScrollingHudSizes {
    QSizeF wide { 300, 236 };
    QSizeF narrow { 208, 300 };
};
std::optional<QRectF> scrollingHudFrame(const QRectF& region, const std::vector<QRectF>& displayAreas,
    const ScrollingHudSizes& sizes = {}, const std::optional<QRectF>& scrolledWindow = std::nullopt);
}
