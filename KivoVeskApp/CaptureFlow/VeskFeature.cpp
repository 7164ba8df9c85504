/*
 * Runs a screen capture as a chain of continuations that share one Run: a step hands it to an
 * asynchronous effect, and the callback goes on only if the feature is alive and the Run has not
 * exited. requestCapture adds the repeat and single-task checks, then joins capture in runCapture;
 * from there the path is displays, selection, image, document. m_generation, raised by each
 * accepted run and by stop(), lets a late answer see that its run is out of date. An accepted run
 * closes through exit, which frees the capture slot. Nothing is locked, so calls and answers must
 * share one thread.
 */
#include "KivoVeskApp/CaptureFlow/VeskFeature.h"

#include "KivoVesk/Capture/CaptureError.h"
#include "KivoVesk/Capture/CaptureFailureText.h"
#include "KivoVesk/Capture/ScreenCaptureRegion.h"
#include "KivoVesk/FrameStyle.h"
#include "KivoVesk/VeskDocument.h"
#include "KivoVeskApp/CaptureFlow/CaptureFlowLog.h"
#include "Platform/CancelledError.h"
#include "Platform/Defaults.h"
#include "Platform/Localization.h"

#include <QtGui/QGuiApplication>

#include <new>

namespace kivo {

namespace {

// Rethrows the stored exception to sort it by type. The bad_alloc handler must stay above the
// std::exception one, its base class, or running out of memory would be described from what()
// instead.
std::string describeCaptureError(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const CaptureError& captureError) {
        return captureError.errorDescription();
    } catch (const std::bad_alloc&) {
        return localized("KivoVeskApp", "There is not enough memory for the capture.");
    } catch (const std::exception& other) {
        return captureFailureText(other.what());
    } catch (...) {
        return CaptureError::noContent().errorDescription();
    }
}

// Feeds the request log only. The qGuiApp test lets the flow run in a process that has no GUI
// application object.
bool captureAppIsActive()
{
    return qGuiApp && QGuiApplication::applicationState() == Qt::ApplicationActive;
}

}

// One capture between its entry checks and its exit, and the request task that
// serves it (a capture started directly has no task and is never cancelled).
struct VeskFeature::Run {
    CaptureMode mode = CaptureMode::area;
    bool fromHotKey = false;
    std::optional<Clock::Instant> requestedAt; // a request's, in the repeat window
    // The value of m_generation when this run was accepted. A refused run keeps 0.
    std::int64_t g = 0;
    // Read before the stills are requested, so moving the mouse while they are taken does not
    // change which display a fullscreen capture picks.
    QPointF pointer;
    // Set as soon as the watcher reports the desktop's tool, so the steps before the document can
    // give up early.
    bool collision = false;
    bool cancelled = false; // the request task was cancelled by stop()
    bool exited = false;
    std::function<void()> cancelWatcher;
    // Stays false for a run that is not from a hot key, which proceedToDocument does not hold
    // back.
    bool watcherDone = false;
    bool watcherVerdict = false;
    // The parked last step of a hot-key run whose image was ready before the watcher answered.
    std::function<void()> awaitingWatcher;
    std::function<void()> cancelScrolling;
    std::vector<DisplayCapture> displays;
    WindowCaptureSnapshot snapshot;
    QImage image;
    double scale = 1;
    bool windowCapture = false;
    std::function<void()> done;
};

// Keeps pointers to defaults and clock, so both must outlive the feature. The flags are assigned
// directly, without changed(), because nothing can be connected to the signal yet.
VeskFeature::VeskFeature(Defaults& defaults, Effects effects, Clock& clock)
    : m_defaults(&defaults)
    , m_effects(std::move(effects))
    , m_clock(&clock)
{
    m_systemShortcutsKnownOn = m_defaults->boolValue("vesk.onboarding.systemShortcutsKnownOn").value_or(false);
    m_shortcutSetupSkipped = m_defaults->boolValue("vesk.onboarding.shortcutsSkipped").value_or(false);
    m_pendingOnboardingStep = m_defaults->stringValue("vesk.onboarding.pending");
    readHotKeys();
    refreshLegacyConflict();
}

// Callbacks hold m_alive weakly and test whether it has expired, so an effect that answers after
// destruction returns before it touches this object.
VeskFeature::~VeskFeature()
{
    *m_alive = false;
}

// The number must be the same at registration and in stop(), which unregisters by it. A mode whose
// enum value is 2 gets 12.
std::uint32_t VeskFeature::hotKeyIdentifier(CaptureMode mode)
{
    return 10 + static_cast<std::uint32_t>(mode);
}

QImage VeskFeature::cropCapture(const DisplayCapture& display, const QRectF& rect)
{
    const ScreenCaptureRegion region(display, rect); // throws noContent
    // toAlignedRect grows the rectangle outwards to whole pixels: x from 10.4 to 15.6 becomes 10
    // to 16, six pixels wide, so a partly covered edge pixel is kept. copy makes a deep copy, so
    // the cut does not hold on to the whole still.
    const QImage cut = display.image.copy(region.pixelRect.toAlignedRect());
    if (cut.isNull() || cut.width() <= 0 || cut.height() <= 0)
        throw CaptureError::noContent();
    return cut;
}

void VeskFeature::setEnabled(bool enabled)
{
    setObserved(m_isEnabled, enabled);
}

// Stores the value before it emits, so a slot reads the new state, and stays silent when nothing
// changed.
void VeskFeature::setObserved(bool& field, bool value)
{
    if (field == value)
        return;
    field = value;
    emit changed();
}

void VeskFeature::requestCapture(CaptureMode mode, bool fromHotKey)
{
    if (!m_isEnabled || m_captureTask || m_isCapturing)
        return;
    // Checked before the time is noted below, so a request refused here does not start a repeat
    // window. runCapture asks again because capture() does not pass this way.
    if (mode == CaptureMode::scrolling && m_effects.recordingBusy && m_effects.recordingBusy())
        return;
    const auto now = m_effects.captureRequestNow ? m_effects.captureRequestNow() : m_clock->now();
    const auto last = m_lastCaptureRequests.find(mode);
    // The window counts from the last accepted request of the same mode, and dropped ones do not
    // extend it. After one accepted at 0 ms, a repeat at 400 ms is dropped, while at 500 ms the
    // window no longer refuses it.
    if (last != m_lastCaptureRequests.end() && now - last->second < repeatWindow)
        return;
    m_lastCaptureRequests[mode] = now;
    captureFlowRequestStarted();
    captureFlowLog().info("Capture requested mode=" + CaptureModes::rawValue(mode)
        + " active=" + (captureAppIsActive() ? "1" : "0"));
    const auto request = ++m_captureRequestGeneration;
    auto task = std::make_shared<Run>();
    task->requestedAt = now;
    // Stored before runCapture, which can finish before it returns; done must then find the task
    // in place to clear it.
    m_captureTask = task;
    std::weak_ptr<bool> alive = m_alive;
    task->done = [this, alive, request] {
        // After stop() and a new request, the old run's done sees another request number and
        // leaves the newer task alone.
        if (!alive.expired() && m_captureRequestGeneration == request)
            m_captureTask = nullptr;
    };
    runCapture(task, mode, fromHotKey);
}

void VeskFeature::capture(CaptureMode mode, bool fromHotKey, std::function<void()> done)
{
    auto run = std::make_shared<Run>();
    run->done = std::move(done);
    runCapture(run, mode, fromHotKey);
}

void VeskFeature::runCapture(const std::shared_ptr<Run>& run, CaptureMode mode, bool fromHotKey)
{
    run->mode = mode;
    run->fromHotKey = fromHotKey;
    const bool busyRecording = mode == CaptureMode::scrolling && m_effects.recordingBusy && m_effects.recordingBusy();
    // A refused run calls done itself and must not go through exit, which would clear
    // m_isCapturing while another run may still own it.
    if (!m_isEnabled || run->cancelled || busyRecording || m_isCapturing) {
        run->exited = true;
        if (auto done = std::move(run->done))
            done();
        return;
    }
    // Claims the slot before any effect is called, so a capture started from inside one is
    // refused.
    m_isCapturing = true;
    run->g = ++m_generation;
    if (m_effects.cancelSelection)
        m_effects.cancelSelection();
    // A missing preflight effect counts as permission denied.
    if (!m_effects.preflight || !m_effects.preflight()) {
        presentPermissionSetup();
        return exit(run);
    }
    captureFlowLog().info("Capture permission preflight passed");
    setObserved(m_needsScreenRecording, false);
    setObservedValue(m_errorMessage, std::optional<std::string>());
    run->pointer = m_effects.mouseLocation ? m_effects.mouseLocation() : QPointF();
    if (fromHotKey) {
        startWatcher(run);
        // The watcher may answer before detectSystemCapture returns; the collision has then been
        // presented and no stills are needed.
        if (run->collision)
            return exit(run);
    }
    std::weak_ptr<bool> alive = m_alive;
    m_effects.captureDisplays([this, alive, run](std::optional<std::vector<DisplayCapture>> displays, std::exception_ptr error) {
        if (alive.expired() || run->exited)
            return;
        if (error)
            return fail(run, error);
        run->displays = std::move(*displays);
        proceedAfterDisplays(run);
    });
}

void VeskFeature::startWatcher(const std::shared_ptr<Run>& run)
{
    if (!m_effects.detectSystemCapture) {
        // With no watcher to wait for, the document step must not be held back.
        run->watcherDone = true;
        return;
    }
    std::weak_ptr<bool> alive = m_alive;
    // Held weakly, so a watcher that outlasts the run does not keep its frozen images in memory.
    std::weak_ptr<Run> weakRun = run;
    auto cancelled = std::make_shared<bool>(false);
    auto cancel = m_effects.detectSystemCapture([this, alive, weakRun, cancelled](bool seen) {
        auto run = weakRun.lock();
        if (alive.expired() || !run || *cancelled || run->watcherDone)
            return;
        bool verdict = false;
        // A sighting counts only while this run is current. A late one just marks the watcher as
        // done, and shouldStop ends the run.
        if (seen && m_generation == run->g && m_isEnabled) {
            // Must come before systemCaptureSeen: that closes the overlay, whose answer can arrive
            // at once, and selectionEnded then needs the flag to keep the repeat window.
            run->collision = true;
            verdict = true;
            systemCaptureSeen(run->mode);
        }
        run->watcherDone = true;
        run->watcherVerdict = verdict;
        if (auto resume = std::move(run->awaitingWatcher))
            resume();
    });
    run->cancelWatcher = [cancelled, cancel] {
        *cancelled = true;
        if (cancel)
            cancel();
    };
}

// Lets an observed clash override an earlier acknowledged or skipped setup, in memory and in the
// defaults. The flags are written before the readiness refresh and the collision window, which
// receives this object and can read them.
void VeskFeature::systemCaptureSeen(CaptureMode mode)
{
    setObserved(m_systemShortcutsKnownOn, true);
    setObserved(m_shortcutSetupSkipped, false);
    m_defaults->setBool("vesk.onboarding.systemShortcutsKnownOn", true);
    m_defaults->setBool("vesk.onboarding.shortcutsAcknowledged", false);
    m_defaults->setBool("vesk.onboarding.shortcutsSkipped", false);
    if (m_effects.cancelSelection)
        m_effects.cancelSelection();
    refreshShortcutReadiness();
    if (m_effects.presentCollision)
        m_effects.presentCollision(*this, hotKey(mode));
}

// A run accepted as generation 4 is stale once stop() has raised the counter to 5. Disabling the
// feature has the same effect without touching the counter.
bool VeskFeature::isStale(const Run& run) const
{
    return !m_isEnabled || m_generation != run.g;
}

// When this returns true the run has already been closed through fail or exit, so the caller must
// return at once. Cancellation travels as CancelledError, which fail treats as silent.
bool VeskFeature::shouldStop(const std::shared_ptr<Run>& run)
{
    if (run->cancelled) {
        fail(run, std::make_exception_ptr(CancelledError()));
        return true;
    }
    if (isStale(*run)) {
        exit(run);
        return true;
    }
    return false;
}

void VeskFeature::proceedAfterDisplays(const std::shared_ptr<Run>& run)
{
    captureFlowLog().info("Frozen displays ready count=" + std::to_string(run->displays.size()));
    captureFlowStage("Frozen displays on the main thread");
    if (run->collision)
        return exit(run);
    if (shouldStop(run))
        return;
    switch (run->mode) {
    case CaptureMode::fullscreen:
        for (const auto& display : run->displays) {
            // With frames spanning x 0 to 1920 and 1920 to 3840, a pointer at 1920 fails the first
            // display and matches the second, so a shared edge never matches both.
            const QRectF frame = display.space.appKitFrame;
            // Left and bottom edges belong to the display, right and top do not.
            if (run->pointer.x() >= frame.left() && run->pointer.x() < frame.right() && run->pointer.y() >= frame.top()
                && run->pointer.y() < frame.bottom()) {
                run->image = display.image;
                run->scale = display.space.scale;
                return proceedToDocument(run);
            }
        }
        // Reached when the pointer lies on none of the displays, for example in a gap between
        // them, or when there are no displays.
        return fail(run, std::make_exception_ptr(CaptureError::noContent()));
    case CaptureMode::scrolling:
        // A scrolling capture works on a region, so the overlay gets an empty window list and no
        // snapshot is requested.
        run->snapshot = {};
        return proceedToSelection(run);
    case CaptureMode::area:
    case CaptureMode::window:
        break;
    }
    std::weak_ptr<bool> alive = m_alive;
    m_effects.windowSnapshot([this, alive, run](std::optional<WindowCaptureSnapshot> snapshot, std::exception_ptr error) {
        if (alive.expired() || run->exited)
            return;
        if (error)
            return fail(run, error);
        // Kept on the run because captureWindow later needs the same snapshot from which the
        // overlay's window list came.
        run->snapshot = std::move(*snapshot);
        proceedToSelection(run);
    });
}

void VeskFeature::proceedToSelection(const std::shared_ptr<Run>& run)
{
    if (run->collision)
        return exit(run);
    if (shouldStop(run))
        return;
    std::weak_ptr<bool> alive = m_alive;
    m_effects.selectCapture(run->displays, run->snapshot.windows, run->mode,
        [this, alive, run](std::optional<VeskCaptureSelection> selection, std::exception_ptr error) {
            if (alive.expired() || run->exited)
                return;
            // Comes before the error check, so Escape, which arrives as an error, ends the repeat
            // window as well.
            selectionEnded(*run);
            if (error)
                return fail(run, error);
            proceedWithSelection(run, std::move(*selection));
        });
}

// Request accepted at 1000 ms, overlay closed with Escape at 1200 ms: the entry is erased, and a
// press at 1300 ms passes although only 300 ms have gone by. The time is compared so that a newer
// request's entry stays.
void VeskFeature::selectionEnded(const Run& run)
{
    // The desktop's screenshot tool taking the same press closes the overlay
    // too, but the user did nothing: the window still guards the key.
    if (!run.requestedAt || run.collision)
        return;
    const auto last = m_lastCaptureRequests.find(run.mode);
    if (last != m_lastCaptureRequests.end() && last->second == *run.requestedAt)
        m_lastCaptureRequests.erase(last);
}

void VeskFeature::proceedWithSelection(const std::shared_ptr<Run>& run, VeskCaptureSelection selection)
{
    if (shouldStop(run))
        return;
    std::weak_ptr<bool> alive = m_alive;
    if (selection.kind == VeskCaptureSelection::Kind::window) {
        m_effects.captureWindow(run->snapshot, selection.windowID, selection.display,
            [this, alive, run](std::optional<WindowCapture> window, std::exception_ptr error) {
                if (alive.expired() || run->exited)
                    return;
                if (error)
                    return fail(run, error);
                run->image = window->image;
                run->scale = window->scale;
                run->windowCapture = true;
                proceedToDocument(run);
            });
        return;
    }
    QImage cut;
    // cropCapture throws, and an exception leaving this callback would skip exit and leave
    // m_isCapturing set, refusing later captures.
    try {
        cut = cropCapture(selection.display, selection.rect);
    } catch (...) {
        return fail(run, std::current_exception());
    }
    run->scale = selection.display.space.scale;
    if (run->mode != CaptureMode::scrolling) {
        run->image = std::move(cut);
        return proceedToDocument(run);
    }
    run->cancelScrolling = m_effects.captureScrolling(selection.display, selection.rect, cut,
        [this, alive, run](std::optional<QImage> stitched, std::exception_ptr error) {
            if (alive.expired() || run->exited)
                return;
            // The scrolling capture has answered, so stop() must no longer find a canceller for
            // it.
            run->cancelScrolling = nullptr;
            if (error)
                return fail(run, error);
            run->image = std::move(*stitched);
            proceedToDocument(run);
        });
}

// A hot-key run may enter twice: if the watcher is still undecided, the step parks itself and the
// watcher's answer calls it again. The stop check comes after the wait, since the feature may have
// been stopped or disabled meanwhile.
void VeskFeature::proceedToDocument(const std::shared_ptr<Run>& run)
{
    if (run->fromHotKey && !run->watcherDone) {
        // The function is stored in the run itself, so a strong reference would make the run own
        // itself and never be freed.
        std::weak_ptr<Run> weakRun = run;
        run->awaitingWatcher = [this, weakRun] {
            if (auto run = weakRun.lock(); run && !run->exited)
                proceedToDocument(run);
        };
        return;
    }
    if (run->fromHotKey && run->watcherVerdict)
        return exit(run);
    if (shouldStop(run))
        return;
    finishDocument(run);
}

void VeskFeature::finishDocument(const std::shared_ptr<Run>& run)
{
    VeskDocument document(run->image, run->scale);
    if (run->windowCapture)
        document.frame = FrameStyle::standard;
    bool rawCopied = false;
    if (m_defaults->boolValue("vesk.copyRawOnCapture").value_or(true) && m_effects.copyRaw) {
        // A window capture is copied as rendered with its frame when a renderer exists; other
        // captures are copied as the bare image.
        const QImage raw = run->windowCapture && m_effects.renderDocument
            ? m_effects.renderDocument(document, run->scale)
            : run->image;
        switch (m_effects.copyRaw(raw, document)) {
        case VeskRawCopy::copied:
            rawCopied = true;
            break;
        case VeskRawCopy::refused:
            break;
        case VeskRawCopy::encodingFailed:
            // The capture itself is good: it still opens; only the copy is reported.
            captureFlowLog().error("Capture raw copy failed: the image could not be encoded");
            if (m_effects.reportCopyFailure)
                m_effects.reportCopyFailure(localized("KivoVeskApp", "The capture could not be copied to the clipboard."));
            break;
        }
    }
    captureFlowLog().info("Capture opening editor size=" + std::to_string(run->image.width()) + "x"
        + std::to_string(run->image.height()));
    // Back before the new editor, so that it opens above them.
    if (m_effects.captureEnded)
        m_effects.captureEnded();
    // The document is moved away here, so the raw copy has to come first. m_isCapturing is still
    // set, so a capture started from this handler is refused.
    if (m_effects.captureCompleted)
        m_effects.captureCompleted(std::move(document), run->mode, rawCopied);
    // A hot-key run gets this far only if the watcher did not report a clash, so the stored belief
    // that the desktop also takes the keys is withdrawn.
    if (run->fromHotKey) {
        setObserved(m_systemShortcutsKnownOn, false);
        m_defaults->setBool("vesk.onboarding.systemShortcutsKnownOn", false);
        refreshShortcutReadiness();
    }
    exit(run);
}

// Sorts the error and closes the run: cancellation and stale runs end without a message, a denied
// permission leads to the setup, and the rest is recorded and shown. An exception of another type
// leaves both flags false and so is shown.
void VeskFeature::fail(const std::shared_ptr<Run>& run, std::exception_ptr error)
{
    bool silent = false;
    bool permission = false;
    try {
        std::rethrow_exception(error);
    } catch (const CancelledError&) {
        silent = true;
    } catch (const CaptureError& captureError) {
        silent = captureError.kind() == CaptureError::Case::cancelled;
        permission = captureError.kind() == CaptureError::Case::permissionDenied;
    } catch (...) {
    }
    if (silent || isStale(*run))
        return exit(run);
    const std::string description = describeCaptureError(error);
    captureFlowLog().error("Capture failed: " + description);
    if (permission) {
        presentPermissionSetup();
        return exit(run);
    }
    setObservedValue(m_errorMessage, std::optional<std::string>(description));
    // The capture ends before the alert shows: an alert the desktop keeps behind
    // other windows must not leave every later capture refused.
    exit(run);
    if (m_effects.showCaptureError)
        m_effects.showCaptureError(localized("KivoVeskApp", "Could Not Capture Screen"), description);
}

// Safe to reach twice, as only the first call acts. The exited mark goes up first because the
// canceller and captureEnded may call back into the run; the slot is freed before done, so done
// may start the next capture.
void VeskFeature::exit(const std::shared_ptr<Run>& run)
{
    if (run->exited)
        return;
    run->exited = true;
    if (auto cancel = std::move(run->cancelWatcher))
        cancel();
    run->awaitingWatcher = nullptr;
    m_isCapturing = false;
    if (m_effects.captureEnded)
        m_effects.captureEnded();
    if (auto done = std::move(run->done))
        done();
}

// The pending step is stored before anything is presented, because the onboarding fallback gets
// this object and can read the step from it.
void VeskFeature::presentPermissionSetup()
{
    setObserved(m_needsScreenRecording, true);
    setPendingOnboardingStep("permission");
    if (m_effects.presentPermission)
        m_effects.presentPermission();
    else if (m_effects.presentOnboarding)
        m_effects.presentOnboarding(*this);
}

// May be called again while running: the keys and the onboarding record are checked anew, but
// m_started allows onboarding to be presented once until stop().
void VeskFeature::start()
{
    if (!m_isEnabled)
        return;
    recheckSystemShortcuts();
    if (!m_observingKeyboard && m_effects.observeKeyboardChanges) {
        // stop() leaves this set, so a restart does not add a second keyboard observer.
        m_observingKeyboard = true;
        std::weak_ptr<bool> alive = m_alive;
        m_effects.observeKeyboardChanges([this, alive] {
            if (!alive.expired())
                keyboardChanged();
        });
    }
    // The keys first: the setup then asks only about what really needs the
    // user, a key that could not be had or the desktop's own keys on ours.
    refreshHotKeys();
    const bool permitted = m_effects.preflight && m_effects.preflight();
    // Shortcuts are considered only once capturing is permitted, so when both are open the
    // permission step is the one recorded.
    const bool shortcutsNeedUser = permitted && needsShortcutSetup();
    if (m_pendingOnboardingStep == std::optional<std::string>("shortcuts") && !shortcutsNeedUser)
        settleOnboarding(); // asked at an earlier start, settled since (the keys were just registered)
    else if (!m_pendingOnboardingStep && !isOnboardingComplete()) {
        if (!permitted)
            setPendingOnboardingStep("permission");
        else if (shortcutsNeedUser)
            setPendingOnboardingStep("shortcuts");
        else
            settleOnboarding(); // nothing to ask (the keys were just registered)
    }
    if (!m_started) {
        m_started = true;
        if (m_pendingOnboardingStep && m_effects.presentOnboarding)
            m_effects.presentOnboarding(*this);
    }
}

// Both counters rise before the cancellers run, so answers they trigger find their run stale.
// m_isCapturing is left to that run's own exit; until then new captures are refused, even after a
// restart.
void VeskFeature::stop()
{
    ++m_generation;
    ++m_captureRequestGeneration;
    // Without this, a press soon after a restart could be dropped as a repeat of one made before
    // the stop.
    m_lastCaptureRequests.clear();
    if (auto task = std::exchange(m_captureTask, nullptr)) {
        task->cancelled = true;
        if (auto cancel = std::move(task->cancelScrolling))
            cancel();
    }
    m_retryTimer.cancel();
    setObservedValue(m_registeredHotKeyModes, std::set<CaptureMode>());
    m_hotKeyRegistrationAttempted = false;
    m_hotKeysSuspendedForMenu = false;
    if (m_effects.cancelSelection)
        m_effects.cancelSelection();
    // Goes through all modes, registered or not, so the effect has to accept an identifier that
    // holds no key.
    for (const auto mode : CaptureModes::allCases)
        if (m_effects.unregisterHotKey)
            m_effects.unregisterHotKey(hotKeyIdentifier(mode));
    m_started = false;
    if (m_effects.dismissOnboarding)
        m_effects.dismissOnboarding();
    if (m_effects.dismissCollision)
        m_effects.dismissCollision(*this);
}

}
