#include "KivoVeskApp/Recording/VeskRecordingOverlay.h"

#include "KivoVesk/Capture/CaptureError.h"
#include "KivoVesk/Capture/CaptureMode.h"
#include "KivoVeskApp/CaptureFlow/CaptureOverlayController.h"
#include "KivoVeskApp/CaptureFlow/ScrollingCaptureHud.h"
#include "KivoVeskApp/Recording/CompositorClearedWindows.h"
#include "KivoVeskApp/Recording/DesktopDismissalWatch.h"
#include "KivoVeskApp/Recording/VeskCameraBubbleController.h"
#include "KivoVeskApp/Recording/VeskRecordingControlBar.h"
#include "KivoVeskApp/Recording/VeskRecordingOverlayLayout.h"
#include "KivoVeskApp/Recording/VeskRecordingPanels.h"
#include "Platform/DesktopSession.h"
#include "PlissaCore/PlissaChrome.h"
#include "PlissaCore/PlissaSurface.h"

#include <QtCore/QCoreApplication>
#include <QtGui/QFontMetricsF>
#include <QtGui/QKeyEvent>
#include <QtWidgets/QVBoxLayout>

namespace kivo {

namespace {

double recordingOverlayLabelWidth(const std::string& text)
{
    QFont font(QStringLiteral("DejaVu Sans Mono"));
    font.setPixelSize(12);
    font.setWeight(QFont::Medium);
    return QFontMetricsF(font).horizontalAdvance(QString::fromStdString(text));
}


}

VeskRecordingOverlay::VeskRecordingOverlay(Clock& clock, std::chrono::nanoseconds countdownStep)
    : m_clock(&clock)
    , m_countdownStep(countdownStep)
    , m_clearing(std::make_unique<CompositorClearedWindows>())
{
    // A veil the desktop closed ends what it belongs to, as Escape does.
    m_dim.onDismissed = [this, alive = std::weak_ptr<bool>(m_alive)] {
        if (alive.expired())
            return;
        if (m_countdownDone)
            cancelCountdown();
        else if (m_prepareDone)
            cancelPreparation();
    };
}

VeskRecordingOverlay::~VeskRecordingOverlay()
{
    close();
}

void VeskRecordingOverlay::answer(Done& done, std::exception_ptr error)
{
    if (auto pending = std::exchange(done, nullptr))
        pending(error);
}

void VeskRecordingOverlay::prepare(VeskRecordingControlModel& model, std::vector<DisplayCapture> displays,
    std::vector<CapturableWindow> windows, RefreshWindows refreshWindows,
    std::function<void(VeskRecordingControlModel::TargetKind)> chooseTarget, Done done)
{
    answer(m_prepareDone, std::make_exception_ptr(CaptureError::cancelled()));
    m_model = &model;
    m_displays = std::move(displays);
    m_windows = std::move(windows);
    m_refreshWindows = std::move(refreshWindows);
    std::weak_ptr<bool> alive = m_alive;
    model.chooseTarget = std::move(chooseTarget);
    model.record = [this, alive] {
        if (!alive.expired())
            confirm();
    };
    model.cancel = [this, alive] {
        if (!alive.expired())
            cancelPreparation();
    };
    model.targetDidChange = [this, alive] {
        if (!alive.expired())
            refresh();
    };
    QPointer<VeskRecordingControlModel> shownModel = &model;
    model.cameraDidChange = [this, alive, shownModel] {
        if (!alive.expired() && shownModel && m_model == shownModel)
            updateCamera(*shownModel, m_displays, m_windows);
    };
    if (!model.target() || !VeskRecordingOverlayLayout::contentFrame(*model.target(), m_displays, m_windows)) {
        close();
        return done(std::make_exception_ptr(CaptureError::noContent()));
    }
    m_prepareDone = std::move(done);
    if (model.cameraWanted())
        model.setCameraWanted(true, [this, alive, shownModel] {
            if (!alive.expired() && shownModel && m_model == shownModel)
                updateCamera(*shownModel, m_displays, m_windows);
        });
    refresh();
}

void VeskRecordingOverlay::refresh()
{
    if (!m_model || !m_model->target() || m_choosing)
        return;
    const auto content = VeskRecordingOverlayLayout::contentFrame(*m_model->target(), m_displays, m_windows);
    if (!content)
        return;
    const QRectF screen = VeskRecordingOverlayLayout::screenFrame(*content, m_displays);
    const auto frames = VeskRecordingOverlayLayout::preparationFrames(
        *content, screen, m_model->target()->kind == RecordingTarget::Kind::area, &recordingOverlayLabelWidth);
    showDim(*m_model->target(), frames.sizeBadge, m_prepareDone || m_controlPanel,
        m_prepareDone ? std::optional<QRectF>(frames.toolbar) : std::nullopt);
    if (m_prepareDone)
        showControlPanel(frames.toolbar);
    updateCamera(*m_model, m_displays, m_windows);
}

void VeskRecordingOverlay::showControlPanel(const QRectF& toolbar)
{
    const QRect bar = VeskRecordingPanels::qtRect(toolbar, VeskRecordingPanels::primaryHeight(m_displays)).toAlignedRect();
    if (!m_controlPanel) {
        m_controlPanel = VeskRecordingPanels::makeKeyPanel();
        m_controlPanel->setWindowTitle(QStringLiteral("Kivo Vesk Recording Controls"));
        m_bar = new VeskRecordingControlBar(*m_model, m_controlPanel);
        // The notice shares the bar's window: a desktop that places every
        // window itself would put a window of its own over the bar.
        const QString notice = VeskRecordingPanels::keepAboveNotice(DesktopSession::current());
        if (!notice.isEmpty())
            m_keepAboveNote = VeskRecordingPanels::makeNotice(notice, m_controlPanel);
    }
    const VeskRecordingPanels::BarWithNotice frames = VeskRecordingPanels::barWithNotice(bar, m_keepAboveNote);
    m_controlPanel->setGeometry(frames.panel);
    m_bar->move(frames.bar.topLeft());
    if (m_keepAboveNote)
        m_keepAboveNote->setGeometry(frames.notice);
    // Only the capsule (and the notice) is the window: its corners show what
    // lies behind even where no compositor blends a translucent window.
    m_controlPanel->setMask(toolbarShape(frames.bar) + QRegion(frames.notice));
    m_controlPanel->show();
    m_controlPanel->raise();
    m_controlPanel->activateWindow();
    m_bar->setFocus();
}

void VeskRecordingOverlay::closeControlPanel()
{
    if (!m_controlPanel)
        return;
    QWidget* panel = std::exchange(m_controlPanel, nullptr);
    m_bar = nullptr;
    m_keepAboveNote = nullptr; // a child of the panel
    panel->hide();
    panel->deleteLater();
}

// After Record the bar leaves the screen, but its window stays until the
// recording ends: a key the user pressed on the bar at once is on its way
// to that window still, and Escape there calls the recording off as it would
// have called the preparation off a moment before.
void VeskRecordingOverlay::retireControlPanel()
{
    if (!m_controlPanel)
        return;
    if (!m_startEscape) {
        m_startEscape = std::make_unique<RecordStartEscapeWatch>(*m_clock, [this] {
            // During the countdown, as Escape on its badge does.
            if (m_countdownDone)
                return cancelCountdown();
            if (onCancelAfterRecord)
                onCancelAfterRecord();
        });
    }
    m_startEscape->arm();
    if (m_model) {
        m_model->cancel = [this, alive = std::weak_ptr<bool>(m_alive)] {
            if (!alive.expired() && onCancelAfterRecord)
                onCancelAfterRecord();
        };
    }
    if (m_retiredPanel)
        m_retiredPanel->deleteLater();
    m_retiredPanel = std::exchange(m_controlPanel, nullptr);
    m_bar = nullptr;
    m_keepAboveNote = nullptr;
    m_retiredPanel->hide();
}

QRegion VeskRecordingOverlay::toolbarShape(const QRect& geometry) const
{
    const QPainterPath capsule = SurfaceShape::capsule().path(QRectF(geometry));
    return QRegion(capsule.toFillPolygon().toPolygon());
}

void VeskRecordingOverlay::showDim(const RecordingTarget& target, const std::optional<VeskRecordingOverlayLayout::SizeBadge>& badge,
    bool allowsResize, const std::optional<QRectF>& toolbar)
{
    m_dim.uncovered = toolbar
        ? toolbarShape(VeskRecordingPanels::qtRect(*toolbar, VeskRecordingPanels::primaryHeight(m_displays)).toAlignedRect())
        : QRegion();
    m_dim.target = target;
    m_dim.displays = m_displays;
    m_dim.windows = m_windows;
    m_dim.allowsResize = allowsResize;
    m_dim.sizeBadge = badge;
    // A new area from the grips becomes the model's target, which refreshes
    // the veil, the label and the bar around it.
    m_dim.onResize = [this, alive = std::weak_ptr<bool>(m_alive)](const QRectF& rect) {
        if (alive.expired() || !m_model || !m_model->target() || m_model->target()->kind != RecordingTarget::Kind::area)
            return;
        m_model->selectTarget(RecordingTarget::area(m_model->target()->id, rect), {});
    };
    // A key the desktop gave the veil is the bar's, or the badge's.
    m_dim.onKey = [this, alive = std::weak_ptr<bool>(m_alive)](QKeyEvent* event) {
        if (alive.expired())
            return;
        if (QWidget* receiver = m_bar ? static_cast<QWidget*>(m_bar) : static_cast<QWidget*>(m_badge))
            QCoreApplication::sendEvent(receiver, event);
    };
    m_dim.update();
}

void VeskRecordingOverlay::hideDim()
{
    m_dim.hide();
}

void VeskRecordingOverlay::withdrawMarks(std::function<void(bool)> answer)
{
    m_barReturn.reset();
    if (auto earlier = std::exchange(m_withdrawn, std::move(answer)))
        earlier(false);
    m_dim.stopLocating();
    std::vector<QWidget*> marks;
    // The recorder draws the camera bubble into every frame at its place (a
    // shared screen would take in the bubble's window too, where the desktop
    // put it): its window goes with the other marks; the camera stays on.
    QPointer<QWidget> bubble = m_ownWindowsRecorded && m_camera ? m_camera->panel() : nullptr;
    if (m_ownWindowsRecorded) {
        if (m_countdownPanel)
            marks.push_back(m_countdownPanel);
        for (QWidget* panel : m_dim.dimPanels())
            marks.push_back(panel);
        for (const auto& [handle, panel] : m_dim.handlePanels())
            marks.push_back(panel);
        if (bubble)
            marks.push_back(bubble);
    }
    m_clearing->clear(marks, [this, alive = std::weak_ptr<bool>(m_alive), bubble] {
        if (alive.expired())
            return;
        // Read while the emptied veil still stands: a bar the desktop raised
        // for it shows there now.
        auto raisedBars = m_ownWindowsRecorded ? DesktopBarReturnWait::raisedForVeil(m_dim.desktopBarStrips(), m_sharedScreenPictures)
                                               : std::vector<DesktopBarReturnWait::RaisedBar> {};
        closeCountdownPanel();
        hideDim();
        if (bubble)
            bubble->hide();
        const auto answer = [this] {
            if (auto withdrawn = std::exchange(m_withdrawn, nullptr))
                withdrawn(true);
        };
        if (raisedBars.empty())
            return answer();
        m_barReturn = std::make_unique<DesktopBarReturnWait>(*m_clock, std::move(raisedBars), m_sharedScreenPictures, answer);
    });
}

void VeskRecordingOverlay::updateWindows(std::vector<CapturableWindow> windows)
{
    m_windows = std::move(windows);
    refresh();
}

void VeskRecordingOverlay::confirm()
{
    if (!m_prepareDone || m_confirming || !m_model)
        return;
    const auto target = m_model->target();
    // The desktop's picker chooses its window as the recording starts: there
    // is none to look up again.
    if (!target || target->kind != RecordingTarget::Kind::window || target->isDesktopPickedWindow() || !m_refreshWindows) {
        retireControlPanel();
        return answer(m_prepareDone, nullptr);
    }
    // A window may have closed since it was chosen: look again before recording.
    m_confirming = true;
    m_refreshWindows([this, alive = std::weak_ptr<bool>(m_alive)](std::optional<std::vector<CapturableWindow>> windows, std::exception_ptr error) {
        if (alive.expired())
            return;
        m_confirming = false;
        if (!m_prepareDone || !m_model)
            return;
        if (error)
            return; // the preparation keeps waiting
        m_windows = *windows;
        // A closed window leaves an area over its last frame and a notice.
        const QRectF last = m_model->selectedWindow() && !m_displays.empty()
            ? m_displays.front().space.appKitRect(m_model->selectedWindow()->frame)
            : QRectF();
        const DisplayCapture* display = m_displays.empty() ? nullptr : &m_displays.front();
        for (const DisplayCapture& candidate : m_displays)
            if (candidate.space.appKitFrame.intersects(last))
                display = &candidate;
        const auto fallback = CaptureOverlayController::recordingTargetForSelection(last, display, nullptr);
        const RecordingTarget fallbackTarget = fallback ? VeskRecordingOverlayLayout::recordingTarget(*fallback) : *m_model->target();
        if (m_model->revalidateWindowTarget(m_windows, fallbackTarget)) {
            retireControlPanel();
            return answer(m_prepareDone, nullptr);
        }
        refresh();
    });
}

void VeskRecordingOverlay::cancelPreparation()
{
    Done pending = std::exchange(m_prepareDone, nullptr);
    close();
    if (pending)
        pending(std::make_exception_ptr(CaptureError::cancelled()));
}

void VeskRecordingOverlay::chooseTarget(VeskRecordingControlModel::TargetKind kind, CaptureOverlayController& overlays)
{
    if (!m_prepareDone || m_choosing || !m_model)
        return;
    const auto content = m_model->target() ? VeskRecordingOverlayLayout::contentFrame(*m_model->target(), m_displays, m_windows)
                                           : std::nullopt;
    if (kind == VeskRecordingControlModel::TargetKind::display && content) {
        for (const DisplayCapture& display : m_displays) {
            if (display.space.appKitFrame.intersects(*content)) {
                m_model->selectTarget(RecordingTarget::display(display.id), m_windows);
                return;
            }
        }
    }
    // Area or window: the capture overlay over the frozen displays, this bar out of the way.
    m_choosing = true;
    if (m_controlPanel)
        m_controlPanel->hide();
    hideDim();
    const CaptureMode mode = kind == VeskRecordingControlModel::TargetKind::window ? CaptureMode::window : CaptureMode::area;
    overlays.present(m_displays, m_windows, mode, true,
        [this, alive = std::weak_ptr<bool>(m_alive)](std::optional<VeskOverlayOutcome> outcome, std::exception_ptr error) {
            if (alive.expired())
                return;
            m_choosing = false;
            if (error || !outcome || !outcome->recording || !m_model)
                return cancelPreparation(); // Escape there ends the whole preparation
            m_model->selectTarget(VeskRecordingOverlayLayout::recordingTarget(*outcome->recording), m_windows);
            refresh();
        });
}

void VeskRecordingOverlay::countdown(const RecordingTarget& target, std::vector<DisplayCapture> displays,
    std::vector<CapturableWindow> windows, Done done, std::function<void()> lastDigitGone)
{
    answer(m_countdownDone, std::make_exception_ptr(CaptureError::cancelled()));
    m_countdownTimer.cancel();
    closeCountdownPanel();
    m_displays = std::move(displays);
    m_windows = std::move(windows);
    const auto frame = VeskRecordingOverlayLayout::contentFrame(target, m_displays, m_windows);
    if (!frame) {
        close();
        return done(std::make_exception_ptr(CaptureError::noContent()));
    }
    const QRectF screen = VeskRecordingOverlayLayout::screenFrame(*frame, m_displays);
    // The veil and the size label stay through the countdown; the grips go.
    const auto frames = VeskRecordingOverlayLayout::countdownFrames(
        *frame, screen, target.kind == RecordingTarget::Kind::area, &recordingOverlayLabelWidth);
    showDim(target, frames.sizeBadge, false);
    if (m_windowsPlacedByDesktop && m_sharedScreenPictures)
        m_dim.locateOnSharedScreen(m_sharedScreenPictures);
    if (!m_windowsPlacedByDesktop && !(m_border && m_borderState == BorderState::recording))
        showBorder(BorderState::preparation, *frame);
    const QRectF badgeFrame = frames.badge;
    const QRect badgeGeometry = VeskRecordingPanels::qtRect(badgeFrame, VeskRecordingPanels::primaryHeight(m_displays)).toAlignedRect();
    m_badge = new VeskRecordingCountdownBadge();
    m_badge->resize(badgeGeometry.size());
    m_badge->setMask(QRegion(m_badge->rect(), QRegion::Ellipse));
    m_badge->onEscape = [this, alive = std::weak_ptr<bool>(m_alive)] {
        if (!alive.expired())
            cancelCountdown();
    };
    // A desktop that places every window itself centres the badge's own
    // window on the screen, not on an area: the veil around the area draws it
    // (keys the desktop gives the veil reach the badge).
    if (!m_windowsPlacedByDesktop || !m_dim.carry(m_badge, badgeFrame)) {
        m_countdownPanel = VeskRecordingPanels::makeKeyPanel();
        m_countdownPanel->setWindowTitle(QStringLiteral("Kivo Vesk Countdown"));
        DesktopDismissalWatch::watch(m_countdownPanel, [this, alive = std::weak_ptr<bool>(m_alive)] {
            if (!alive.expired())
                cancelCountdown();
        });
        m_countdownPanel->setGeometry(badgeGeometry);
        m_badge->setParent(m_countdownPanel);
        m_badge->move(0, 0);
        m_badge->show();
        m_countdownPanel->setMask(m_badge->mask());
        m_countdownPanel->show();
        m_countdownPanel->raise();
        m_countdownPanel->activateWindow();
    }
    m_badge->setFocus();
    m_countdownDone = std::move(done);
    m_lastDigitGone = std::move(lastDigitGone);
    countdownTick(0);
}

void VeskRecordingOverlay::countdownTick(int index)
{
    static constexpr long long digits[] = { 3, 2, 1 };
    if (index == 3) {
        if (auto gone = std::exchange(m_lastDigitGone, nullptr))
            gone();
        // The countdown ends once its marks are out of the recording's sight;
        // Escape on the badge meanwhile still cancels it.
        withdrawMarks([this](bool withdrawn) {
            if (!withdrawn)
                return; // closed meanwhile, which answered the countdown
            if (Done pending = std::exchange(m_countdownDone, nullptr))
                pending(nullptr);
        });
        return;
    }
    if (m_badge)
        m_badge->setDigit(digits[index]);
    m_countdownTimer = m_clock->schedule(m_countdownStep, [this, alive = std::weak_ptr<bool>(m_alive), index] {
        if (!alive.expired())
            countdownTick(index + 1);
    });
}

void VeskRecordingOverlay::cancelCountdown()
{
    Done pending = std::exchange(m_countdownDone, nullptr);
    m_countdownTimer.cancel();
    close();
    if (pending)
        pending(std::make_exception_ptr(CaptureError::cancelled()));
}

void VeskRecordingOverlay::closeCountdownPanel()
{
    // The badge is a child of its own window, or of the veil that draws it.
    QWidget* panel = std::exchange(m_countdownPanel, nullptr);
    if (QWidget* closing = panel ? panel : std::exchange(m_badge, nullptr).data()) {
        closing->hide();
        closing->deleteLater();
    }
    m_badge = nullptr;
}

void VeskRecordingOverlay::showBorder(BorderState state, const QRectF& appKitFrame)
{
    m_border.reset();
    m_borderState = state;
    if (state == BorderState::recording && m_ownWindowsRecorded)
        return;
    const QRect region = VeskRecordingPanels::qtRect(appKitFrame, VeskRecordingPanels::primaryHeight(m_displays)).toAlignedRect();
    const QColor colour = state == BorderState::recording ? PlissaChrome::dangerStrong().color() : PlissaChrome::accent().color();
    m_border = std::make_unique<ScrollingCaptureBorder>(region, colour);
    m_border->show();
}

void VeskRecordingOverlay::close()
{
    m_clearing->cancel();
    m_barReturn.reset();
    m_countdownTimer.cancel();
    m_lastDigitGone = nullptr;
    if (auto withdrawn = std::exchange(m_withdrawn, nullptr))
        withdrawn(false);
    closeCountdownPanel();
    closeControlPanel();
    if (m_retiredPanel)
        m_retiredPanel->deleteLater();
    if (m_startEscape)
        m_startEscape->disarm();
    hideDim();
    if (m_camera)
        m_camera->hide();
    m_border.reset();
    m_borderState = BorderState::preparation;
    m_confirming = false;
    m_choosing = false;
    if (m_model) {
        m_model->targetDidChange = [] { };
        m_model->cameraDidChange = [] { };
    }
    m_model = nullptr;
    answer(m_prepareDone, std::make_exception_ptr(CaptureError::cancelled()));
    answer(m_countdownDone, std::make_exception_ptr(CaptureError::cancelled()));
}

}
