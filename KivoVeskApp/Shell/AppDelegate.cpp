#include "KivoVeskApp/Shell/AppDelegate.h"

#include "KivoActions/Shelf/FloatShelf.h"
#include "KivoActions/Upload/UploadAction.h"
#include "KivoInteraction/DesktopBoundHotKeyGrabber.h"
#include "KivoInteraction/HotKeyCenter.h"
#include "KivoInteraction/MenuKeyEquivalent.h"
#include "KivoPermissions/AppRelauncher.h"
#include "KivoVesk/Capture/CaptureMode.h"
#include "KivoVeskApp/CaptureFlow/VeskCaptureSetup.h"
#include "KivoVeskApp/CaptureFlow/VeskDesktopShortcuts.h"
#include "KivoVeskApp/CaptureFlow/VeskOnboarding.h"
#include "KivoPermissions/PermissionSetupController.h"
#include "KivoVeskApp/Editor/AlertSentenceDirection.h"
#include "KivoVeskApp/Editor/VeskOpenEditorHook.h"
#include "KivoVeskApp/EditorModel/VeskOutputSnapshot.h"
#include "KivoVeskApp/Editor/VeskEditorAlerts.h"
#include "KivoVeskApp/Editor/VeskEditorCoordinator.h"
#include "KivoVeskApp/Operations/VeskJobUndo.h"
#include "KivoVeskApp/Operations/VeskOperationHost.h"
#include "KivoVeskApp/Operations/VeskShelfPreviewReaders.h"
#include "KivoVeskApp/Recent/VeskRecentStore.h"
#include "KivoVeskApp/Recording/VeskRecordingMenuSection.h"
#include "KivoVeskApp/Recording/VeskRecordingRecovery.h"
#include "KivoVeskApp/Recording/VeskRecordingRecoveryAlert.h"
#include "KivoVeskApp/Recording/VeskRecordingSetup.h"
#include "KivoVeskApp/Editor/VeskSettingsStore.h"
#include "Platform/SerialExecutor.h"
#include "KivoVeskApp/Review/RecordingReviewCoordinator.h"
#include "KivoVeskApp/Shell/HandoffReceiver.h"
#include "KivoVeskApp/Shell/VeskAppInfo.h"
#include "KivoVeskApp/Shell/VeskEditorKeyEquivalents.h"
#include "KivoVeskApp/Shell/VeskFileOpener.h"
#include "KivoVeskApp/Shell/VeskLauncherWindow.h"
#include "KivoVeskApp/Shell/VeskQuitReview.h"
#include "KivoVeskApp/Shell/VeskStatusDropEditorActions.h"
#include "KivoVeskApp/Shell/VeskStatusDropPayload.h"
#include "KivoVeskApp/Shell/VeskStatusDropWindow.h"
#include "KivoVeskApp/Shell/VeskStatusMenu.h"
#include "KivoVeskApp/Shell/VeskShellTray.h"
#include "KivoVeskApp/EditorModel/VeskUploadNeedsSettings.h"
#include "KivoVeskApp/VeskSettingsWindow/VeskSettingsImport.h"
#include "KivoVeskApp/VeskSettingsPanes/VeskSettingsRecordingShortcuts.h"
#include "KivoVeskApp/VeskSettingsWindow/VeskSettingsWindowController.h"
#include "Platform/Defaults.h"
#include "Platform/Localization.h"
#include "Platform/Log.h"
#include "Platform/PrivateFolder.h"
#include "Platform/QtPasteboard.h"
#include "workflow/SharedContainer.h"

#include <QtCore/QCoreApplication>

#include <malloc.h>

#include <QtWidgets/QApplication>
#include <QtWidgets/QMenu>
#include <QtWidgets/QFileDialog>
#include <QtWidgets/QMessageBox>

namespace kivo {

namespace {

const Logger& shellLog()
{
    static const Logger logger(VeskAppInfo::applicationID, "shell");
    return logger;
}

std::optional<CaptureMode> captureModeOfAction(const QString& actionName)
{
    if (!actionName.startsWith(QLatin1String("capture-")))
        return std::nullopt;
    return CaptureModes::fromRawValue(actionName.mid(8).toStdString());
}

bool isFileUri(const QString& uri)
{
    return uri.startsWith('/') || uri.startsWith(QLatin1String("file:"), Qt::CaseInsensitive);
}

}

AppDelegate::AppDelegate(Defaults& defaults, Options options)
    : m_defaults(defaults)
    , m_options(std::move(options))
{
    VeskQuitReview::Steps steps;
    // The editors are asked first, then each review window in the order it opened.
    steps.hasUnsavedEditors = [] {
        return VeskEditorCoordinator::shared().hasUnsavedEditors() || !RecordingReviewCoordinator::shared().controllers().empty();
    };
    steps.reviewEditors = [](std::function<void(bool)> answer) {
        auto reviewWindows = [answer](bool mayClose) {
            if (!mayClose)
                return answer(false);
            RecordingReviewCoordinator::shared().confirmQuit(answer);
        };
        if (!VeskEditorCoordinator::shared().hasUnsavedEditors())
            return reviewWindows(true);
        VeskEditorCoordinator::shared().reviewUnsavedEditors(std::move(reviewWindows));
    };
    steps.flushRecent = [](std::function<void()> done) {
        VeskEditorCoordinator::shared().flushRecentEdits();
        VeskRecentStore::shared().waitForWrites(std::move(done));
    };
    steps.cancelPendingRelaunch = m_options.cancelPendingRelaunch
        ? m_options.cancelPendingRelaunch
        : [] { AppRelauncher::shared().cancelPendingRelaunch(); };
    steps.performPendingRelaunch = m_options.performPendingRelaunch
        ? m_options.performPendingRelaunch
        : [](std::function<void(bool)> reply) { AppRelauncher::shared().performPendingRelaunch(std::move(reply)); };
    m_quitReview = std::make_unique<VeskQuitReview>(std::move(steps), m_options.clock ? *m_options.clock : Clock::system());
}

AppDelegate::~AppDelegate()
{
    openEditorHook() = nullptr;
    terminate();
    m_tray.reset();
    m_settings.reset();
    m_dropWindow.reset();
    m_onboarding.reset();
    m_handoffReceiver.reset();
    m_capture.reset();
}

void AppDelegate::recoverInterruptedRecordings(Clock::WallTime now)
{
    // A recording a killed run left unfinished is finished and moved where
    // recordings go first; then the recordings, rendered edits and outgoing
    // copies of review windows a previous run never closed go once they are
    // an hour old. A long movie takes seconds to finish: off the main thread.
    std::filesystem::path recordings;
    std::filesystem::path notes;
    try {
        recordings = PrivateFolder::cache() / "Recordings";
        notes = PrivateFolder::state() / "Recovered recordings";
    } catch (const std::filesystem::filesystem_error& error) {
        shellLog().error(std::string("recordings sweep skipped: ") + error.what());
        return;
    }
    const std::filesystem::path destination = VeskSettingsStore(m_defaults).quickSaveFolder();
    m_recordingRecovery = std::make_unique<SerialExecutor>("recording-recovery");
    m_recordingRecovery->run<std::vector<VeskRecordingRecovery::Outcome>>(
        [recordings, destination, notes, now] {
            std::vector<VeskRecordingRecovery::Outcome> outcomes = VeskRecordingRecovery::recover(recordings, destination, notes);
            try {
                RecordingReviewCoordinator::pruneCache(recordings, now);
            } catch (const std::filesystem::filesystem_error& error) {
                shellLog().error(std::string("recordings sweep skipped: ") + error.what());
            }
            return outcomes;
        },
        [](std::vector<VeskRecordingRecovery::Outcome> outcomes) {
            shellLog().notice("Recovered recordings to tell of: " + std::to_string(outcomes.size()));
            VeskRecordingRecoveryAlert::show(outcomes);
        });
}

void AppDelegate::finishLaunching()
{
    // Before anything reads the settings: what a sibling app left for us, once.
    importSharedSettings(m_defaults, VeskAppInfo::sharedGroup);
    if (m_options.startRetention)
        m_sharedRetention = Retention::schedule(VeskAppInfo::sharedGroup);
    // Snapshots a previous run left behind go before any output is made.
    try {
        VeskOutputSnapshot::removeOutputTemporaryFolder();
    } catch (const std::filesystem::filesystem_error& error) {
        reportPrivateFolderProblem(error);
    }
    recoverInterruptedRecordings((m_options.clock ? *m_options.clock : Clock::system()).wallNow());
    VeskRecentStore& recent = VeskRecentStore::shared();
    recent.setRunning(true);
    recent.loadIfNeeded();
    if (recent.enabled())
        recent.startWatcher();
    feature();
    // The bottom bar's duplicate opens its copy through this.
    openEditorHook() = [](const VeskDocument& document) {
        VeskEditorCoordinator::shared().openEditor(document, std::nullopt, false);
    };
    startIdleMemoryRelease();
    // An upload to R2 without its settings opens them, rather than doing nothing.
    connect(&VeskUploadNeedsSettings::shared(), &VeskUploadNeedsSettings::posted, this,
        [this] { settingsWindow().showUploadSettings(); });
    // The family's upload action posts the same notice from the actions module.
    UploadAction::observeNeedsSettings([] { VeskUploadNeedsSettings::post(); });
    settingsWindow().installKeyEquivalent();
    installStatusItem();
    m_keyEquivalents = std::make_unique<VeskEditorKeyEquivalents>(VeskEditorCoordinator::shared());
    qApp->installEventFilter(m_keyEquivalents.get());
    // GNOME on Wayland: the keys count as the app's when GNOME's own shortcuts hold them for it.
    DesktopBoundHotKeyGrabber::setSharedBoundKeys([] {
        std::set<HotKey> keys;
        for (const auto& [verb, key] : VeskDesktopShortcuts::readBack())
            if (key)
                keys.insert(*key);
        return keys;
    });
    feature().start();
    recording();
    startOperations();
}

void AppDelegate::startOperations()
{
    // The float action hands its files to the shared shelf, which reads page
    // counts and durations through the engines; the wheel watches drags in
    // every application and runs what is dropped on it as a job.
    FloatShelf::installAsShared();
    FloatShelf::shared().setPreviewSources(veskShelfPreviewSources());
    VeskOperationHost::shared().start();
}

VeskRecordingSetup& AppDelegate::recording()
{
    if (m_recording)
        return *m_recording;
    VeskRecordingSetup::Options options;
    options.clock = m_options.clock;
    options.feature = &feature();
    // A finished recording opens in a review window, which owns the file.
    options.review = [](const std::filesystem::path& movie) {
        RecordingReviewCoordinator::shared().present(movie, QString::fromStdString(movie.stem().string()));
    };
    m_recording = std::make_unique<VeskRecordingSetup>(m_defaults, std::move(options));
    VeskRecordingFlow& flow = m_recording->flow();
    flow.onChange = [this] {
        if (m_tray && m_recording)
            m_tray->setTitle(QString::fromStdString(m_recording->flow().statusTitle().value_or("")));
    };
    // The launcher's Record Screen row shows the record key as it registers.
    connect(&flow, &VeskRecordingFlow::changed, this, [this] {
        if (m_tray && m_tray->launcher())
            m_tray->launcher()->refresh();
    });
    // A scrolling capture cannot run beside a recording.
    feature().effects().recordingBusy = [this] {
        return m_recording && m_recording->flow().phase() != VeskRecordingFlow::Phase::idle;
    };
    // The recording keys follow the capture controller's: on while it is enabled.
    auto follow = [this] {
        VeskRecordingFlow& f = m_recording->flow();
        if (f.enabled == feature().isEnabled())
            return;
        f.enabled = feature().isEnabled();
        f.updateHotKeys();
    };
    connect(&feature(), &VeskFeature::changed, this, follow);
    flow.enabled = feature().isEnabled();
    flow.updateHotKeys();
    return *m_recording;
}

// The app runs on without its private runtime folder (captures, the editor
// and saving work), but what is staged there cannot: the user is told what
// is wrong with which folder, once, instead of the app ending at start.
void AppDelegate::reportPrivateFolderProblem(const std::filesystem::filesystem_error& error)
{
    shellLog().error(std::string("private folder unusable: ") + error.what());
    QString reason = QString::fromLocal8Bit(error.what());
    reason.remove(QStringLiteral("filesystem error: "));
    auto* notice = new QMessageBox(QMessageBox::Warning, QStringLiteral("Kivo Vesk"),
        QString::fromLatin1(privateFolderProblemTitle), QMessageBox::Ok);
    notice->setTextFormat(Qt::PlainText);
    notice->setInformativeText(reason
        + QStringLiteral("\n\nDragging captures out, sharing and uploads need this folder. Remove it (or the link) "
                         "and start Kivo Vesk again: it makes the folder anew, readable only by you."));
    holdSentenceDirection(*notice);
    notice->setAttribute(Qt::WA_DeleteOnClose);
    notice->show();
}

VeskFeature& AppDelegate::feature()
{
    if (!m_capture) {
        m_pasteboard = std::make_unique<QtPasteboard>();
        VeskCaptureSetup::Options options;
        options.pasteboard = m_pasteboard.get();
        options.recent = &VeskRecentStore::shared();
        options.openEditor = [](VeskDocument document, bool, std::optional<QUuid> recentID) {
            VeskEditorCoordinator::shared().openEditor(std::move(document), std::nullopt, false, recentID);
        };
        m_capture = std::make_unique<VeskCaptureSetup>(m_defaults, std::move(options));
        m_capture->feature().effects().presentOnboarding = [this](VeskFeature&) { presentOnboarding(); };
        m_capture->feature().effects().openShortcutSettings = [this](std::optional<HotKey> key) { settingsWindow().showShortcut(key); };
        m_capture->feature().effects().dismissOnboarding = [this] {
            if (m_onboarding)
                m_onboarding->tearDown();
        };
        connect(&m_capture->feature(), &VeskFeature::changed, this, [this] {
            if (m_tray && m_tray->launcher())
                m_tray->launcher()->refresh();
        });
    }
    return m_capture->feature();
}

// Captures keep their large blocks on the heap so that the next capture reuses
// warm pages (keepCaptureMemoryWarm); a tray app that sits idle for hours
// should not hold them. Every few seconds, while no capture runs, free heap
// memory goes back to the system. The process keeps one arena
// (keepCaptureMemoryWarm), so the stills the capture worker freed are within
// this trim's reach.
void AppDelegate::startIdleMemoryRelease()
{
    m_idleMemoryTimer = (m_options.clock ? *m_options.clock : Clock::system())
                            .scheduleRepeating(idleMemoryReleaseInterval, [this] {
                                if (!m_capture || !m_capture->feature().isCapturing())
                                    malloc_trim(0);
                            });
}

void AppDelegate::installStatusItem()
{
    VeskShellActions actions;
    actions.activateAction = [this](const QString& name) { activateAction(name); };
    actions.shortcutText = [this](const QString& name) { return shortcutText(name); };
    actions.openJobs = [] { VeskOperationHost::shared().showJobs(); };
    actions.undoTitle = [] { return VeskOperationHost::shared().latestUndoTitle(); };
    actions.undoLast = [] { VeskOperationHost::shared().undoLatest(); };
    m_tray = std::make_unique<VeskShellTray>(actions, [this] { return makeStatusMenu(); }, m_options.trayAvailable);
    // The launcher's Undo entry follows the jobs as they finish and are undone.
    connect(&VeskOperationHost::shared().undo(), &VeskJobUndo::undoableChanged, this, [this] {
        if (m_tray && m_tray->launcher())
            m_tray->launcher()->refresh();
    });
}

QMenu* AppDelegate::makeStatusMenu()
{
    VeskStatusMenu::Actions actions;
    actions.openImage = [this] { showOpenPanel(); };
    VeskStatusMenu::useRecentStore(actions, VeskRecentStore::shared(), VeskEditorCoordinator::shared());
    actions.openDropWindow = [this] { showDropWindow(); };
    actions.openJobs = [] { VeskOperationHost::shared().showJobs(); };
    actions.undoTitle = [] { return VeskOperationHost::shared().latestUndoTitle(); };
    actions.undoLast = [] { VeskOperationHost::shared().undoLatest(); };
    actions.checkUpdates = [this] { checkUpdates(); };
    actions.openSettings = [this] { settingsWindow().show(); };
    actions.quit = [this] { requestQuit(); };
    QMenu* menu = VeskStatusMenu::makeTrayMenu(feature(), std::move(actions), m_options.clock ? *m_options.clock : Clock::system());
    // The recording entries go after the capture modes, before their separator.
    const auto items = menu->actions();
    const auto separator = std::find_if(items.begin(), items.end(), [](QAction* item) { return item->isSeparator(); });
    VeskRecordingMenuSection::install(menu, recording().flow(), separator == items.end() ? nullptr : *separator, true,
        m_options.clock ? *m_options.clock : Clock::system());
    return menu;
}

VeskSettingsWindowController& AppDelegate::settingsWindow()
{
    if (!m_settings) {
        VeskSettingsWindowController::Options options;
        options.tabs.defaults = &m_defaults;
        options.tabs.feature = &feature();
        options.tabs.openSetupChecklist = [this] { presentOnboarding(); };
        // The Record and Stop rows read and change the recording flow's own keys,
        // so a combination recorded there is registered again at once.
        options.tabs.recordingShortcuts = settingsRecordingShortcuts([this]() -> VeskRecordingFlow& { return recording().flow(); });
        options.checkUpdates = [this] { checkUpdates(); };
        options.clock = m_options.clock;
        m_settings = std::make_unique<VeskSettingsWindowController>(std::move(options));
    }
    return *m_settings;
}

void AppDelegate::showDropWindow()
{
    if (!m_dropWindow) {
        auto actions = statusDropEditorActions(VeskEditorCoordinator::shared());
        actions.openVideos = [](const QStringList& videos) { openVideos(videos); };
        m_dropWindow = std::make_unique<VeskStatusDropWindow>(std::move(actions));
    }
    m_dropWindow->present();
}

// The text the status menu shows beside the same capture item, so that the
// launcher window and the menu never disagree.
QString AppDelegate::shortcutText(const QString& actionName)
{
    if (actionName == QLatin1String("record"))
        return m_recording ? VeskRecordingMenuSection::shortcutText(m_recording->flow(), VeskRecordingShortcut::record) : QString();
    const auto mode = captureModeOfAction(actionName);
    if (!mode)
        return {};
    const auto key = feature().menuHotKey(*mode);
    const auto equivalent = key ? menuKeyEquivalent(*key) : std::nullopt;
    return equivalent ? equivalent->keySequence().toString(QKeySequence::NativeText) : QString();
}

// The onboarding is the permission setup: its checklist window, focused on the
// capture controller's pending step.
void AppDelegate::presentOnboarding()
{
    if (!m_onboarding) {
        VeskOnboarding::Environment environment;
        environment.defaults = std::shared_ptr<Defaults>(&m_defaults, [](Defaults*) {});
        environment.opener = SettingsOpener::forSession();
        environment.clock = m_options.clock;
        m_onboarding = std::make_unique<VeskOnboarding>(std::move(environment));
    }
    m_onboarding->present(feature());
}

void AppDelegate::activate()
{
    if (m_onboarding && m_onboarding->controller())
        m_onboarding->controller()->show();
    if (m_tray)
        m_tray->activate();
}

void AppDelegate::openFiles(const QList<QUrl>& urls)
{
    VeskFileOpener::openFiles(
        urls, [](const std::filesystem::path& file) { VeskEditorCoordinator::shared().openImage(file); });
}

void AppDelegate::openVideos(const QStringList& files)
{
    std::vector<std::filesystem::path> videos;
    for (const QString& file : files)
        videos.emplace_back(file.toStdString());
    RecordingReviewCoordinator::shared().openEach(std::move(videos), [](std::exception_ptr error) {
        try {
            std::rethrow_exception(error);
        } catch (const std::exception& failure) {
            presentErrorAlert(failure, nullptr);
        } catch (...) {
        }
    });
}

void AppDelegate::openUris(const QStringList& uris)
{
    // Every file of a request is handled before any other URL of it.
    QStringList files;
    QStringList videos;
    for (const QString& uri : uris) {
        if (!isFileUri(uri))
            continue;
        const QList<QUrl> urls = VeskFileOpener::urlsFromUris({ uri });
        if (urls.size() == 1 && VeskFileOpener::isPlainLocalFileUrl(urls.front())
            && VeskStatusDropPayload::isVideoFile(urls.front().toLocalFile()))
            videos << urls.front().toLocalFile();
        else
            files << uri;
    }
    openVideos(videos);
    if (!files.isEmpty()) {
        try {
            openFiles(VeskFileOpener::urlsFromUris(files));
        } catch (const std::exception& error) {
            presentErrorAlert(error, nullptr);
        }
    }
    for (const QString& uri : uris) {
        if (isFileUri(uri))
            continue;
        if (HandoffReceiver* receiver = ensureHandoffReceiver())
            receiver->handle(uri);
    }
}

HandoffReceiver* AppDelegate::ensureHandoffReceiver()
{
    if (m_handoffReceiver)
        return m_handoffReceiver.get();
    try {
        SharedContainer container(VeskAppInfo::sharedGroup);
        HandoffReceiver::Effects effects;
        effects.openImage = [](const std::filesystem::path& file, std::function<void(bool)> completion) {
            VeskEditorCoordinator::shared().openImage(file, std::move(completion));
        };
        effects.log = [](const std::string& text) {
            static const Logger logger(VeskAppInfo::applicationID, "handoff");
            logger.notice("Kivo Vesk handoff " + text);
        };
        effects.showError = [](const std::string& message) {
            QMessageBox alert(QMessageBox::Warning, QStringLiteral("Kivo Vesk"), QString::fromStdString(message));
            alert.setTextFormat(Qt::PlainText);
            holdSentenceDirection(alert);
            alert.exec();
        };
        m_handoffReceiver = std::make_unique<HandoffReceiver>(container.root, std::move(effects));
    } catch (const std::exception&) {
        static const Logger logger(VeskAppInfo::applicationID, "handoff");
        logger.notice("Kivo Vesk handoff unavailable");
    }
    return m_handoffReceiver.get();
}

void AppDelegate::activateAction(const QString& actionName)
{
    // A desktop's own shortcut reaches the app only this way (GNOME on Wayland).
    shellLog().info("action " + actionName.toStdString());
    if (const auto mode = captureModeOfAction(actionName)) {
        feature().requestCapture(*mode, false);
    } else if (actionName == QLatin1String("record")) {
        recording().flow().requestRecording();
    } else if (actionName == QLatin1String("stop")) {
        recording().flow().stop();
    } else if (actionName == QLatin1String("open")) {
        showOpenPanel();
    } else if (actionName == QLatin1String("quit")) {
        requestQuit();
    } else if (actionName == QLatin1String("restart")) {
        // The same quit review as Quit (the shell wires the relauncher's quit to
        // it); at its end the bus name is given up and the new process starts.
        AppRelauncher::shared().requestRelaunch();
    } else if (actionName == QLatin1String("settings")) {
        settingsWindow().show();
    } else if (actionName == QLatin1String("check-updates")) {
        checkUpdates();
    } else {
        shellLog().notice("unknown action " + actionName.toStdString());
    }
}

void AppDelegate::checkUpdates()
{
    auto* notice = new QMessageBox(QMessageBox::Information, QStringLiteral("Kivo Vesk"),
        QString::fromLatin1(updatesMessage), QMessageBox::Ok);
    notice->setTextFormat(Qt::PlainText);
    holdSentenceDirection(*notice);
    notice->setAttribute(Qt::WA_DeleteOnClose);
    notice->show();
}

void AppDelegate::showOpenPanel()
{
    const QString file = QFileDialog::getOpenFileName(nullptr,
        QString::fromStdString(localized("KivoVeskApp", "Open Image in Kivo Vesk\u2026")), QString(),
        QString::fromStdString(fillingPlaceholders(localized("KivoVeskApp", "Images (%@)"),
            { "*.png *.jpg *.jpeg *.heic *.heif *.avif *.webp *.tif *.tiff *.gif *.bmp" })));
    if (file.isEmpty())
        return;
    try {
        openFiles({ QUrl::fromLocalFile(file) });
    } catch (const std::exception& error) {
        presentErrorAlert(error, nullptr);
    }
}

bool AppDelegate::isReviewingQuit() const
{
    return m_quitReview->isRunning();
}

void AppDelegate::requestQuit(std::function<void(bool)> reply)
{
    // A recording under way is finished into the quick-save folder first; one
    // that is finishing or being cancelled holds the quit back.
    if (m_recording && m_recording->flow().phase() != VeskRecordingFlow::Phase::idle) {
        return m_recording->flow().prepareForQuit([this, reply = std::move(reply)](bool mayQuit) mutable {
            if (!mayQuit) {
                if (reply)
                    reply(false);
                return;
            }
            requestQuit(std::move(reply));
        });
    }
    m_quitReview->run([this, reply = std::move(reply)](bool mayQuit) {
        if (reply)
            reply(mayQuit);
        if (!mayQuit)
            return;
        endEventLoop();
    });
}

void AppDelegate::quitWithoutReview()
{
    endEventLoop();
}

// The review has answered (or the user insisted): the event loop ends now.
// quit() would first ask every window to close, and an editor whose changes
// were just discarded would ask again and keep the process alive.
void AppDelegate::endEventLoop()
{
    terminate();
    QCoreApplication::exit(0);
}

void AppDelegate::terminate()
{
    if (m_terminated)
        return;
    m_terminated = true;
    emit willTerminate();
    RecordingReviewCoordinator::shared().closeAll();
    if (m_sharedRetention)
        m_sharedRetention->cancel();
    VeskRecentStore& recent = VeskRecentStore::shared();
    recent.setRunning(false);
    recent.stopWatcher();
    if (!m_capture)
        return;
    m_capture->feature().stop();
    HotKeyCenter::shared().unregisterAll();
}

}
