#include "KivoVeskApp/Recording/VeskRecordingSetup.h"

#include "KivoVeskApp/Recording/RecordingAppLog.h"
#include "KivoInteraction/HotKeyCenter.h"
#include "KivoVesk/Capture/CaptureError.h"
#include "KivoVesk/Capture/PortalCaptureService.h"
#include "KivoVesk/Capture/ScreenCastRegions.h"
#include "KivoVesk/Capture/ScreenCapturer.h"
#include "KivoVesk/Capture/VeskScreenRecordingAccess.h"
#include "KivoVesk/Capture/X11CaptureService.h"
#include "KivoVesk/Recording/RecordingCapabilities.h"
#include "KivoVesk/Recording/ScreenRecorder.h"
#include "KivoVeskApp/CaptureFlow/CaptureOverlayController.h"
#include "KivoVeskApp/CaptureFlow/CaptureOverlayView.h"
#include "KivoVeskApp/CaptureFlow/DesktopScreenshotKeys.h"
#include "KivoVeskApp/CaptureFlow/OwnWindowConcealment.h"
#include "KivoVeskApp/CaptureFlow/VeskFeature.h"
#include "KivoVeskApp/Editor/AlertSentenceDirection.h"
#include "KivoVeskApp/Editor/VeskSettingsStore.h"
#include "KivoVeskApp/Recording/RecordingFailureAlertText.h"
#include "KivoVeskApp/Recording/RecordingSoundGapAlert.h"
#include "KivoVeskApp/Recording/DesktopWorkArea.h"
#include "KivoVeskApp/Recording/VeskCameraBubbleController.h"
#include "KivoVeskApp/Recording/VeskRecordingAvatarMenu.h"
#include "KivoVeskApp/Recording/VeskRecordingMicrophoneMenu.h"
#include "KivoVeskApp/Recording/VeskRecordingMicrophonePermission.h"
#include "KivoVeskApp/Recording/VeskRecordingOverlay.h"
#include "KivoVeskApp/Recording/VeskRecordingSessionStart.h"
#include "KivoVeskApp/CaptureFlow/VeskWorkerJob.h"
#include "Platform/DesktopSession.h"
#include "Platform/Localization.h"
#include "Platform/Log.h"
#include "Platform/PrivateFolder.h"
#include "Platform/SerialExecutor.h"

#include <QtCore/QPointer>
#include <QtGui/QWindow>
#include <QtWidgets/QMessageBox>

namespace kivo {

namespace {

void recordingSetupAlert(std::exception_ptr error)
{
    const RecordingFailureAlertText text = RecordingFailureAlertText::of(error);
    QMessageBox box(QMessageBox::Warning, QString::fromStdString(text.headline), QString::fromStdString(text.headline));
    box.setInformativeText(QString::fromStdString(text.detail));
    box.setTextFormat(Qt::PlainText);
    holdSentenceDirection(box);
    box.setWindowFlag(Qt::WindowStaysOnTopHint);
    box.exec();
}

}

VeskRecordingSetup::VeskRecordingSetup(Defaults& defaults, Options options)
    : m_defaults(&defaults)
    , m_options(std::move(options))
    , m_executor(std::make_shared<SerialExecutor>("recording-windows"))
    , m_captureOverlay(std::make_unique<CaptureOverlayController>())
    , m_concealment(std::make_unique<OwnWindowConcealment>())
{
    Clock& clock = m_options.clock ? *m_options.clock : Clock::system();
    std::shared_ptr<CaptureService> service = m_options.service;
    std::shared_ptr<PortalCaptureService> portal;
    if (!service && DesktopSession::current().isWayland()) {
        // Wayland shows no client the screen: the desktop's portals take the
        // stills and share the screen for the recording.
        portal = std::make_shared<PortalCaptureService>(PortalCaptureService::outputsFromScreens());
        service = portal;
        // No window list either: window mode hands the choice to the
        // desktop's own picker when the recording starts.
        m_captureOverlay->setDesktopPicksWindows(true);
    }
    if (!service)
        service = std::make_shared<X11CaptureService>();
    m_overlay = std::make_unique<VeskRecordingOverlay>(clock, std::chrono::seconds(1));
    m_overlay->setOwnWindowsRecorded(static_cast<bool>(portal));
    m_overlay->setWindowsPlacedByDesktop(DesktopSession::current().isWayland());
    if (DesktopSession::current().isWayland() && DesktopSession::current().isGnome()) {
        // GNOME maximises each veil into the room its bars leave, wherever the
        // user keeps them, and says nowhere where: that room is read while
        // the target's overlay is still up, full screen on each display. The
        // probe's popups hang on a window of Qt's from a window shell of our
        // own, which GNOME takes; another desktop may count that a protocol
        // error and drop the app's connection, so none is asked there.
        CaptureOverlayController* chooser = m_captureOverlay.get();
        VeskRecordingOverlay* veils = m_overlay.get();
        QObject::connect(chooser, &CaptureOverlayController::targetChosen, chooser, [chooser, veils] {
            for (CaptureOverlayView* view : chooser->views())
                if (QWindow* window = view->windowHandle())
                    if (const auto room = DesktopWorkArea::read(*window))
                        veils->keepDesktopWorkArea(view->display().id, view->size(), *room);
        });
    }
    if (portal)
        m_overlay->setSharedScreenPictures([portal](const QRectF& part) { return portal->regionStreams()->newestScreenPicture(part); });
    m_cameraCapture = std::make_shared<VeskCameraCapture>(m_options.cameras ? *m_options.cameras : VeskCameraSystem::live());
    m_camera = std::make_unique<VeskCameraBubbleController>(VeskCameraCapture::provider(m_cameraCapture), defaults, m_options.avatarFolder);
    m_overlay->setCamera(m_camera.get());
    m_engine = m_options.engine;
    if (!m_engine) {
        ScreenRecorder::Environment environment;
        environment.service = service;
        environment.permission = [] { return VeskScreenRecordingAccess::shared().preflight(); };
        environment.writerOpening = m_options.writerOpening;
        if (portal) {
            // The pointer as the shared screen's stream reports it.
            environment.pointer = [portal] { return portal->regionStreams()->pointerSource(); };
        }
        m_engine = std::make_shared<ScreenRecorder>(std::move(environment));
    }

    auto capturer = std::make_shared<ScreenCapturer>([] { return VeskScreenRecordingAccess::shared().preflight(); }, service);
    VeskRecordingSessionStart::Parts parts;
    parts.accessGranted = [] { return VeskScreenRecordingAccess::shared().preflight(); };
    std::shared_ptr<SerialExecutor> executor = m_executor;
    OwnWindowConcealment* concealment = m_concealment.get();
    parts.captureDisplays = [capturer, executor, portal, concealment](VeskAsync<std::vector<DisplayCapture>> done) {
        auto capture = [capturer, executor, done = std::move(done)]() mutable {
            runWorkerJob<std::vector<DisplayCapture>>(*executor, [capturer] { return capturer->captureDisplays(); }, std::move(done));
        };
        // Our windows stay on the screen (the movie masks them), but an alert
        // up would take the keys from the overlay and the bar (a modal one
        // every key and click, the overlay's grab leaving the user no way out).
        if (!portal)
            return concealment->conceal(std::move(capture), OwnWindowConcealment::Reach::alerts);
        portal->setOutputs(PortalCaptureService::outputsFromScreens()); // the screens as they are now
        // GNOME may hand the keyboard to a window of ours still on show when
        // the selection closes rather than to the bar that comes after it:
        // our other windows (the launcher, editors) stay off the screen until
        // the bar is answered, so that Return reaches the bar. They are out of
        // the stills too, as in a screenshot.
        concealment->conceal(std::move(capture), OwnWindowConcealment::Reach::everyShown);
    };
    parts.provider.ownBundleIdentifier = VeskRecordingFlow::ownBundleIdentifier;
    parts.provider.candidates = VeskRecordingWindowProvider::liveCandidates(service, m_executor);
    parts.captureOverlay = m_captureOverlay.get();
    parts.defaults = &defaults;
    parts.overlay = m_overlay.get();
    parts.makePermission = [] {
        auto permission = VeskRecordingMicrophonePermission::makeLive();
        permission->refresh();
        return permission;
    };
    parts.makeMicrophoneMenu = [](VeskRecordingControlModel& model) {
        return VeskRecordingMicrophoneMenu::factory(model, VeskRecordingMicrophoneDevices::live())();
    };
    parts.cameraBox = m_cameraBox;
    VeskCameraBubbleController* camera = m_camera.get();
    parts.requestCamera = [camera](std::function<void(bool)> done) { camera->requestSourceAccess(std::move(done)); };
    parts.refreshCamera = [camera] { return camera->refreshAuthorization(); };
    parts.cameraOverlay = [camera] { return std::optional<CameraOverlay>(camera->cameraOverlay()); };
    parts.makeAvatarMenu = [camera](VeskRecordingControlModel& model) -> QMenu* { return new VeskRecordingAvatarMenu(*camera, model); };
    VeskRecordingOverlay* cameraOverlayHost = m_overlay.get();
    parts.placeCamera = [cameraOverlayHost](VeskRecordingControlModel& model, const std::vector<DisplayCapture>& displays,
                            const std::vector<CapturableWindow>& windows) { cameraOverlayHost->updateCamera(model, displays, windows); };
    parts.confirmed = [concealment] { concealment->recordingConfirmed(); };
    parts.clock = &clock;
    m_sessionStart = std::make_unique<VeskRecordingSessionStart>(std::move(parts));

    std::filesystem::path directory = m_options.directory.empty() ? PrivateFolder::cache() / "Recordings" : m_options.directory;
    VeskRecordingFlow::Effects effects;
    VeskRecordingSessionStart* sessionStart = m_sessionStart.get();
    effects.prepare = [sessionStart](std::optional<CapturableWindow> window, VeskAsync<VeskRecordingFlow::Prepared> done) {
        // Our other windows stay off the screen until the recording has ended
        // (the flow's reset closes the overlay, and they come back then,
        // without the focus): the desktop's share records every window on
        // the screen, ours too.
        sessionStart->prepare(std::move(window), std::move(done));
    };
    Defaults* store = &defaults;
    auto review = m_options.review ? m_options.review : [store](const std::filesystem::path& movie) {
        // No review window yet: the movie goes where quick saves go.
        try {
            const auto destination = VeskRecordingFlow::moveIntoFolder(movie, VeskSettingsStore(*store).preparedQuickSaveFolder());
            recordingAppLog().notice("Kivo Vesk recording saved to " + redacted(destination.string()));
        } catch (...) {
            recordingSetupAlert(std::current_exception());
        }
    };
    // The review window comes last, as the user's keys go to it: the windows
    // that stepped aside for the recording come back as it ends.
    effects.review = [concealment, review = std::move(review)](const std::filesystem::path& movie) {
        concealment->afterShownAgain([review, movie] { review(movie); });
    };
    effects.presentError = m_options.presentError ? m_options.presentError : &recordingSetupAlert;
    effects.tellSoundGaps = m_options.tellSoundGaps ? m_options.tellSoundGaps : &RecordingSoundGapAlert::show;
    QPointer<VeskFeature> feature = m_options.feature;
    effects.permissionHelp = [feature] {
        if (feature && feature->isEnabled() && feature->effects().preflight && !feature->effects().preflight())
            feature->presentPermissionSetup();
    };
    CaptureOverlayController* captureOverlay = m_captureOverlay.get();
    VeskRecordingOverlay* overlay = m_overlay.get();
    auto cameraBox = m_cameraBox;
    effects.closeOverlay = [captureOverlay, overlay, sessionStart, cameraBox, concealment] {
        concealment->reveal();
        captureOverlay->finish(std::nullopt, std::make_exception_ptr(CaptureError::cancelled()));
        overlay->close();
        sessionStart->cancel();
        cameraBox->reset();
    };
    effects.cameraOverlay = [cameraBox] { return *cameraBox; };
    HotKeyCenter* hotKeys = m_options.hotKeys ? m_options.hotKeys : &HotKeyCenter::shared();
    effects.registerHotKey = [hotKeys](const HotKey& key, std::uint32_t id, std::function<void()> action) {
        hotKeys->registerHotKey(key, id, std::move(action));
    };
    effects.unregisterHotKey = [hotKeys](std::uint32_t id) { hotKeys->unregister(id); };
    effects.requestNow = [&clock] { return clock.now(); };
    effects.shortcutConflicts = &DesktopScreenshotKeys::state;
    effects.quickSaveFolder = [store] { return VeskSettingsStore(*store).preparedQuickSaveFolder(); };
    effects.beforeBegin = m_options.beforeBegin;
    m_flow = std::make_unique<VeskRecordingFlow>(*m_engine, defaults, directory, std::move(effects));
    VeskRecordingFlow* flow = m_flow.get();
    m_overlay->onCancelAfterRecord = [weak = QPointer<VeskRecordingFlow>(flow)] {
        if (weak)
            weak->cancel();
    };
    m_engine->onStateChange = [weak = QPointer<VeskRecordingFlow>(flow)](const RecordingState& state) {
        if (weak)
            weak->handleEngineState(state);
    };
}

VeskRecordingSetup::~VeskRecordingSetup()
{
    m_engine->onStateChange = nullptr;
    m_flow.reset();
    m_sessionStart.reset();
    m_overlay.reset();
    m_executor->waitUntilIdle();
}

}
