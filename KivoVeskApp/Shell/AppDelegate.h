#pragma once

#include "Platform/Clock.h"
#include "workflow/Retention.h"

#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QStringList>
#include <QtCore/QUrl>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

class QMenu;

namespace kivo {

class Defaults;
class HandoffReceiver;
class Pasteboard;
class SerialExecutor;
class VeskCaptureSetup;
class VeskFeature;
class VeskQuitReview;
class VeskShellTray;
class VeskOnboarding;
class VeskEditorKeyEquivalents;
class VeskEditorCoordinator;
class VeskRecentStore;
class VeskRecordingSetup;
class VeskStatusDropWindow;
class VeskSettingsWindowController;

// The spine of the running program: owns the long-lived controllers (capture
// controller with its hot keys, tray or launcher window, hand-off receiver,
// retention sweep), runs the launch sequence in order, routes files, URLs and
// actions that reach the one running instance, and answers a request to quit
// with a review that open work may refuse. Main thread only.
class AppDelegate : public QObject {
    Q_OBJECT
public:
    struct Options {
        std::optional<bool> trayAvailable; // none: ask the desktop
        bool startRetention = true;
        Clock* clock = nullptr; // none: the system clock
        // The relauncher's two steps at quit; none: the shared relauncher's.
        std::function<void()> cancelPendingRelaunch;
        std::function<void(std::function<void(bool)>)> performPendingRelaunch;
    };

    // How often idle free heap memory goes back to the system.
    static constexpr auto idleMemoryReleaseInterval = std::chrono::seconds(10);

    AppDelegate(Defaults& defaults, Options options);
    ~AppDelegate() override;

    // Launch: the retention sweep, Recent, the capture controller, the tray,
    // then the capture controller's start (hot keys, onboarding).
    void finishLaunching();

    // What reaches the running instance.
    void activate();
    void openUris(const QStringList& uris);
    void activateAction(const QString& actionName);
    // The quit review; on yes the termination steps run and the event loop
    // ends. `reply` (optional) hears the answer.
    void requestQuit(std::function<void(bool)> reply = {});
    // A second termination signal while the review waits on the user: quits
    // at once, without asking again.
    void quitWithoutReview();
    bool isReviewingQuit() const;
    // No downloaded code is ever run: with no update feed configured (none is,
    // in this build) the command says where updates come from.
    void checkUpdates();
    static constexpr const char* privateFolderProblemTitle = "Kivo Vesk cannot use its private folder";
    static constexpr const char* updatesMessage
        = "Updates for Kivo Vesk come from your package manager (or a new build of this folder).";

    // The strict opener of image files from outside (no state of the delegate).
    static void openFiles(const QList<QUrl>& urls);
    // Videos open in review windows one after another; each failure is shown
    // in an alert and the next one opens all the same.
    static void openVideos(const QStringList& files);

    VeskFeature& feature();
    // The recording flow with its overlays and recorder, made on first use.
    VeskRecordingSetup& recording();
    VeskShellTray* tray() const { return m_tray.get(); }
    HandoffReceiver* handoffReceiver() const { return m_handoffReceiver.get(); }
    VeskOnboarding* onboarding() const { return m_onboarding.get(); }
    // The settings window's controller, made on first need.
    VeskSettingsWindowController& settingsWindow();

signals:
    void willTerminate();

private:
    void installStatusItem();
    void reportPrivateFolderProblem(const std::filesystem::filesystem_error& error);
    QMenu* makeStatusMenu();
    void showDropWindow();
    void startIdleMemoryRelease();
    void startOperations();
    void terminate();
    void endEventLoop();
    void showOpenPanel();
    void presentOnboarding();
    QString shortcutText(const QString& actionName);
    HandoffReceiver* ensureHandoffReceiver();
    void recoverInterruptedRecordings(Clock::WallTime now);

    Defaults& m_defaults;
    Options m_options;
    std::unique_ptr<Pasteboard> m_pasteboard;
    std::unique_ptr<VeskCaptureSetup> m_capture;
    std::unique_ptr<VeskRecordingSetup> m_recording;
    std::unique_ptr<VeskShellTray> m_tray;
    std::unique_ptr<HandoffReceiver> m_handoffReceiver;
    std::unique_ptr<Retention::Task> m_sharedRetention;
    std::unique_ptr<VeskQuitReview> m_quitReview;
    std::unique_ptr<VeskOnboarding> m_onboarding;
    std::unique_ptr<VeskStatusDropWindow> m_dropWindow;
    std::unique_ptr<VeskEditorKeyEquivalents> m_keyEquivalents;
    std::unique_ptr<VeskSettingsWindowController> m_settings;
    std::unique_ptr<SerialExecutor> m_recordingRecovery;
    TimerHandle m_idleMemoryTimer;
    bool m_terminated = false;
};

}
