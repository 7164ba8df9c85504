#pragma once

#include "KivoVesk/Capture/CapturableWindow.h"
#include "KivoVesk/Capture/CaptureMode.h"
#include "KivoVesk/Capture/DisplayCapture.h"
#include "KivoVesk/Recording/RecordingTarget.h"
#include "KivoVeskApp/CaptureFlow/VeskFeatureTypes.h"
#include "KivoVeskApp/CaptureFlow/VeskOverlayOutcome.h"
#include "Platform/Clock.h"

#include <QtCore/QObject>
#include <QtCore/QPointF>
#include <QtCore/QRect>
#include <QtCore/QUuid>

#include <functional>
#include <memory>
#include <vector>

class QWidget;

namespace kivo {

class CaptureOverlayView;
class X11OverlayWindowWatch;

// Shows the selection overlay over the frozen displays and answers what the user
// chose. One override-redirect window per display (a RandR monitor; on Wayland
// a full-screen window on each output) draws that
// display's frozen still; the first choice on any display ends the whole overlay
// and the one waiting caller gets its outcome; Escape, a newer presentation,
// finish() from outside or any of its windows closed by the desktop (Alt+F4, a
// close request, destroyed or unmapped by another client) end it as cancelled. The overlay holds the keyboard and
// the pointer while it is up: without that grab Escape would never arrive, so a
// grab that cannot be had after a bounded number of tries ends the presentation
// with OverlayGrabError instead of leaving an overlay nothing can close.
class CaptureOverlayController : public QObject {
    Q_OBJECT
public:
    // Takes the keyboard and the pointer for the overlay; false when another
    // client holds them. The default grabs through X11 (always true offscreen).
    using InputGrab = std::function<bool(QWidget* keyWindow)>;
    using InputRelease = std::function<void()>;

    static constexpr int grabAttempts = 40;
    static constexpr int grabRetryMilliseconds = 25;
    // How long the hidden windows of the last presentation wait for the next
    // one before they go, with their full-screen backing stores.
    static constexpr int spareViewMilliseconds = 5000;
    static constexpr std::size_t maximumSpareViews = 4;
    // The window a click in window mode picks where the desktop's own picker
    // chooses windows (Wayland lists none to clients): no real window's id,
    // the one a recording of the window the desktop's picker chooses takes.
    static constexpr std::uint32_t desktopPickerWindowID = RecordingTarget::desktopPickedWindowID;

    explicit CaptureOverlayController(QObject* parent = nullptr);
    ~CaptureOverlayController() override;

    void setInputGrab(InputGrab grab, InputRelease release);
    // The clock of the spare windows' wait (the system clock unless set).
    void setClock(Clock& clock) { m_clock = &clock; }
    // Where the pointer is, in Qt's global coordinates (the default asks QCursor).
    void setPointerLocation(std::function<QPointF()> pointer) { m_pointer = std::move(pointer); }
    // Window mode hands the choice to the desktop's own picker (a Wayland
    // session): the overlay says so, and a click picks desktopPickerWindowID.
    void setDesktopPicksWindows(bool picks) { m_desktopPicksWindows = picks; }
    bool desktopPicksWindows() const { return m_desktopPicksWindows; }

    void present(std::vector<DisplayCapture> displays, std::vector<CapturableWindow> windows, CaptureMode mode,
        bool recording, VeskAsync<VeskOverlayOutcome> done);
    void finish(std::optional<VeskOverlayOutcome> outcome, std::exception_ptr error);
    void cancel();
    void toggleWindowMode();
    // The first listed window whose frame (CG global) contains the point (CG global).
    std::optional<CapturableWindow> windowAt(const QPointF& cgPoint) const;
    void clearSelections(const CaptureOverlayView* except);

    static std::optional<VeskRecordingTarget> recordingTargetForSelection(
        const std::optional<QRectF>& selection, const DisplayCapture* display, const CapturableWindow* window);
    static const DisplayCapture* displayAt(const QPointF& appKitPoint, const std::vector<DisplayCapture>& displays);

    bool isShown() const { return static_cast<bool>(m_done); }
    CaptureMode mode() const { return m_mode; }
    bool isRecordingSelection() const { return m_recording; }
    const std::vector<DisplayCapture>& displays() const { return m_displays; }
    const std::vector<CapturableWindow>& windows() const { return m_windows; }
    const std::vector<CaptureOverlayView*>& views() const { return m_views; }
    QPointF pointerLocation() const;
    std::size_t spareViewCount() const { return m_spare.size(); }
    // Readies the hidden windows of the next presentation on these frames (Qt
    // global) while its stills are being taken: the spare windows given back
    // after a pause are made again, each backing store with its pages faulted
    // in at once, so the first paint after a pause writes into memory that is
    // there (page by page it cost a fifth of a second at 1080p). They go again
    // with the spare windows if no presentation follows. X11 only: elsewhere
    // the windows are placed as they are shown. The bytes populated.
    std::size_t prepare(const std::vector<QRect>& frames);
    // Where the last presentation's windows stood (none before the first).
    const std::vector<QRect>& lastFrames() const { return m_lastFrames; }
    // Deletes the hidden windows kept for the next presentation.
    void releaseSpareViews();

    // A view's first frame of this presentation is on the screen.
    void firstFrameShown();

signals:
    // Every overlay window of the presentation holds the input and its first
    // frame is on the screen.
    void overlayReady();
    // The user chose a target: the windows are still on the screen, and go
    // once the slots connected here have returned.
    void targetChosen();

private:
    void tryGrab(QUuid session, int attempt);
    // Another client took a window of the presentation off the screen.
    void windowLost(std::uint32_t window, bool destroyed);
    CaptureOverlayView* viewFor(const DisplayCapture& display);

    std::vector<CaptureOverlayView*> m_views;
    // Hidden views of earlier presentations, kept for the next one.
    std::vector<std::unique_ptr<CaptureOverlayView>> m_spare;
    void startSpareExpiry();
    Clock* m_clock = &Clock::system();
    TimerHandle m_spareExpiry;
    VeskAsync<VeskOverlayOutcome> m_done;
    QUuid m_session;
    CaptureMode m_mode = CaptureMode::area;
    std::vector<DisplayCapture> m_displays;
    std::vector<QRect> m_lastFrames;
    std::vector<CapturableWindow> m_windows;
    bool m_recording = false;
    InputGrab m_grab;
    InputRelease m_release;
    bool m_holdsInput = false;
    bool m_announcedReady = false;
    void announceReadyWhenShown();
    bool m_desktopPicksWindows = false;
    std::function<QPointF()> m_pointer;
    std::unique_ptr<X11OverlayWindowWatch> m_windowWatch;
    // Views whose native window another client destroyed: never shown again.
    std::vector<CaptureOverlayView*> m_destroyedViews;
};

}
