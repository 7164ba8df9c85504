/*
 * Prepares a recording through a chain of callbacks: access check, display capture, window list,
 * target choice, control model and bar, then microphone and camera. All steps share one Session,
 * and asynchronous steps check that it is still the current one before going on. Its done callback
 * is answered once, with an error or with the target, the options and a closure. The caller runs
 * that closure later for the countdown and the border, so the session must stay in place after
 * done has been answered.
 */
#include "KivoVeskApp/Recording/VeskRecordingSessionStart.h"

#include "KivoVeskApp/Recording/RecordingAppLog.h"
#include "KivoVesk/Capture/CaptureError.h"
#include "KivoVesk/Capture/CaptureMode.h"
#include "KivoVeskApp/CaptureFlow/CaptureOverlayController.h"
#include "KivoVeskApp/Recording/VeskRecordingControlModel.h"
#include "KivoVeskApp/Recording/VeskRecordingMicrophonePermission.h"
#include "KivoVeskApp/Recording/VeskRecordingOverlay.h"
#include "KivoVeskApp/Recording/VeskRecordingOverlayLayout.h"
#include "KivoVeskApp/Recording/VeskRecordingPreferences.h"
#include "KivoVeskApp/Recording/VeskRecordingWindowMenu.h"
#include "Platform/Defaults.h"
#include "Platform/Log.h"

#include <unistd.h>

namespace kivo {

// What one request gathers on its way through the steps. It is held by shared pointer in each
// callback, so a late answer still finds its own session and can tell that it has been replaced.
struct VeskRecordingSessionStart::Session {
    std::optional<CapturableWindow> window;
    VeskAsync<VeskRecordingFlow::Prepared> done;
    std::vector<DisplayCapture> displays;
    std::vector<VeskRecordingWindowProvider::ApplicationGroup> groups;
    std::vector<CapturableWindow> windows;
    bool direct = false; // a window chosen in the tray and still there: no bar

    // Takes the callback out before calling it, so the request is answered at most once, even if
    // the callback starts or cancels a preparation. A second call does nothing.
    void fail(std::exception_ptr error)
    {
        if (auto pending = std::exchange(done, nullptr))
            pending(std::nullopt, error);
    }
};

VeskRecordingSessionStart::VeskRecordingSessionStart(Parts parts)
    : m_parts(std::move(parts))
{
    // The box is written without a check in afterCamera, so one is made when the caller supplied
    // none.
    if (!m_parts.cameraBox)
        m_parts.cameraBox = std::make_shared<std::optional<CameraOverlay>>();
}

VeskRecordingSessionStart::~VeskRecordingSessionStart() = default;

// True only until the session has been answered: a failed session, a replaced one and one whose
// result was delivered are all out of date. The steps after delivery therefore compare the session
// pointer alone.
bool VeskRecordingSessionStart::current(const std::shared_ptr<Session>& session) const
{
    return m_session == session && session->done;
}

void VeskRecordingSessionStart::prepare(std::optional<CapturableWindow> window, VeskAsync<VeskRecordingFlow::Prepared> done)
{
    // A new request ends the one before it with a cancelled error; if that one was already
    // answered, this has no effect.
    if (m_session)
        m_session->fail(std::make_exception_ptr(CaptureError::cancelled()));
    auto session = std::make_shared<Session>();
    session->window = std::move(window);
    session->done = std::move(done);
    m_session = session;
    // Without an accessGranted function the check is skipped.
    if (m_parts.accessGranted && !m_parts.accessGranted())
        return session->fail(std::make_exception_ptr(CaptureError::permissionDenied()));
    m_parts.captureDisplays([this, session](std::optional<std::vector<DisplayCapture>> displays, std::exception_ptr error) {
        if (!current(session))
            return;
        if (error)
            return session->fail(error);
        session->displays = std::move(*displays);
        withDisplays(session);
    });
}

// The session is dropped even when it has already been answered, which is what makes
// beforeFirstFrame and showRecordingFurniture stop with a cancelled error.
void VeskRecordingSessionStart::cancel()
{
    if (auto session = std::exchange(m_session, nullptr))
        session->fail(std::make_exception_ptr(CaptureError::cancelled()));
}

void VeskRecordingSessionStart::withDisplays(const std::shared_ptr<Session>& session)
{
    // The windows are loaded even when one was chosen beforehand, since withTarget needs the list
    // to see whether that window is still there.
    m_parts.provider.loadGroups([this, session](auto groups, std::exception_ptr error) {
        if (!current(session))
            return;
        if (error)
            return session->fail(error);
        session->groups = std::move(*groups);
        session->windows = VeskRecordingWindowProvider::windows(session->groups);
        withWindows(session);
    });
}

void VeskRecordingSessionStart::withWindows(const std::shared_ptr<Session>& session)
{
    if (session->window)
        return withTarget(session, RecordingTarget::window(session->window->id));
    m_parts.captureOverlay->present(session->displays, session->windows, CaptureMode::area, true,
        [this, session](std::optional<VeskOverlayOutcome> outcome, std::exception_ptr error) {
            if (!current(session))
                return;
            if (error)
                return session->fail(error);
            // An overlay that closes without an error but also without a recording area ends the
            // request as having no content.
            if (!outcome || !outcome->recording)
                return session->fail(std::make_exception_ptr(CaptureError::noContent()));
            withTarget(session, VeskRecordingOverlayLayout::recordingTarget(*outcome->recording));
        });
}

void VeskRecordingSessionStart::withTarget(const std::shared_ptr<Session>& session, const RecordingTarget& target)
{
    VeskRecordingPreferences preferences(*m_parts.defaults);
    VeskRecordingControlModel::Setup setup;
    // The encoder probe takes seconds and is not waited for here: until it has
    // answered, the bar offers what every machine has.
    if (m_parts.capabilities) {
        setup.capabilities = m_parts.capabilities();
    } else {
        setup.capabilities = RecordingCapabilities::ifProbed().value_or(RecordingCapabilities::provisional());
        RecordingCapabilities::probeInBackground();
    }
    // Loaded against the capabilities settled just above, so that step has to come first.
    setup.options = preferences.load(setup.capabilities);
    setup.countdownEnabled = preferences.countdownEnabled();
    setup.permission = m_parts.makePermission ? m_parts.makePermission() : nullptr;
    // The two closures keep this pointer and not the local preferences object, which is gone by
    // the time the model calls them.
    Defaults* defaults = m_parts.defaults;
    setup.persist = [defaults](const RecordingOptions& options) { VeskRecordingPreferences(*defaults).save(options); };
    setup.persistCountdown = [defaults](bool on) { defaults->setBool(VeskRecordingPreferences::countdownKey, on); };
    setup.requestCamera = m_parts.requestCamera;
    setup.refreshCamera = m_parts.refreshCamera;
    setup.clock = m_parts.clock;
    auto model = std::make_shared<VeskRecordingControlModel>(std::move(setup));
    model->setTarget(target);
    if (target.kind == RecordingTarget::Kind::window) {
        // The target carries only an id; the full window is looked up so that windowsToRecord can
        // later return it alone. An id not in the list leaves the model without a selection here.
        for (const CapturableWindow& window : session->windows)
            if (window.id == target.id)
                model->setSelectedWindow(window);
    }
    // The stored options set only the flags here. The calls that take a completion come later: for
    // the microphone on the path without a bar, for the camera in afterPreparation.
    model->setCameraWantedFlag(model->options().camera);
    model->setMicrophoneWantedFlag(model->options().microphone);
    model->setMicrophoneNoticeRequested(model->options().microphone && model->capabilities().supportsMicrophone);
    if (model->microphoneNoticeRequested())
        model->permission().refresh();
    m_model = model;

    // The menu closures are stored in the model itself, so a shared pointer in them would keep the
    // model alive for ever.
    std::weak_ptr<VeskRecordingControlModel> weakModel = model;
    if (m_parts.makeMicrophoneMenu)
        model->makeMicrophoneMenu = [this, weakModel]() -> QMenu* {
            auto held = weakModel.lock();
            return held ? m_parts.makeMicrophoneMenu(*held) : nullptr;
        };
    if (m_parts.makeAvatarMenu)
        model->makeAvatarMenu = [this, weakModel]() -> QMenu* {
            auto held = weakModel.lock();
            return held ? m_parts.makeAvatarMenu(*held) : nullptr;
        };
    VeskRecordingOverlay* overlay = m_parts.overlay;
    VeskRecordingWindowProvider provider = m_parts.provider;
    // The session gets a copy of the provider to reload with, and reaches the model through a weak
    // pointer: an error or a choice arriving after the model has gone is ignored.
    m_windowMenu = std::make_shared<VeskRecordingWindowMenuSession>(
        session->groups, [provider](auto done) { provider.loadGroups(std::move(done)); },
        [overlay](std::vector<CapturableWindow> windows) { overlay->updateWindows(std::move(windows)); },
        [weakModel](std::exception_ptr error) {
            auto held = weakModel.lock();
            if (!held)
                return;
            try {
                // Rethrowing is how the message is read out of an exception pointer.
                std::rethrow_exception(error);
            } catch (const std::exception& e) {
                held->showNotice(e.what());
            }
        },
        [weakModel](const CapturableWindow& window) {
            if (auto held = weakModel.lock())
                held->selectTarget(RecordingTarget::window(window.id), { window });
        });
    // Weak for the same reason as the model pointer: model and menu session refer to each other,
    // and neither may own the other.
    std::weak_ptr<VeskRecordingWindowMenuSession> weakMenu = m_windowMenu;
    model->makeWindowMenu = [weakMenu]() -> QMenu* {
        auto held = weakMenu.lock();
        return held ? held->menu() : nullptr;
    };

    // A window chosen in the tray that has closed meanwhile: an area over its last frame.
    bool vanished = false;
    if (session->window) {
        // The chosen window counts as vanished when its id is missing from the fresh list. Only
        // then is a replacement area worked out.
        vanished = std::none_of(session->windows.begin(), session->windows.end(),
            [&](const CapturableWindow& w) { return w.id == session->window->id; });
        if (vanished) {
            if (session->displays.empty())
                return session->fail(std::make_exception_ptr(CaptureError::noContent()));
            // The closed window's old description is passed in place of the current list, so its
            // last frame can still be found; failing that, the first display's whole frame is
            // used.
            const auto frame = VeskRecordingOverlayLayout::contentFrame(target, session->displays, { *session->window })
                                   .value_or(session->displays.front().space.appKitFrame);
            const DisplayCapture* display = &session->displays.front();
            // Takes the first display the frame touches. With displays spanning x 0 to 1920 and
            // 1920 to 3840, a frame from 2000 to 2600 picks the second; one lying across both
            // picks whichever is listed first, and one touching none keeps the first display.
            for (const DisplayCapture& candidate : session->displays) {
                if (candidate.space.appKitFrame.intersects(frame)) {
                    display = &candidate;
                    break;
                }
            }
            const auto fallback = CaptureOverlayController::recordingTargetForSelection(frame, display, nullptr);
            if (!fallback)
                return session->fail(std::make_exception_ptr(CaptureError::noContent()));
            // Only the model learns of the replacement; the target parameter still names the
            // window, which is why afterCamera reads the target from the model.
            model->revalidateWindowTarget(session->windows, VeskRecordingOverlayLayout::recordingTarget(*fallback));
        }
    }
    // A window the desktop's own picker chooses (Wayland) is picked there as
    // the recording starts, at once: no bar, no countdown before the picker.
    session->direct = (session->window && !vanished) || target.isDesktopPickedWindow();
    if (session->direct) {
        if (!model->microphoneWanted())
            return afterPreparation(session);
        // The request may be cancelled or replaced while the microphone step is pending, hence the
        // check before going on.
        return model->setMicrophoneWanted(true, [this, session] {
            if (current(session))
                afterPreparation(session);
        });
    }
    CaptureOverlayController* captureOverlay = m_parts.captureOverlay;
    // When the menu session has been replaced or released, the refresh still answers, with an
    // empty list, so the overlay is not left waiting.
    auto refreshWindows = [weakMenu](VeskAsync<std::vector<CapturableWindow>> done) {
        if (auto held = weakMenu.lock())
            return held->refresh(std::move(done));
        done(std::vector<CapturableWindow> {}, nullptr);
    };
    auto chooseTarget = [overlay, captureOverlay](VeskRecordingControlModel::TargetKind kind) {
        overlay->chooseTarget(kind, *captureOverlay);
    };
    // The callback comes with no error once the bar is confirmed, and both paths then meet in
    // afterPreparation.
    overlay->prepare(*model, session->displays, session->windows, refreshWindows, chooseTarget,
        [this, session](std::exception_ptr error) {
            if (!current(session))
                return;
            if (error)
                return session->fail(error);
            afterPreparation(session);
        });
}

void VeskRecordingSessionStart::afterPreparation(const std::shared_ptr<Session>& session)
{
    if (m_parts.confirmed)
        m_parts.confirmed();
    // The completion does not say whether access was given; afterCamera runs in either case and
    // goes by the model's camera option.
    if (m_model->cameraWanted() && m_model->cameraPermission() != VeskRecordingControlModel::PermissionState::granted)
        return m_model->setCameraWanted(true, [this, session] {
            if (current(session))
                afterCamera(session);
        });
    afterCamera(session);
}

// The chosen window alone when there is one: a countdown or border follows it, not its namesakes.
std::vector<CapturableWindow> VeskRecordingSessionStart::windowsToRecord(const Session& session) const
{
    // With three windows listed and one selected the result holds that one; with none selected it
    // holds all three.
    return m_model->selectedWindow() ? std::vector<CapturableWindow> { *m_model->selectedWindow() } : session.windows;
}

void VeskRecordingSessionStart::afterCamera(const std::shared_ptr<Session>& session)
{
    // Placement comes before the target and the overlay are read, so both are taken as they stand
    // after it.
    if (m_parts.placeCamera)
        m_parts.placeCamera(*m_model, session->displays, session->windows);
    if (!m_model->target())
        return session->fail(std::make_exception_ptr(CaptureError::noContent()));
    // Copied, because the closure below runs later, when the model may hold another target. The
    // camera box is written on each pass, also with nothing when the camera is off, so no bubble
    // from an earlier request stays in it.
    const RecordingTarget target = *m_model->target();
    *m_parts.cameraBox = m_model->options().camera && m_parts.cameraOverlay ? m_parts.cameraOverlay() : std::nullopt;
    // The countdown comes once the recorder has opened (the desktop may ask
    // the user first); a window the desktop's picker chooses records at once.
    const bool countsDown = m_model->countdownEnabled() && !target.isDesktopPickedWindow();
    // Emptied before the call, so the session counts as answered and a late fail can no longer
    // reach the caller. The session itself stays current for the closure handed over here.
    auto done = std::exchange(session->done, nullptr);
    done(VeskRecordingFlow::Prepared { target, m_model->options(),
             [this, session, target, countsDown](std::function<void()> countedDown, VeskRecordingFlow::Done shown) {
                 beforeFirstFrame(session, target, countsDown, std::move(countedDown), std::move(shown));
             } },
        nullptr);
}

// The target is the one the recorder opened with, handed along: the model's
// may have changed or gone while the desktop's dialog was up.
void VeskRecordingSessionStart::beforeFirstFrame(const std::shared_ptr<Session>& session, const RecordingTarget& target, bool countsDown,
    std::function<void()> countedDown, VeskRecordingFlow::Done done)
{
    // The function current() would be false by now, as done was taken in afterCamera; comparing
    // the pointer still catches a cancel or a newer request.
    if (m_session != session)
        return done(std::make_exception_ptr(CaptureError::cancelled()));
    if (!countsDown) {
        // Called without a countdown too, so the caller gets the same signal on both paths.
        countedDown();
        return showRecordingFurniture(session, target, std::move(done));
    }
    m_parts.overlay->countdown(target, session->displays, windowsToRecord(*session),
        [this, session, target, done = std::move(done)](std::exception_ptr error) mutable {
            // A countdown that ran to its end after the session was dropped is turned into a
            // cancellation; an error of its own is passed on unchanged.
            if (!error && m_session != session)
                error = std::make_exception_ptr(CaptureError::cancelled());
            if (error)
                return done(error);
            showRecordingFurniture(session, target, std::move(done));
        },
        std::move(countedDown));
    // Asked after the call, so nothing is logged when no countdown is running by then.
    if (m_parts.overlay->isCountingDown())
        recordingAppLog().info("Countdown shown");
}

void VeskRecordingSessionStart::showRecordingFurniture(
    const std::shared_ptr<Session>& session, const RecordingTarget& target, VeskRecordingFlow::Done done)
{
    // The veil left from the preparation goes before the first frame, out of
    // the recording's sight (a shared screen's pictures take it in).
    m_parts.overlay->withdrawMarks([this, session, target, done = std::move(done)](bool withdrawn) {
        if (!withdrawn || m_session != session)
            return done(std::make_exception_ptr(CaptureError::cancelled()));
        // The border is optional: when no frame can be found for the target, the recording goes
        // ahead without one. The final call tells the caller it may begin, so it comes after the
        // border has been requested.
        if (const auto frame = VeskRecordingOverlayLayout::contentFrame(target, session->displays, windowsToRecord(*session)))
            m_parts.overlay->showBorder(VeskRecordingOverlay::BorderState::recording, *frame);
        done(nullptr);
    });
}

}
