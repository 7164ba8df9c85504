/*
 * Runs one capture overlay at a time, with a view for each display. present() shows the views and
 * starts tryGrab(), which retries until the input is held. Readiness is announced once the grab is
 * held and every view has drawn its first frame. cancel(), a lost window and a failed grab all end
 * in finish(), which releases the input, retires the views and calls the stored callback last.
 * Retired views wait in m_spare for the next presentation until a timer frees them; prepare() can
 * fill that store ahead of time.
 */
#include "KivoVeskApp/CaptureFlow/CaptureOverlayController.h"

#include "KivoVesk/Capture/CaptureError.h"
#include "KivoVeskApp/CaptureFlow/CaptureFlowLog.h"
#include "KivoVeskApp/CaptureFlow/CaptureOverlayView.h"
#include "KivoVeskApp/CaptureFlow/OverlayGrabError.h"
#include "KivoVeskApp/CaptureFlow/X11OverlayInput.h"
#include "KivoVeskApp/CaptureFlow/X11OverlayWindowWatch.h"

#include <QtCore/QPointer>
#include <QtCore/QTimer>
#include <QtGui/QCursor>
#include <QtGui/QGuiApplication>

#include <algorithm>
#include <utility>

namespace kivo {

namespace {

bool overlayAppIsActive()
{
    return qGuiApp && QGuiApplication::applicationState() == Qt::ApplicationActive;
}

}

CaptureOverlayController::CaptureOverlayController(QObject* parent)
    : QObject(parent)
    , m_grab(&X11OverlayInput::grab)
    , m_release(&X11OverlayInput::release)
    , m_windowWatch(std::make_unique<X11OverlayWindowWatch>(
          [this](std::uint32_t window, bool destroyed) { windowLost(window, destroyed); }))
{
}

// A presentation still open gets its callback, with the cancelled error, before the controller
// goes away.
CaptureOverlayController::~CaptureOverlayController()
{
    cancel();
}

void CaptureOverlayController::setInputGrab(InputGrab grab, InputRelease release)
{
    m_grab = std::move(grab);
    m_release = std::move(release);
}

QPointF CaptureOverlayController::pointerLocation() const
{
    return m_pointer ? m_pointer() : QPointF(QCursor::pos());
}

void CaptureOverlayController::present(std::vector<DisplayCapture> displays, std::vector<CapturableWindow> windows,
    CaptureMode mode, bool recording, VeskAsync<VeskOverlayOutcome> done)
{
    // Ends an earlier presentation first, which reports it as cancelled and returns its views to
    // the spares. That may start the expiry timer, so the timer is stopped only afterwards.
    cancel();
    m_spareExpiry.cancel();
    if (displays.empty()) {
        done(std::nullopt, std::make_exception_ptr(CaptureError::noContent()));
        return;
    }
    captureFlowLog().info("Overlay requested mode=" + CaptureModes::rawValue(mode) + " recording=" + (recording ? "1" : "0")
        + " displays=" + std::to_string(displays.size()) + " active=" + (overlayAppIsActive() ? "1" : "0"));
    m_mode = mode;
    m_recording = recording;
    m_windows = std::move(windows);
    m_displays = std::move(displays);
    // A fresh id for each presentation lets a delayed grab retry see that it belongs to an earlier
    // one and stop.
    m_session = QUuid::createUuid();
    m_done = std::move(done);
    m_announcedReady = false;
    const QPointF pointer = pointerLocation();
    CaptureOverlayView* keyView = nullptr;
    m_lastFrames.clear();
    for (const auto& display : m_displays) {
        m_lastFrames.push_back(display.space.cgFrame.toAlignedRect());
        auto* view = viewFor(display);
        view->setWindowMode(mode == CaptureMode::window);
        m_views.push_back(view);
    }
    // Shown only after every view exists: the stills were taken before any of them.
    for (auto* view : m_views) {
        view->showOnDisplay();
        if (view->geometry().contains(pointer.toPoint())) {
            keyView = view;
            // The view opens under a pointer that may be at rest, so it is told the position, in
            // its own coordinates, without waiting for a move.
            view->pointerEntered(pointer - QPointF(view->geometry().topLeft()));
        }
    }
    // With the pointer outside every view, the first one takes the keyboard; there is at least
    // one, as an empty display list returned earlier.
    if (!keyView)
        keyView = m_views.front();
    keyView->activateWindow();
    keyView->setFocus(Qt::OtherFocusReason);
    // Only on X11 is winId() an X window id that the watch can follow.
    if (QGuiApplication::platformName() == QLatin1String("xcb")) {
        std::vector<std::uint32_t> windows;
        for (auto* view : m_views)
            windows.push_back(static_cast<std::uint32_t>(view->winId()));
        m_windowWatch->watch(std::move(windows));
    }
    captureFlowStage("Overlay windows shown");
    tryGrab(m_session, 0);
}

// Prefers a spare that already has this display's frame, then any spare, and builds a new view
// only when none is left. The caller gets a raw pointer that m_views holds until finish() puts the
// view back in m_spare or deletes it.
CaptureOverlayView* CaptureOverlayController::viewFor(const DisplayCapture& display)
{
    const QRect frame = display.space.cgFrame.toAlignedRect();
    auto spare = std::find_if(m_spare.begin(), m_spare.end(), [&](const auto& view) { return view->geometry() == frame; });
    if (spare == m_spare.end())
        spare = m_spare.begin();
    if (spare == m_spare.end())
        return new CaptureOverlayView(display, this);
    // Ownership is released before the erase, which would otherwise delete the view along with its
    // entry.
    CaptureOverlayView* view = spare->release();
    m_spare.erase(spare);
    view->reuse(display, this);
    return view;
}

void CaptureOverlayController::tryGrab(QUuid session, int attempt)
{
    // finish() clears m_done, so a retry that fires after the end does nothing, and the id catches
    // one that fires during a later presentation.
    if (!m_done || session != m_session)
        return;
    const QPointF pointer = pointerLocation();
    QWidget* keyView = m_views.front();
    // Chosen again on each attempt, since the pointer may have moved to another display between
    // retries.
    for (auto* view : m_views)
        if (view->geometry().contains(pointer.toPoint()))
            keyView = view;
    if (m_grab && m_grab(keyView)) {
        m_holdsInput = true;
        captureFlowStage("Overlay grab held");
        captureFlowLog().info("Overlay holds the input windows=" + std::to_string(m_views.size()) + " active="
            + (overlayAppIsActive() ? "1" : "0") + " grabAttempts=" + std::to_string(attempt + 1));
        announceReadyWhenShown();
        return;
    }
    // Attempts count from 0, so a limit of 3 would mean tries 0, 1 and 2 and then failure.
    if (attempt + 1 >= grabAttempts) {
        captureFlowLog().error("Overlay could not grab the keyboard and pointer");
        finish(std::nullopt, std::make_exception_ptr(OverlayGrabError()));
        return;
    }
    // The timer is tied to this object, so a retry never fires after the controller is destroyed.
    QTimer::singleShot(grabRetryMilliseconds, this, [this, session, attempt] { tryGrab(session, attempt + 1); });
}

void CaptureOverlayController::windowLost(std::uint32_t window, bool destroyed)
{
    const auto view = std::find_if(m_views.begin(), m_views.end(),
        [window](CaptureOverlayView* view) { return static_cast<std::uint32_t>(view->winId()) == window; });
    if (view == m_views.end())
        return;
    captureFlowLog().info(std::string("Overlay window ") + (destroyed ? "destroyed" : "unmapped") + " by another client");
    // Noted before cancel(), because finish() reads this list to keep the view out of the spares.
    // A view that was only unmapped can still be reused.
    if (destroyed)
        m_destroyedViews.push_back(*view);
    cancel();
}

void CaptureOverlayController::firstFrameShown()
{
    announceReadyWhenShown();
}

// The grab and the first frames can come in either order, so both events call this and the later
// one passes the checks. The flag limits the signal to once per presentation.
void CaptureOverlayController::announceReadyWhenShown()
{
    if (!m_done || !m_holdsInput || m_announcedReady)
        return;
    if (!std::all_of(m_views.begin(), m_views.end(), [](const CaptureOverlayView* view) { return view->firstFrameShown(); }))
        return;
    m_announcedReady = true;
    captureFlowStage("Overlay ready");
    captureFlowLog().info("Overlay ready windows=" + std::to_string(m_views.size()));
    emit overlayReady();
}

// Also runs when nothing is open: the callback is then empty, so it only tidies up and restarts
// the expiry of any spares.
void CaptureOverlayController::finish(std::optional<VeskOverlayOutcome> outcome, std::exception_ptr error)
{
    auto done = std::move(m_done);
    // Cleared at once, so a nested finish() cannot call back twice and a waiting grab retry stops.
    m_done = nullptr;
    if (done)
        captureFlowLog().info(error ? "Overlay cancelled" : "Overlay completed selection");
    // Emitted while the views are still up and the input is still held.
    if (done && outcome && !error)
        emit targetChosen();
    if (m_holdsInput && m_release)
        m_release();
    m_holdsInput = false;
    m_windowWatch->clear();
    auto views = std::move(m_views);
    m_views.clear();
    // The stills belong to this presentation only: the caller's outcome carries
    // the one it needs, and a tray app idling between captures holds none.
    const auto stills = std::exchange(m_displays, {});
    // The members are empty from here on, while the old contents live in these locals until the
    // function returns.
    const auto windows = std::exchange(m_windows, {});
    const auto destroyed = std::exchange(m_destroyedViews, {});
    for (auto* view : views) {
        view->detachController();
        view->releaseStill();
        if (std::find(destroyed.begin(), destroyed.end(), view) != destroyed.end()) {
            view->deleteLater(); // its window is gone: a spare could never show again
            continue;
        }
        view->hide();
        // The spares own their views through unique_ptr; a view beyond the limit is deleted once
        // control is back in the event loop.
        if (m_spare.size() < maximumSpareViews)
            m_spare.emplace_back(view);
        else
            view->deleteLater();
    }
    if (!m_spare.empty())
        startSpareExpiry();
    // Comes last, when the state is already reset, so the callback can start another presentation
    // straight away.
    if (done)
        done(std::move(outcome), error);
}

// Builds hidden views for the given frames so that present() can reuse them, and returns the sum
// of what their prepareBackingStore() calls report. It does nothing while an overlay is shown or
// on Wayland.
std::size_t CaptureOverlayController::prepare(const std::vector<QRect>& frames)
{
    if (isShown() || QGuiApplication::platformName() == QLatin1String("wayland"))
        return 0;
    std::size_t populated = 0;
    for (const QRect& frame : frames) {
        auto spare = std::find_if(m_spare.begin(), m_spare.end(), [&](const auto& view) { return view->geometry() == frame; });
        if (spare != m_spare.end())
            continue; // kept since the last presentation, pages and all
        // Spares with other frames count towards the limit too, and earlier frames in the list are
        // served first.
        if (m_spare.size() >= maximumSpareViews)
            break;
        DisplayCapture placeholder;
        // Only the frame is filled in; viewFor() passes the real capture to reuse() later.
        placeholder.space.cgFrame = QRectF(frame);
        m_spare.push_back(std::make_unique<CaptureOverlayView>(placeholder, this));
        populated += m_spare.back()->prepareBackingStore();
    }
    if (!m_spare.empty())
        startSpareExpiry(); // given back again unless a presentation comes
    return populated;
}

// The spares are freed after this delay unless present() cancels the timer first.
void CaptureOverlayController::startSpareExpiry()
{
    m_spareExpiry = m_clock->schedule(std::chrono::milliseconds(spareViewMilliseconds), [this] { releaseSpareViews(); });
}

void CaptureOverlayController::releaseSpareViews()
{
    m_spareExpiry.cancel();
    m_spare.clear();
}

void CaptureOverlayController::cancel()
{
    finish(std::nullopt, std::make_exception_ptr(CaptureError::cancelled()));
}

void CaptureOverlayController::toggleWindowMode()
{
    if (!m_recording && m_mode == CaptureMode::scrolling)
        return;
    // Area and fullscreen both go to window, and window goes back to area, so toggling twice from
    // fullscreen ends in area. Any other mode, such as scrolling while recording, stays as it is.
    m_mode = m_mode == CaptureMode::area || m_mode == CaptureMode::fullscreen ? CaptureMode::window
        : m_mode == CaptureMode::window                                   ? CaptureMode::area
                                                                          : m_mode;
    for (auto* view : m_views)
        view->setWindowMode(m_mode == CaptureMode::window);
}

// The first match wins, so where windows overlap the order of the list given to present() decides.
std::optional<CapturableWindow> CaptureOverlayController::windowAt(const QPointF& cgPoint) const
{
    for (const auto& window : m_windows)
        if (window.frame.contains(cgPoint))
            return window;
    return std::nullopt;
}

// With a null argument every view's selection is cleared.
void CaptureOverlayController::clearSelections(const CaptureOverlayView* except)
{
    for (auto* view : m_views)
        if (view != except)
            view->clearSelection();
}

// A window wins over any selection. Without one, a selection under 4 units in either direction,
// such as a click, means the whole display.
std::optional<VeskRecordingTarget> CaptureOverlayController::recordingTargetForSelection(
    const std::optional<QRectF>& selection, const DisplayCapture* display, const CapturableWindow* window)
{
    if (window)
        return VeskRecordingTarget { VeskRecordingTarget::Kind::window, window->id, {} };
    if (!display)
        return std::nullopt;
    if (selection && !selection->isNull() && selection->width() >= 4 && selection->height() >= 4) {
        const QRectF F = display->space.appKitFrame;
        // The area is raised to at least 64 by 64, capped at the display's size and then shifted
        // inside it. On a display of 1920 by 1080 at the origin, a selection at (1900, 500) of 10
        // by 20 becomes 64 by 64 at (1856, 500).
        const double w = std::min(std::max(selection->width(), 64.0), F.width());
        const double h = std::min(std::max(selection->height(), 64.0), F.height());
        const double x = std::min(std::max(selection->left(), F.left()), F.right() - w);
        const double y = std::min(std::max(selection->top(), F.top()), F.bottom() - h);
        return VeskRecordingTarget { VeskRecordingTarget::Kind::area, display->id, QRectF(x, y, w, h) };
    }
    return VeskRecordingTarget { VeskRecordingTarget::Kind::display, display->id, {} };
}

const DisplayCapture* CaptureOverlayController::displayAt(const QPointF& point, const std::vector<DisplayCapture>& displays)
{
    for (const auto& display : displays) {
        const QRectF frame = display.space.appKitFrame;
        // The right and bottom edges are left out, so a shared edge belongs to one display: with
        // displays spanning 0 to 1920 and 1920 to 3840, x = 1920 is on the second.
        // QRectF::contains would accept it on both.
        if (point.x() >= frame.left() && point.x() < frame.right() && point.y() >= frame.top() && point.y() < frame.bottom())
            return &display;
    }
    return nullptr;
}

}
