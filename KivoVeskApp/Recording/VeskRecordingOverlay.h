#pragma once

#include "KivoVesk/Capture/CapturableWindow.h"
#include "KivoVesk/Capture/DisplayCapture.h"
#include "KivoVesk/Recording/RecordingTarget.h"
#include "KivoVeskApp/CaptureFlow/VeskFeatureTypes.h"
#include "KivoVeskApp/Recording/RecordStartEscapeWatch.h"
#include "KivoVeskApp/Recording/VeskRecordingControlModel.h"
#include "KivoVeskApp/Recording/VeskRecordingDimOverlay.h"
#include "KivoVeskApp/Recording/VeskRecordingOverlayLayout.h"
#include "KivoVeskApp/Recording/VeskRecordingPanels.h"
#include "Platform/Clock.h"

#include <QtCore/QPointer>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QWidget;

namespace kivo {

class CaptureOverlayController;
class CompositorClearedWindows;
class VeskCameraBubbleController;
class ScrollingCaptureBorder;
class VeskRecordingControlBar;

// The on-screen part of one recording session around the recorder: during the
// preparation the control bar beside the target and the veil around it, the
// switch between area, window and display; the 3-2-1 badge; the border in the
// recording colour while the recording runs. Continuations (the waiting
// prepare and countdown) are answered exactly once: every path takes them out
// of their field first. Main thread only.
class VeskRecordingOverlay {
public:
    enum class BorderState { preparation, recording };
    using Done = std::function<void(std::exception_ptr)>; // null: went on normally
    using RefreshWindows = std::function<void(VeskAsync<std::vector<CapturableWindow>>)>;

    VeskRecordingOverlay(Clock& clock, std::chrono::nanoseconds countdownStep);
    ~VeskRecordingOverlay();

    // Shows the bar over the model's target and answers when the user records
    // (null error) or dismisses (CaptureError cancelled).
    void prepare(VeskRecordingControlModel& model, std::vector<DisplayCapture> displays, std::vector<CapturableWindow> windows,
        RefreshWindows refreshWindows, std::function<void(VeskRecordingControlModel::TargetKind)> chooseTarget, Done done);
    // `lastDigitGone` hears the countdown's end as its last digit goes,
    // before its marks have left what the recording sees and `done` answers.
    void countdown(const RecordingTarget& target, std::vector<DisplayCapture> displays, std::vector<CapturableWindow> windows, Done done,
        std::function<void()> lastDigitGone = {});
    // The recording state's border is drawn only where the recording leaves
    // it out: see setOwnWindowsRecorded.
    void showBorder(BorderState state, const QRectF& appKitFrame);
    // Whether the recording takes in the app's own windows (the desktop's
    // screen share on Wayland records every window, and the desktop, not
    // the app, places them, so a border meant for outside the target lands
    // within it): then no border is drawn while the recording runs. The
    // desktop's own sharing indicator marks the recording there.
    void setOwnWindowsRecorded(bool recorded) { m_ownWindowsRecorded = recorded; }
    // Whether the desktop places every window itself (GNOME on Wayland): the
    // countdown's border, four strips along the target's edges, would land
    // where the desktop likes (crossing the screen's centre), so the
    // countdown shows none there. One full-screen window drawing the border
    // is no way out: such a desktop puts black behind a full-screen window.
    void setWindowsPlacedByDesktop(bool placed)
    {
        m_windowsPlacedByDesktop = placed;
        m_dim.placedByDesktop = placed;
    }
    // The shared screen's pictures while the recording's share is open
    // (from the countdown on): where the desktop places the veil itself, the
    // countdown reads off them where it went, so that its hole is the area.
    void setSharedScreenPictures(VeilPlacementProbe::Pictures pictures) { m_sharedScreenPictures = std::move(pictures); }
    // The room the desktop leaves windows on a display beside its bars
    // (`workArea`, in the display's points), read before a veil is there:
    // the veils there, maximised into that room, show their hole where the
    // target is from the moment they come.
    void keepDesktopWorkArea(std::uint32_t display, QSize displaySize, const QRect& workArea)
    {
        m_dim.keepWorkArea(display, displaySize, workArea);
    }
    void hideDim();
    // Takes the countdown's badge, the veil and its grips off the screen and
    // runs `withdrawn` once they are gone from what the recording sees: where
    // the recording takes in our windows, once the compositor has shown the
    // screen without them (CompositorClearedWindows); elsewhere at once.
    // close() meanwhile answers false.
    void withdrawMarks(std::function<void(bool withdrawn)> answer);
    void updateWindows(std::vector<CapturableWindow> windows);
    // The target choice for a kind on the capture overlay (area, window), or the
    // display under the target (display).
    void chooseTarget(VeskRecordingControlModel::TargetKind kind, CaptureOverlayController& overlays);
    // Everything off the screen; pending waits answer CaptureError cancelled.
    void close();
    // Escape right after Record (RecordStartEscapeWatch), or the bar's
    // window closed by the desktop after it: the recording that Record began
    // is called off.
    std::function<void()> onCancelAfterRecord;
    // The camera bubble shown over the target while the camera is on (none: no bubble).
    void setCamera(VeskCameraBubbleController* camera) { m_camera = camera; }
    VeskCameraBubbleController* camera() const { return m_camera; }
    // Shows, moves or hides the bubble for the model's target and camera state.
    void updateCamera(VeskRecordingControlModel& model, const std::vector<DisplayCapture>& displays,
        const std::vector<CapturableWindow>& windows);

    // What is on screen, for tests and screenshots.
    QWidget* controlPanel() const { return m_controlPanel; }
    VeskRecordingControlBar* controlBar() const { return m_bar; }
    QWidget* keepAboveNote() const { return m_keepAboveNote; }
    QWidget* countdownPanel() const { return m_countdownPanel; }
    VeskRecordingCountdownBadge* countdownBadge() const { return m_badge; }
    std::vector<QWidget*> dimPanels() const { return m_dim.dimPanels(); }
    VeskRecordingDimOverlay& dim() { return m_dim; }
    ScrollingCaptureBorder* border() const { return m_border.get(); }
    BorderState borderState() const { return m_borderState; }
    bool isPreparing() const { return static_cast<bool>(m_prepareDone); }
    bool isCountingDown() const { return static_cast<bool>(m_countdownDone); }

private:
    void refresh();
    void showControlPanel(const QRectF& toolbar);
    void closeControlPanel();
    void retireControlPanel();
    void closeCountdownPanel();
    void showDim(const RecordingTarget& target, const std::optional<VeskRecordingOverlayLayout::SizeBadge>& badge, bool allowsResize,
        const std::optional<QRectF>& toolbar = std::nullopt);
    QRegion toolbarShape(const QRect& geometry) const;
    void confirm();
    void cancelPreparation();
    void cancelCountdown();
    void countdownTick(int index);
    static void answer(Done& done, std::exception_ptr error);

    Clock* m_clock;
    std::chrono::nanoseconds m_countdownStep;
    std::unique_ptr<ScrollingCaptureBorder> m_border;
    BorderState m_borderState = BorderState::preparation;
    QWidget* m_controlPanel = nullptr;
    VeskRecordingControlBar* m_bar = nullptr;
    QWidget* m_keepAboveNote = nullptr; // where the bar cannot stay above windows
    // The bar's window after Record, off the screen until the recording ends.
    QPointer<QWidget> m_retiredPanel;
    std::unique_ptr<RecordStartEscapeWatch> m_startEscape;
    QWidget* m_countdownPanel = nullptr;
    QPointer<VeskRecordingCountdownBadge> m_badge; // may live in the veil, which goes with it
    VeskRecordingDimOverlay m_dim;
    Done m_prepareDone;
    Done m_countdownDone;
    std::function<void()> m_lastDigitGone;
    TimerHandle m_countdownTimer;
    QPointer<VeskRecordingControlModel> m_model;
    std::vector<DisplayCapture> m_displays;
    std::vector<CapturableWindow> m_windows;
    RefreshWindows m_refreshWindows;
    bool m_ownWindowsRecorded = false;
    bool m_windowsPlacedByDesktop = false;
    bool m_confirming = false;
    bool m_choosing = false;
    VeskCameraBubbleController* m_camera = nullptr;
    std::unique_ptr<CompositorClearedWindows> m_clearing;
    std::unique_ptr<DesktopBarReturnWait> m_barReturn;
    VeilPlacementProbe::Pictures m_sharedScreenPictures;
    std::function<void(bool)> m_withdrawn;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

}
