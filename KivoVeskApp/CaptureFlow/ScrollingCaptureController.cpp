/*
 * Passes the capture back and forth between the main thread and one serial worker. capture()
 * builds the session, places the border and the HUD and has the worker open the stream. A wake
 * from the stream posts pump(), which has the worker read and stitch one frame, and pulled() takes
 * the result and decides whether to read on. The session closes the windows and stops the stream
 * through the effects it was given, and is told when the stream has stopped and the sampling has
 * ended. Results coming back to the main thread check a weak m_alive first.
 */
#include "KivoVeskApp/CaptureFlow/ScrollingCaptureController.h"

#include "KivoVesk/Capture/CaptureError.h"
#include "KivoVesk/Capture/ScreenCaptureRegion.h"
#include "KivoVesk/Capture/ScreenRegionStreaming.h"
#include "KivoVeskApp/CaptureFlow/ScrollingCaptureProcessor.h"
#include "KivoVeskApp/CaptureFlow/ScrollingCaptureSession.h"
#include "KivoVeskApp/Editor/AlertSentenceDirection.h"
#include "Platform/CancelledError.h"
#include "Platform/Localization.h"
#include "Platform/MainThread.h"
#include "Platform/SerialExecutor.h"

#include <QtGui/QGuiApplication>
#include <QtGui/QScreen>
#include <QtWidgets/QMessageBox>

namespace kivo {

// What one read of the stream brought: nothing yet, the end, a processed frame,
// or a failure.
struct ScrollingCaptureController::Pull {
    enum class Kind { nothing, ended, frame, failed } kind = Kind::nothing;
    // Goes with Kind::frame, as error goes with Kind::failed; pulled() reads it without a check.
    std::optional<ScrollingFrameResult> result;
    std::exception_ptr error;
};

namespace {

std::vector<QRectF> qtDisplayAreas(const ScreenSpace& space)
{
    std::vector<QRectF> areas;
    for (const QScreen* screen : QGuiApplication::screens())
        areas.push_back(space.appKitRect(QRectF(screen->availableGeometry())));
    return areas;
}

void showSizeLimitAlertDefault()
{
    auto* alert = new QMessageBox(QMessageBox::NoIcon,
        QString::fromStdString(localized("KivoVeskApp", "Scrolling capture reached its size limit.")),
        QString::fromStdString(localized("KivoVeskApp", "Scrolling capture reached its size limit.")),
        QMessageBox::Ok);
    alert->setInformativeText(QString::fromStdString(
        localized("KivoVeskApp", "The captured image will open in the editor. Start another capture to continue.")));
    holdSentenceDirection(*alert);
    alert->setWindowModality(Qt::ApplicationModal);
    alert->setAttribute(Qt::WA_DeleteOnClose);
    alert->open();
}

}

ScrollingCaptureController::ScrollingCaptureController(std::shared_ptr<ScreenCapturing> capturer)
    : ScrollingCaptureController(std::move(capturer), Options())
{
}

ScrollingCaptureController::ScrollingCaptureController(std::shared_ptr<ScreenCapturing> capturer, Options options)
    : m_capturer(std::move(capturer))
    , m_options(std::move(options))
    , m_worker(std::make_unique<SerialExecutor>("scrolling"))
    , m_stream(std::make_shared<std::optional<ScreenRegionStream>>())
{
}

ScrollingCaptureController::~ScrollingCaptureController()
{
    // First of all: results already posted to the main thread then find m_alive expired and return
    // before touching this.
    m_alive.reset();
    auto stream = m_stream;
    m_worker->post([stream] {
        if (*stream)
            (*stream)->stop();
        stream->reset();
    });
    m_worker.reset(); // finishes the queued jobs: the producer has ended
    delete m_hud;
}

bool ScrollingCaptureController::hasAnswered() const
{
    return m_session && m_session->hasAnswered();
}

void ScrollingCaptureController::capture(const DisplayCapture& display, const QRectF& region, QImage first,
    VeskAsync<QImage> answer)
{
    MainThread::assertCurrent();
    ScrollingCaptureSession::Effects effects;
    effects.closeBorder = [this] { closeBorder(); };
    effects.closeHud = [this] { closeHud(); };
    effects.stopStream = [this] { stopStream(); };
    effects.cancelSampling = [this] { cancelSampling(); };
    m_state.height = first.height();
    m_state.preview = first;
    m_session = std::make_unique<ScrollingCaptureSession>(first, std::move(effects), std::move(answer));
    std::optional<ScreenCaptureRegion> pixels;
    try {
        pixels = ScreenCaptureRegion(display, region);
    } catch (...) {
        // Nothing is shown for a region without pixels.
        m_samplingEnded = true;
        // m_samplingEnded is set by now, so pump() and endSamplingWhenIdle() do nothing and
        // failLater() does the reporting.
        return failLater(std::current_exception());
    }
    m_processor = std::make_shared<ScrollingCaptureProcessor>(display.space.scale);
    if (!m_options.showWindows)
        return openStream(display, region);
    // The HUD goes off the window being scrolled: the engine lists the
    // windows (off the main thread), then the windows show and the stream opens.
    std::weak_ptr<bool> alive = m_alive;
    auto capturer = m_capturer;
    const QRectF appKitRegion = pixels->appKitRect;
    m_worker->run<std::vector<CapturableWindow>>(
        [capturer] {
            // The list serves the HUD's placement alone: when listing fails, the empty list means
            // no known window and the capture goes on.
            try {
                return capturer->windows();
            } catch (...) {
                return std::vector<CapturableWindow>();
            }
        },
        [this, alive, display, region, appKitRegion](std::vector<CapturableWindow> windows) {
            // Done or Cancel may have come while the windows were listed; then neither the windows
            // nor the stream may open.
            if (alive.expired() || m_session->isFinishing())
                return;
            showWindows(display, appKitRegion, scrolledWindowFrame(display, appKitRegion, windows));
            openStream(display, region);
        });
}

std::optional<QRectF> ScrollingCaptureController::scrolledWindowFrame(
    const DisplayCapture& display, const QRectF& region, const std::vector<CapturableWindow>& windows)
{
    // The front-most window under the region's centre (the list is front-most first).
    for (const CapturableWindow& window : windows) {
        const QRectF frame = display.space.appKitRect(window.frame);
        if (frame.contains(region.center()))
            return frame;
    }
    return std::nullopt;
}

void ScrollingCaptureController::showWindows(
    const DisplayCapture& display, const QRectF& region, const std::optional<QRectF>& scrolledWindow)
{
    // Rounded outwards to whole pixels, so the ring stays off the region: 10.4 to 20.6 becomes 10
    // to 21.
    const QRect qtRegion = display.space.cgRect(region).toAlignedRect();
    m_border = std::make_unique<ScrollingCaptureBorder>(qtRegion);
    m_border->show();
    auto areas = m_options.displayAreas ? m_options.displayAreas() : qtDisplayAreas(display.space);
    std::weak_ptr<bool> alive = m_alive;
    // The HUD can outlive the controller, as closeHud() leaves its deletion to the event loop, so
    // its callbacks check m_alive.
    m_hud = new ScrollingCaptureHud(
        [this, alive] {
            if (!alive.expired())
                done();
        },
        [this, alive] {
            if (!alive.expired())
                cancel();
        });
    // Before the sizes are measured: fittedSize() lays out the height label with the text it holds
    // now.
    m_hud->setState(m_state);
    // The panel hugs its content: each size's height is what the HUD needs at that width.
    const ScrollingHudSizes sizes { m_hud->fittedSize(QSize(300, 236)), m_hud->fittedSize(QSize(208, 300)) };
    if (const auto frame = scrollingHudFrame(region, areas, sizes, scrolledWindow)) {
        m_hudFrame = display.space.cgRect(*frame).toAlignedRect();
        // The widths offered are 300 and 208: 300 keeps the full preview, 208 narrows it. The
        // limit matches scrollingHudCompactWidth in the HUD.
        m_hud->setCompact(m_hudFrame->width() < 300);
        m_hud->setGeometry(*m_hudFrame);
        m_hud->show();
        m_hud->raise();
        m_hud->activateWindow();
    } else {
        // No room beside the region on any display: the HUD stays hidden (over
        // the region it would be stitched in); Return and Escape still reach it.
        m_hud->setGeometry(QRect(-10000, -10000, 300, 236));
        m_hud->show();
        m_hud->grabKeyboard();
    }
}

void ScrollingCaptureController::openStream(const DisplayCapture& display, const QRectF& region)
{
    auto* streaming = dynamic_cast<ScreenRegionStreaming*>(m_capturer.get());
    if (!streaming) {
        m_samplingEnded = true;
        return failLater(std::make_exception_ptr(CaptureError::noContent()));
    }
    // Opening counts as a read in flight: a wake that comes early is noted in m_pumpAgain, and the
    // sampling cannot be reported as ended yet.
    m_inFlight = true;
    std::weak_ptr<bool> alive = m_alive;
    // Keeps the object behind the raw streaming pointer alive for the worker job.
    auto capturer = m_capturer;
    auto stream = m_stream;
    // Does no work where the stream calls it, but posts to the main thread, where m_alive can be
    // checked without racing the destructor.
    auto wake = [this, alive] {
        MainThread::post([this, alive] {
            if (!alive.expired())
                pump();
        });
    };
    m_worker->run<std::exception_ptr>(
        [streaming, capturer, stream, display, region, wake]() -> std::exception_ptr {
            try {
                stream->emplace(streaming->regionStream(display, ScreenCaptureRegion(display, region)));
                (*stream)->frames().setAvailabilityHandler(wake);
            } catch (...) {
                return std::current_exception();
            }
            return nullptr;
        },
        [this, alive](std::exception_ptr error) {
            if (alive.expired())
                return;
            m_inFlight = false;
            if (error)
                return m_session->fail(error);
            // Done or Cancel during the opening left the end unreported, as m_inFlight was set. If
            // neither came, pump() fetches frames that arrived before now.
            endSamplingWhenIdle();
            pump();
        });
}

// One read is in flight at a time. Suppose the worker finds the queue empty and a frame arrives
// before pulled() runs: its wake finds m_inFlight set and sets m_pumpAgain, and pulled() reads
// once more. Without the flag that frame would wait for the next wake.
void ScrollingCaptureController::pump()
{
    if (!m_session || m_session->isFinishing() || m_samplingEnded)
        return;
    if (m_inFlight) {
        m_pumpAgain = true;
        return;
    }
    m_inFlight = true;
    m_pumpAgain = false;
    std::weak_ptr<bool> alive = m_alive;
    auto stream = m_stream;
    auto processor = m_processor;
    m_worker->run<Pull>(
        [stream, processor]() {
            Pull pull;
            try {
                // stopStream()'s job may have run first and emptied the holder; the result then
                // stays Kind::nothing.
                if (!*stream)
                    return pull;
                auto frame = (*stream)->frames().tryNext();
                if (!frame) {
                    // Asked after an empty read, so frames still queued are stitched before the
                    // end is reported.
                    if ((*stream)->frames().isFinished())
                        pull.kind = Pull::Kind::ended;
                    return pull;
                }
                pull.result = processor->process(*frame);
                pull.kind = Pull::Kind::frame;
            } catch (...) {
                pull.kind = Pull::Kind::failed;
                pull.error = std::current_exception();
            }
            return pull;
        },
        [this, alive](Pull pull) {
            if (!alive.expired())
                pulled(std::move(pull));
        });
}

void ScrollingCaptureController::pulled(Pull pull)
{
    // Cleared first, because pump() and endSamplingWhenIdle() both return while it is set.
    m_inFlight = false;
    if (m_samplingCancelled || m_session->hasAnswered())
        return endSamplingWhenIdle();
    switch (pull.kind) {
    case Pull::Kind::failed:
        m_session->fail(pull.error);
        return endSamplingWhenIdle();
    case Pull::Kind::ended:
        // Once the session is finishing, the end is expected; before that, a stream that ends by
        // itself is a failure.
        if (!m_session->isFinishing())
            m_session->fail(std::make_exception_ptr(CaptureError::noContent()));
        return endSamplingWhenIdle();
    case Pull::Kind::frame:
        // A frame already being stitched when Done came still counts.
        applyResult(*pull.result);
        break;
    case Pull::Kind::nothing:
        break;
    }
    if (m_session->isFinishing())
        return endSamplingWhenIdle();
    // After a frame the queue may hold more, so it reads on until a read comes back empty; then
    // the next wake starts it again.
    if (pull.kind == Pull::Kind::frame || m_pumpAgain)
        pump();
}

void ScrollingCaptureController::applyResult(const ScrollingFrameResult& result)
{
    ++m_framesProcessed;
    m_state.isLost = result.isLost;
    // Without a new image the height and the preview keep their last values, and just the hint can
    // change.
    if (result.image) {
        m_session->stitched(*result.image);
        m_state.height = result.height;
        m_state.preview = result.preview.value_or(QImage());
    }
    if (m_hud)
        m_hud->setState(m_state);
    // Done may have come while this frame was stitched: then the capture ends as usual, with no
    // alert. closeHud() does nothing if the HUD is closed already.
    if (result.update == ScrollStitcher::Update::limitReached && !m_session->isFinishing()) {
        m_session->done();
        closeHud();
        if (m_options.showSizeLimitAlert)
            m_options.showSizeLimitAlert();
        else
            showSizeLimitAlertDefault();
    }
}

void ScrollingCaptureController::done()
{
    if (m_session)
        m_session->done();
}

void ScrollingCaptureController::cancel()
{
    if (m_session)
        m_session->cancel();
}

void ScrollingCaptureController::cancelTask()
{
    if (m_session)
        m_session->fail(std::make_exception_ptr(CancelledError()));
}

// The worker job reports the stream's end, the posted call the sampling's. It is posted because
// the session runs this effect from its own code; with a read in flight it does nothing, and
// pulled() makes the report later.
void ScrollingCaptureController::stopStream()
{
    std::weak_ptr<bool> alive = m_alive;
    auto stream = m_stream;
    // After any frame being read: the worker runs one job at a time.
    m_worker->run<bool>(
        [stream] {
            if (*stream)
                (*stream)->stop();
            stream->reset();
            return true;
        },
        [this, alive](bool) {
            if (!alive.expired())
                m_session->streamStopped();
        });
    MainThread::post([this, alive] {
        if (!alive.expired())
            endSamplingWhenIdle();
    });
}

void ScrollingCaptureController::cancelSampling()
{
    m_samplingCancelled = true;
}

// Called from several places: m_samplingEnded lets one report through, and a read in flight defers
// it to pulled() or to the opening's callback.
void ScrollingCaptureController::endSamplingWhenIdle()
{
    if (m_inFlight || m_samplingEnded || !m_session || !m_session->isFinishing())
        return;
    m_samplingEnded = true;
    m_session->samplingEnded();
}

void ScrollingCaptureController::closeBorder()
{
    m_border.reset();
}

void ScrollingCaptureController::closeHud()
{
    if (m_hud) {
        m_hud->releaseKeyboard();
        m_hud->hide();
        // Not deleted directly, because the HUD's own click or key handler may be what led here.
        m_hud->deleteLater();
        m_hud = nullptr;
    }
}

// Posted so that the answer does not run inside capture(). No stream was opened, so no read will
// bring the end of the sampling; it is reported here.
void ScrollingCaptureController::failLater(std::exception_ptr error)
{
    std::weak_ptr<bool> alive = m_alive;
    MainThread::post([this, alive, error] {
        if (alive.expired())
            return;
        m_session->fail(error);
        m_session->streamStopped();
        m_session->samplingEnded();
    });
}

}
