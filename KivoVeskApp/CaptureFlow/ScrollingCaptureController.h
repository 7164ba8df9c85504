#pragma once

#include "KivoVesk/Capture/CapturableWindow.h"
#include "KivoVesk/Capture/DisplayCapture.h"
#include "KivoVeskApp/CaptureFlow/ScrollingCaptureHud.h"
#include "KivoVeskApp/CaptureFlow/VeskFeatureTypes.h"

#include <QtCore/QRectF>
#include <QtGui/QImage>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace kivo {

class ScreenCapturing;
class ScreenRegionStream;
class ScrollingCaptureProcessor;
class ScrollingCaptureSession;
class SerialExecutor;
struct ScrollingFrameResult;

// One scrolling capture, main thread: the accent ring around the region, the
// HUD beside it, a live stream of the region from the capture engine, every
// frame stitched on a worker of its own, and one answer: the stitched image on
// Done (Return, the size limit), CaptureError::cancelled on Cancel (Escape, the
// HUD closed), CancelledError when the caller cancels, or the failure of the
// stream or the stitcher. The stream is opened, read and stopped on the worker,
// because the engine's calls block. Not reused: one controller per capture.
class ScrollingCaptureController {
public:
    struct Options {
        bool showWindows = true; // false: no border and no HUD (the controller is driven by done()/cancel())
        // The desktop's usable area of each display, AppKit global space; none:
        // the screens Qt knows.
        std::function<std::vector<QRectF>()> displayAreas;
        // Told that the stitcher reached its size limit; none: an alert.
        std::function<void()> showSizeLimitAlert;
    };

    explicit ScrollingCaptureController(std::shared_ptr<ScreenCapturing> capturer);
    ScrollingCaptureController(std::shared_ptr<ScreenCapturing> capturer, Options options);
    ~ScrollingCaptureController();
    ScrollingCaptureController(const ScrollingCaptureController&) = delete;
    ScrollingCaptureController& operator=(const ScrollingCaptureController&) = delete;

    // region in AppKit global points; first is the cut of the frozen still.
    // answer runs once, on the main thread (never inside this call).
    void capture(const DisplayCapture& display, const QRectF& region, QImage first, VeskAsync<QImage> answer);

    void done();
    void cancel();
    void cancelTask(); // the caller gave up: CancelledError

    const ScrollingCaptureState& state() const { return m_state; }
    ScrollingCaptureHud* hud() const { return m_hud; }
    ScrollingCaptureBorder* border() const { return m_border.get(); }
    bool hasAnswered() const;
    // Frames stitched so far (their outcome is in state()).
    int framesProcessed() const { return m_framesProcessed; }
    // The HUD's frame (Qt global coordinates), or none when no display had room
    // for it off the region. Set once the windows show, before the stream opens.
    const std::optional<QRect>& hudFrame() const { return m_hudFrame; }

private:
    struct Pull;
    static std::optional<QRectF> scrolledWindowFrame(
        const DisplayCapture& display, const QRectF& region, const std::vector<CapturableWindow>& windows);
    void showWindows(const DisplayCapture& display, const QRectF& region, const std::optional<QRectF>& scrolledWindow);
    void openStream(const DisplayCapture& display, const QRectF& region);
    void pump();
    void pulled(Pull pull);
    void applyResult(const ScrollingFrameResult& result);
    void stopStream();
    void cancelSampling();
    void endSamplingWhenIdle();
    void closeBorder();
    void closeHud();
    void failLater(std::exception_ptr error);

    std::shared_ptr<ScreenCapturing> m_capturer;
    Options m_options;
    std::unique_ptr<SerialExecutor> m_worker;
    std::shared_ptr<ScrollingCaptureProcessor> m_processor;
    std::shared_ptr<std::optional<ScreenRegionStream>> m_stream; // the worker's
    std::unique_ptr<ScrollingCaptureSession> m_session;
    ScrollingCaptureHud* m_hud = nullptr;
    std::unique_ptr<ScrollingCaptureBorder> m_border;
    std::optional<QRect> m_hudFrame;
    ScrollingCaptureState m_state;
    int m_framesProcessed = 0;
    bool m_inFlight = false;
    bool m_pumpAgain = false;
    bool m_samplingCancelled = false;
    bool m_samplingEnded = false;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

}
