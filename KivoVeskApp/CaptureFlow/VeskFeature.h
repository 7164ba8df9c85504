#pragma once

#include "KivoInteraction/HotKey.h"
#include "KivoVesk/Capture/CapturableWindow.h"
#include "KivoVesk/Capture/CaptureMode.h"
#include "KivoVesk/Capture/DisplayCapture.h"
#include "KivoVesk/Capture/WindowCapture.h"
#include "KivoVesk/Capture/WindowCaptureSnapshot.h"
#include "KivoVeskApp/CaptureFlow/VeskCaptureSelection.h"
#include "KivoVeskApp/CaptureFlow/VeskFeatureTypes.h"
#include "Platform/Clock.h"

#include <QtCore/QObject>
#include <QtCore/QPointF>

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <vector>

namespace kivo {

class Defaults;
class VeskDocument;

// The capture controller: one per process, on the main thread. It takes capture
// requests (hot keys, the tray menu, the command line), refuses repeats and
// overlapping captures, and runs one capture at a time along a fixed road:
// permission check, frozen stills of every display, the selection overlay or a
// scrolling capture, the image, a document, an optional raw copy to the
// clipboard, and the hand-over to Recent and the editor. It also keeps the hot
// keys registered (with a short bounded retry), gives way to the tray menu while
// it is open, and keeps the onboarding record.
//
// Every platform effect comes in through Effects, so the road runs without a
// display, a window or a clock; the application shell fills them (see
// VeskCaptureSetup). Asynchronous effects answer once, on the main thread.
class VeskFeature : public QObject {
    Q_OBJECT
public:
    struct Effects {
        std::function<bool()> preflight;
        std::function<QPointF()> mouseLocation; // AppKit global points
        std::function<Clock::Instant()> captureRequestNow;
        std::function<bool()> recordingBusy; // the recording flow is not idle
        std::function<void(VeskAsync<std::vector<DisplayCapture>>)> captureDisplays;
        // The capture no longer needs the screens as they were: what the
        // capture put out of the way (our own windows) may come back. Called
        // before the editor opens and when the capture ends, maybe twice.
        std::function<void()> captureEnded;
        std::function<void(VeskAsync<WindowCaptureSnapshot>)> windowSnapshot;
        std::function<void(const WindowCaptureSnapshot&, std::uint32_t, const DisplayCapture&, VeskAsync<WindowCapture>)>
            captureWindow;
        std::function<void(std::vector<DisplayCapture>, std::vector<CapturableWindow>, CaptureMode,
            VeskAsync<VeskCaptureSelection>)>
            selectCapture;
        std::function<void()> cancelSelection; // ends an open overlay with "cancelled"
        // A scrolling capture of the region, seeded with the cut; answers a canceller.
        std::function<std::function<void()>(const DisplayCapture&, QRectF, QImage, VeskAsync<QImage>)> captureScrolling;
        // Watches whether the desktop's own screenshot tool took the same key press;
        // answers a canceller.
        std::function<std::function<void()>(std::function<void(bool)>)> detectSystemCapture;
        std::function<QImage(const VeskDocument&, double scale)> renderDocument;
        std::function<VeskRawCopy(const QImage&, const VeskDocument&)> copyRaw;
        std::function<void(VeskDocument, CaptureMode, bool rawCopied)> captureCompleted;
        std::function<void(const std::string& message, const std::string& detail)> showCaptureError;
        std::function<void(const std::string& message)> reportCopyFailure;
        std::function<void()> presentPermission; // none: onboarding with its permission step
        std::function<void(VeskFeature&)> presentOnboarding;
        std::function<void()> dismissOnboarding;
        std::function<void(VeskFeature&, std::optional<HotKey>)> presentCollision;
        std::function<void(VeskFeature&)> dismissCollision;
        // Another client of the display holds one of our shortcuts (X answered
        // BadAccess) after the bounded retries: told once per combination until
        // it registers again.
        std::function<void(VeskFeature&, const HotKey&)> presentHeldShortcut;
        std::function<void(const HotKey&, std::uint32_t, std::function<void()>)> registerHotKey; // throws on failure
        std::function<void(std::uint32_t)> unregisterHotKey;
        // Calls its argument whenever the keyboard's mapping or layout changed.
        std::function<void(std::function<void()>)> observeKeyboardChanges;
        std::function<VeskShortcutState(const std::vector<HotKey>&)> shortcutConflicts;
        std::function<std::vector<VeskRunningApplication>()> runningApplications;
        // The settings' shortcut rows, the row of this key focused (none: no row).
        std::function<void(std::optional<HotKey>)> openShortcutSettings;
    };

    // A second request of a mode this soon after the last one accepted is a
    // key's auto-repeat or a double press, and is dropped; once the overlay
    // of that request has come and gone (a choice, Escape, a close), the
    // user has acted since, and a new press opens a new overlay at once.
    static constexpr auto repeatWindow = std::chrono::milliseconds(500);
    static constexpr auto hotKeyRetryDelay = std::chrono::milliseconds(200);
    static constexpr int hotKeyRetries = 5;
    // After the quick retries, a shortcut another program holds is tried
    // again this often, so it is taken as soon as that program lets it go.
    static constexpr auto heldShortcutRetryInterval = std::chrono::seconds(10);
    static inline const std::string siblingBundleID = "org.kivo.KivoTrell";

    VeskFeature(Defaults& defaults, Effects effects, Clock& clock);
    ~VeskFeature() override;

    static std::uint32_t hotKeyIdentifier(CaptureMode mode);
    static std::optional<HotKey> defaultHotKey(CaptureMode mode);
    static bool isSystemScreenshotShortcut(const HotKey& key);
    static std::string hotKeyPreferenceKey(CaptureMode mode);
    // The rectangle (AppKit global) cut out of the display's frozen image; throws
    // CaptureError noContent when nothing of it lies on the display.
    static QImage cropCapture(const DisplayCapture& display, const QRectF& rect);

    // The road.
    void requestCapture(CaptureMode mode, bool fromHotKey);
    void capture(CaptureMode mode, bool fromHotKey, std::function<void()> done = {});
    void start();
    void stop();
    void presentPermissionSetup();

    // Hot keys and shortcut readiness.
    std::optional<HotKey> hotKey(CaptureMode mode) const;
    void setHotKey(std::optional<HotKey> key, CaptureMode mode);
    std::optional<HotKey> menuHotKey(CaptureMode mode) const;
    // Registers the keys where they are not held yet: a key the desktop
    // already gave stays as it is, one that was refused is asked for again.
    void refreshHotKeys();
    // Asks for every key again, the held ones too (the desktop's own
    // shortcuts changed what it holds for the app).
    void refreshHotKeysAnew();
    bool registerAllHotKeys();
    void suspendHotKeysForMenu();
    std::optional<std::string> unavailableShortcutMessage() const;
    bool recheckSystemShortcuts();
    std::vector<HotKey> systemShortcutCollisions() const;
    void refreshShortcutReadiness();
    void refreshLegacyConflict();
    bool isOnboardingComplete() const;
    void hotKeyAction(CaptureMode mode);
    void applicationDidBecomeActive();
    void workspaceApplicationsChanged();
    void resumeHotKeysAfterMenu();
    // The keyboard changed: a shortcut another program held may be free.
    void keyboardChanged();

    // Onboarding record.
    void setPendingOnboardingStep(const std::string& step);
    bool needsShortcutSetup() const;
    void acknowledgeShortcutSetup();
    void skipShortcutSetup();
    void finishOnboarding();

    // State.
    bool isEnabled() const { return m_isEnabled; }
    void setEnabled(bool enabled);
    bool isCapturing() const { return m_isCapturing; }
    bool hasCaptureTask() const { return m_captureTask != nullptr; }
    bool needsScreenRecording() const { return m_needsScreenRecording; }
    const std::optional<std::string>& errorMessage() const { return m_errorMessage; }
    const std::set<CaptureMode>& registeredHotKeyModes() const { return m_registeredHotKeyModes; }
    bool hotKeyRegistrationAttempted() const { return m_hotKeyRegistrationAttempted; }
    bool hotKeysSuspendedForMenu() const { return m_hotKeysSuspendedForMenu; }
    bool hasHotKeyRetry() const { return m_retryTimer.isActive(); }
    bool hasHeldShortcutRetry() const { return m_heldRetryTimer.isActive(); }
    // Another client of the display held it at the last registration.
    bool isHeldElsewhere(const HotKey& key) const { return m_heldElsewhere.count(key) > 0; }
    const std::optional<VeskConflict>& conflict() const { return m_conflict; }
    const std::optional<std::string>& pendingOnboardingStep() const { return m_pendingOnboardingStep; }
    bool systemShortcutsKnownOn() const { return m_systemShortcutsKnownOn; }
    bool shortcutSetupSkipped() const { return m_shortcutSetupSkipped; }
    const std::map<CaptureMode, HotKey>& hotKeys() const { return m_hotKeys; }
    std::int64_t generation() const { return m_generation; }
    std::function<void()> beforeHotKeyCapture;
    Effects& effects() { return m_effects; }
    Defaults& defaults() const { return *m_defaults; }

signals:
    // An observed value changed (enabled, permission need, error, registered
    // modes, conflict, hot keys, onboarding step and flags).
    void changed();

private:
    struct Run;
    void runCapture(const std::shared_ptr<Run>& run, CaptureMode mode, bool fromHotKey);
    void proceedAfterDisplays(const std::shared_ptr<Run>& run);
    void proceedToSelection(const std::shared_ptr<Run>& run);
    void proceedWithSelection(const std::shared_ptr<Run>& run, VeskCaptureSelection selection);
    void proceedToDocument(const std::shared_ptr<Run>& run);
    void finishDocument(const std::shared_ptr<Run>& run);
    void fail(const std::shared_ptr<Run>& run, std::exception_ptr error);
    void exit(const std::shared_ptr<Run>& run);
    bool isStale(const Run& run) const;
    bool shouldStop(const std::shared_ptr<Run>& run);
    void startWatcher(const std::shared_ptr<Run>& run);
    void selectionEnded(const Run& run);
    void systemCaptureSeen(CaptureMode mode);

    void readHotKeys();
    void retryHotKeys();
    void retryHeldShortcuts();
    bool mayRegisterHotKeys() const;
    // Every key not held waits on the desktop's own bindings (no quick retry helps).
    bool missingKeysAwaitDesktopBinding() const;
    void settleOnboarding();
    void reportHeldShortcuts();
    void setObserved(bool& field, bool value);
    template <class T>
    void setObservedValue(T& field, T value)
    {
        if (field == value)
            return;
        field = std::move(value);
        emit changed();
    }

    Defaults* m_defaults;
    Effects m_effects;
    Clock* m_clock;
    bool m_isEnabled = true;
    bool m_needsScreenRecording = false;
    std::optional<std::string> m_errorMessage;
    std::set<CaptureMode> m_registeredHotKeyModes;
    bool m_hotKeyRegistrationAttempted = false;
    bool m_hotKeysSuspendedForMenu = false;
    std::optional<VeskConflict> m_conflict;
    std::optional<std::string> m_legacyTrellVersion;
    bool m_trellVersionUnavailable = false;
    std::map<CaptureMode, HotKey> m_hotKeys;
    std::set<HotKey> m_heldElsewhere; // refused with BadAccess at the last registration
    std::set<HotKey> m_awaitingDesktopBinding; // not among the desktop's own shortcuts at the last registration
    std::set<HotKey> m_reportedHeld;
    std::optional<std::string> m_pendingOnboardingStep;
    bool m_systemShortcutsKnownOn = false;
    bool m_shortcutSetupSkipped = false;
    bool m_started = false;

    std::int64_t m_generation = 0;
    std::int64_t m_captureRequestGeneration = 0;
    std::shared_ptr<Run> m_captureTask;
    bool m_isCapturing = false;
    std::map<CaptureMode, Clock::Instant> m_lastCaptureRequests;
    TimerHandle m_retryTimer;
    TimerHandle m_heldRetryTimer;
    int m_retryFailures = 0;
    bool m_observingKeyboard = false;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

}
