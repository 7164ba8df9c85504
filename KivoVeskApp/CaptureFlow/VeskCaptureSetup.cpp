#include "KivoVeskApp/CaptureFlow/VeskCaptureSetup.h"

#include "KivoInteraction/HotKeyCenter.h"
#include "KivoVesk/Capture/CaptureError.h"
#include "KivoVesk/Capture/PortalCaptureService.h"
#include "KivoVesk/Capture/ScreenCapturer.h"
#include "KivoVesk/Capture/VeskScreenRecordingAccess.h"
#include "KivoVesk/Capture/X11CaptureService.h"
#include "KivoVesk/VeskDocument.h"
#include "KivoVesk/VeskRenderer.h"
#include "KivoVeskApp/CaptureFlow/CaptureFailureAlert.h"
#include "KivoVeskApp/CaptureFlow/CaptureFlowLog.h"
#include "KivoVeskApp/CaptureFlow/CaptureOverlayController.h"
#include "KivoVeskApp/CaptureFlow/DesktopScreenshotKeys.h"
#include "KivoVeskApp/CaptureFlow/OwnWindowConcealment.h"
#include "KivoVeskApp/CaptureFlow/VeskCollisionNotice.h"
#include "KivoVeskApp/CaptureFlow/VeskWorkerJob.h"
#include "KivoVeskApp/CaptureFlow/X11FramePresenter.h"
#include "KivoVeskApp/CaptureFlow/ScrollingCaptureController.h"
#include "KivoVeskApp/Recent/VeskRecentStore.h"
#include "KivoVeskApp/Recent/VeskRecentThumbnail.h"
#include "KivoVeskApp/EditorModel/VeskRawClipboardTracker.h"
#include "Platform/AppClipboardWrites.h"
#include "Platform/DesktopSession.h"
#include "Platform/MainThread.h"
#include "Platform/Pasteboard.h"
#include "Platform/SerialExecutor.h"

#include <QtCore/QBuffer>
#include <QtCore/QProcess>
#include <QtCore/QStandardPaths>
#include <QtGui/QCursor>
#include <QtGui/QGuiApplication>
#include <QtGui/QScreen>

#include <algorithm>
#include <memory>

namespace kivo {

namespace {

// The pointer in AppKit global points: Qt's global position flipped against
// the primary screen's height.
QPointF appKitPointer()
{
    // The pointer is on a pixel: its centre, so that the top row (y 0 here,
    // the top edge there, which belongs to no display) is still on the
    // display. Wayland tells no client where the pointer is, and Qt answers
    // 0,0 there until a window of ours has had it.
    const QPoint position = QCursor::pos();
    const QScreen* primary = QGuiApplication::primaryScreen();
    const double height = primary ? primary->geometry().height() : 0;
    return QPointF(position.x() + 0.5, height - position.y() - 0.5);
}

// The bytes of the largest monitor's picture, in device pixels.
std::size_t largestScreenBytes()
{
    std::size_t largest = 0;
    if (qGuiApp)
        for (const QScreen* screen : QGuiApplication::screens()) {
            const QSize pixels = (QSizeF(screen->geometry().size()) * screen->devicePixelRatio()).toSize();
            largest = std::max(largest, static_cast<std::size_t>(pixels.width()) * static_cast<std::size_t>(pixels.height()) * 4);
        }
    return largest;
}

}

VeskCaptureSetup::VeskCaptureSetup(Defaults& defaults, Options options)
    : m_options(std::move(options))
    , m_executor(std::make_unique<SerialExecutor>("capture"))
    , m_overlays(std::make_unique<CaptureOverlayController>())
    , m_concealment(std::make_unique<OwnWindowConcealment>())
{
    Clock& clock = m_options.clock ? *m_options.clock : Clock::system();
    m_overlays->setClock(clock);
    m_capturer = m_options.capturer;
    m_portal = m_options.portal;
    if (!m_capturer && DesktopSession::current().isWayland()) {
        // Wayland shows no client the screen: the desktop's portal takes the stills.
        m_portal = std::make_shared<PortalCaptureService>(PortalCaptureService::outputsFromScreens());
        m_capturer = std::make_shared<ScreenCapturer>([] { return VeskScreenRecordingAccess::shared().preflight(); }, m_portal);
    }
    if (m_portal)
        m_overlays->setDesktopPicksWindows(true);
    if (!m_capturer) {
        // The screen's shared segment goes back with the overlay's spare windows,
        // so that an idle tray app holds neither.
        auto service = std::make_shared<X11CaptureService>();
        service->releaseStillMemoryWhenIdle(clock, std::chrono::milliseconds(CaptureOverlayController::spareViewMilliseconds));
        keepLargeStillMemory(service);
        m_capturer = std::make_shared<ScreenCapturer>([] { return VeskScreenRecordingAccess::shared().preflight(); }, service);
    }
    m_feature = std::make_unique<VeskFeature>(defaults, effects(), clock);
}

void VeskCaptureSetup::keepLargeStillMemory(const std::shared_ptr<X11CaptureService>& service)
{
    service->keepStillMemoryFrom(keptStillBytes);
    SerialExecutor* executor = m_executor.get();
    auto prepare = [service, executor] {
        executor->post([service] { service->prepareStillMemory(); });
        // The overlay's frame on such a monitor is sent through memory shared
        // with the server, kept as long as the still's.
        X11FramePresenter::keepSharedBands(largestScreenBytes() >= keptStillBytes);
    };
    // Made now, on the worker, so that the first capture after the start
    // finds it; made again for monitors of another size.
    prepare();
    if (!qGuiApp)
        return;
    auto watch = [this, prepare](QScreen* screen) {
        QObject::connect(screen, &QScreen::geometryChanged, m_overlays.get(), prepare);
    };
    for (QScreen* screen : QGuiApplication::screens())
        watch(screen);
    QObject::connect(qGuiApp, &QGuiApplication::screenAdded, m_overlays.get(), [watch, prepare](QScreen* screen) {
        watch(screen);
        prepare();
    });
    QObject::connect(qGuiApp, &QGuiApplication::screenRemoved, m_overlays.get(), prepare);
}

VeskCaptureSetup::~VeskCaptureSetup()
{
    m_feature->stop();
    m_executor->waitUntilIdle();
}

VeskFeature::Effects VeskCaptureSetup::effects()
{
    VeskFeature::Effects e;
    auto capturer = m_capturer;
    SerialExecutor* executor = m_executor.get();
    e.preflight = [] { return VeskScreenRecordingAccess::shared().preflight(); };
    e.mouseLocation = &appKitPointer;
    OwnWindowConcealment* concealment = m_concealment.get();
    auto portal = m_portal;
    CaptureOverlayController* overlays = m_overlays.get();
    e.captureDisplays = [capturer, executor, concealment, portal, overlays](VeskAsync<std::vector<DisplayCapture>> done) {
        if (portal)
            portal->setOutputs(PortalCaptureService::outputsFromScreens()); // the screens as they are now
        // The stills show what lies beneath our own windows, not holes.
        concealment->conceal([capturer, executor, portal, overlays, done = std::move(done)]() mutable {
            captureFlowStage("Stills asked for");
            runWorkerJob<std::vector<DisplayCapture>>(
                *executor,
                [capturer] {
                    captureFlowStage("Stills begun on the worker");
                    auto stills = capturer->captureDisplays();
                    captureFlowStage("Stills taken on the worker");
                    return stills;
                },
                std::move(done));
            // While the server takes the stills, the overlay's windows are
            // readied here where the last ones stood (hidden: our own windows
            // are already out of the way). Monitors changed since only cost
            // the readied windows a resize.
            if (!portal) {
                overlays->prepare(overlays->lastFrames());
                captureFlowStage("Overlay windows readied");
            }
        });
    };
    e.captureEnded = [concealment] { concealment->reveal(); };
    e.windowSnapshot = [capturer, executor](VeskAsync<WindowCaptureSnapshot> done) {
        runWorkerJob<WindowCaptureSnapshot>(*executor, [capturer] { return capturer->windowSnapshot(); }, std::move(done));
    };
    e.captureWindow = [capturer, executor, portal](const WindowCaptureSnapshot& snapshot, std::uint32_t id,
                          const DisplayCapture& display, VeskAsync<WindowCapture> done) {
        if (portal && id == CaptureOverlayController::desktopPickerWindowID) {
            // No window list on Wayland: the desktop's own picker chooses.
            runWorkerJob<WindowCapture>(*executor, [portal] { return portal->captureWithDesktopPicker(); }, std::move(done));
            return;
        }
        runWorkerJob<WindowCapture>(
            *executor, [capturer, snapshot, id, display] { return snapshot.resolve(id, display, *capturer); },
            std::move(done));
    };
    e.selectCapture = [overlays](std::vector<DisplayCapture> displays, std::vector<CapturableWindow> windows,
                          CaptureMode mode, VeskAsync<VeskCaptureSelection> done) {
        overlays->present(std::move(displays), std::move(windows), mode, false,
            [done = std::move(done)](std::optional<VeskOverlayOutcome> outcome, std::exception_ptr error) {
                if (error)
                    return done(std::nullopt, error);
                if (!outcome->capture)
                    return done(std::nullopt, std::make_exception_ptr(CaptureError::noContent()));
                done(std::move(outcome->capture), nullptr);
            });
    };
    e.cancelSelection = [overlays] { overlays->cancel(); };
    e.captureScrolling = [this, capturer](const DisplayCapture& display, QRectF region, QImage first,
                             VeskAsync<QImage> done) -> std::function<void()> {
        m_scrolling = std::make_unique<ScrollingCaptureController>(capturer);
        ScrollingCaptureController* controller = m_scrolling.get();
        controller->capture(display, region, std::move(first),
            [this, controller, done = std::move(done)](std::optional<QImage> image, std::exception_ptr error) {
                // Released after the answer: the controller is still on the stack here.
                MainThread::post([this, alive = std::weak_ptr<bool>(m_alive), controller] {
                    if (!alive.expired() && m_scrolling.get() == controller)
                        m_scrolling.reset();
                });
                done(std::move(image), error);
            });
        return [this, controller] {
            if (m_scrolling.get() == controller)
                controller->cancelTask();
        };
    };
    e.renderDocument = [](const VeskDocument& document, double scale) { return VeskRenderer::render(document, scale); };
    Pasteboard* pasteboard = m_options.pasteboard;
    e.copyRaw = [pasteboard](const QImage& image, const VeskDocument& document) {
        if (!pasteboard)
            return VeskRawCopy::refused;
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        if (image.isNull() || !image.save(&buffer, "PNG"))
            return VeskRawCopy::encodingFailed;
        // One replacing write: a refused one leaves the user's clipboard as it was.
        PasteboardItem item;
        item.setData("image/png", png.toStdString());
        if (!AppClipboardWrites::shared().write(*pasteboard, item))
            return VeskRawCopy::refused;
        VeskRawClipboardTracker::shared().recordCapture(document, *pasteboard);
        return VeskRawCopy::copied;
    };
    e.captureCompleted = [this, concealment](VeskDocument document, CaptureMode mode, bool rawCopied) {
        // The editor comes last, as the user's keys go to it.
        concealment->afterShownAgain([this, document = std::make_shared<VeskDocument>(std::move(document)), mode, rawCopied] {
            recordCaptureAndOpenEditor(std::move(*document), mode, rawCopied);
        });
    };
    e.showCaptureError = [](const std::string& message, const std::string& detail) { showCaptureFailureAlert(message, detail); };
    e.reportCopyFailure = [](const std::string& message) { showCaptureFailureAlert(message, {}); };
    HotKeyCenter* hotKeys = m_options.hotKeys;
    e.registerHotKey = [hotKeys](const HotKey& key, std::uint32_t id, std::function<void()> action) {
        (hotKeys ? *hotKeys : HotKeyCenter::shared()).registerHotKey(key, id, std::move(action));
    };
    e.shortcutConflicts = &DesktopScreenshotKeys::state;
    e.unregisterHotKey = [hotKeys](std::uint32_t id) { (hotKeys ? *hotKeys : HotKeyCenter::shared()).unregister(id); };
    e.observeKeyboardChanges = [hotKeys](std::function<void()> changed) {
        (hotKeys ? *hotKeys : HotKeyCenter::shared()).setKeyboardChangeHandler(std::move(changed));
    };
    addCollisionEffects(e);
    return e;
}

void VeskCaptureSetup::addCollisionEffects(VeskFeature::Effects& e)
{
    // No watch for the desktop's own screenshot tool: an X key grab is
    // exclusive, so no other program answers a press that reached us. What
    // collides is told by the grab itself and by the desktop's bindings.
    e.presentCollision = [this](VeskFeature&, std::optional<HotKey> key) { collisionNotice().showFor(key); };
    e.dismissCollision = [this](VeskFeature&) {
        if (m_collisionNotice)
            m_collisionNotice->hide();
    };
    e.presentHeldShortcut = [this](VeskFeature&, const HotKey& key) {
        collisionNotice().showHeld(key, DesktopScreenshotKeys::state({ key }) == VeskShortcutState::on);
    };
}

VeskCollisionNotice& VeskCaptureSetup::collisionNotice()
{
    if (!m_collisionNotice) {
        VeskCollisionNotice::Actions actions;
        const char* desktop = std::getenv("XDG_CURRENT_DESKTOP");
        const auto command = keyboardSettingsCommand(desktop ? desktop : "",
            [](const std::string& program) { return !QStandardPaths::findExecutable(QString::fromStdString(program)).isEmpty(); });
        if (command)
            actions.openKeyboardSettings = [command] {
                QStringList arguments;
                for (std::size_t i = 1; i < command->size(); ++i)
                    arguments << QString::fromStdString((*command)[i]);
                QProcess::startDetached(QString::fromStdString(command->front()), arguments);
            };
        actions.changeShortcut = [this](std::optional<HotKey> key) {
            if (m_feature && m_feature->effects().openShortcutSettings)
                m_feature->effects().openShortcutSettings(key);
        };
        m_collisionNotice = std::make_unique<VeskCollisionNotice>(std::move(actions));
    }
    return *m_collisionNotice;
}

void VeskCaptureSetup::recordCaptureAndOpenEditor(VeskDocument document, CaptureMode mode, bool rawCopied)
{
    std::optional<QUuid> recentID;
    VeskRecentStore* recent = m_options.recent;
    if (recent && recent->enabled()) {
        const auto size = VeskRecentThumbnail::documentPixelSize(document);
        std::optional<QImage> thumbnail;
        try {
            if (size)
                thumbnail = VeskRecentThumbnail::renderThumbnail(document);
        } catch (...) {
        }
        if (size && thumbnail) {
            recent->loadIfNeeded();
            VeskRecentRecord record;
            record.id = QUuid::createUuid();
            record.date = VeskRecentRecord::dateFrom(std::chrono::system_clock::now());
            record.mode = CaptureModes::rawValue(mode);
            record.pixelWidth = size->width;
            record.pixelHeight = size->height;
            recent->insert(record);
            recent->enqueueWrite(record, document, thumbnail);
            recentID = record.id;
        }
    }
    if (m_options.openEditor)
        m_options.openEditor(std::move(document), rawCopied, recentID);
}

}
