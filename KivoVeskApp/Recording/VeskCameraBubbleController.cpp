/*
 * Shows a round bubble over a recording region and keeps the panel on screen, the normalised frame
 * the recorder reads and the saved placement in step. A new frame, from showing or from a gesture,
 * is worked out by the placement and then applied to all three in one method. Showing does nothing
 * until access is granted, so a caller requests or refreshes it first. Camera and picture are
 * swapped inside one shared frame switch, so the view and the recorder keep the object they hold.
 * Answers that may come late carry a weak token and stop once the controller is gone.
 */
#include "KivoVeskApp/Recording/VeskCameraBubbleController.h"

#include "KivoVeskApp/CaptureFlow/OwnWindowConcealment.h"
#include "KivoVeskApp/Recording/VeskCameraBubbleView.h"
#include "KivoVeskApp/Recording/VeskRecordingPanels.h"
#include "Platform/Defaults.h"
#include "Platform/Localization.h"

#include <QtGui/QGuiApplication>
#include <QtGui/QScreen>
#include <QtWidgets/QFileDialog>

namespace kivo {

namespace {

// The system's file dialog for one picture, shown without a modal loop.
void cameraBubblePickImage(std::function<void(std::optional<std::filesystem::path>)> done)
{
    auto* dialog = new QFileDialog(nullptr, QString::fromStdString(localized("VeskCamera", "Image\u2026")));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // Opened from the recording's bar, while the app's other windows are kept
    // off a shared screen: the user picks the picture in it there and then.
    // Left open as Record is pressed, it steps aside until the recording ends.
    OwnWindowConcealment::leaveInSight(dialog, OwnWindowConcealment::InSight::whilePrepared);
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setNameFilter(QStringLiteral("Images (*.png *.jpg *.jpeg *.gif *.bmp *.webp *.tif *.tiff)"));
    // An accepted dialog with nothing selected counts as cancelled, so the caller gets either a
    // path or none.
    QObject::connect(dialog, &QFileDialog::finished, dialog, [dialog, done = std::move(done)](int result) {
        const QStringList files = dialog->selectedFiles();
        if (result != QDialog::Accepted || files.isEmpty())
            return done(std::nullopt);
        done(std::filesystem::path(files.front().toStdString()));
    });
    dialog->open();
}

}

// Members are built in the header's order: m_avatar has to exist before m_frames, whose first
// source depends on the stored choice. The later initialisers read m_devices, since the parameter
// has been moved from.
VeskCameraBubbleController::VeskCameraBubbleController(CameraDeviceProviding devices, Defaults& defaults,
    std::optional<std::filesystem::path> avatarFolder)
    : m_devices(std::move(devices))
    , m_defaults(&defaults)
    , m_avatar(defaults, std::move(avatarFolder))
    , m_frames(std::make_shared<VeskAvatarFrames>(
          m_avatar.usesImage() && m_avatar.image() ? std::shared_ptr<CameraFrameSource>(m_avatar.image()) : m_devices.source))
    , m_placement(defaults)
{
    pickImage = &cameraBubblePickImage;
}

VeskCameraBubbleController::~VeskCameraBubbleController()
{
    if (m_view)
        m_view->stopTimer();
    // The view is a child of the panel and is deleted with it, which is why its timer is stopped
    // first. Both pointers are null if Qt has already destroyed the widgets.
    if (m_panel) {
        m_panel->hide();
        delete m_panel.data();
    }
    if (m_devices.stop)
        m_devices.stop();
}

// Looked up at each call, so a changed primary screen counts from the next placement on; 0 without
// a screen.
double VeskCameraBubbleController::primaryHeight() const
{
    if (m_primaryHeight)
        return *m_primaryHeight;
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? screen->geometry().height() : 0;
}

void VeskCameraBubbleController::show(const QRectF& region, std::optional<QPointF> centre, double diameter)
{
    // Written as negated comparisons so that a NaN size is turned away along with zero and
    // negative ones.
    if (!m_authorized || !(region.width() > 0) || !(region.height() > 0))
        return;
    m_region = region;
    QRectF frame;
    // A centre given by the caller wins over the saved place, and the saved place over the default
    // one.
    if (centre) {
        frame = VeskCameraPlacement::bubbleFrame(centre, diameter, region);
    } else if (const auto saved = m_placement.load()) {
        // The saved y is a fraction down from the upper edge, which is bottom() here because y
        // runs up. In a region at (100, 200) of 800 x 600, a saved centre of (0.25, 0.25) and
        // width of 0.2 give the centre (300, 650) and a diameter of 160.
        const QPointF restored(region.left() + saved->center().x() * region.width(), region.bottom() - saved->center().y() * region.height());
        frame = VeskCameraPlacement::bubbleFrame(restored, saved->width() * region.width(), region);
    } else {
        frame = VeskCameraPlacement::bubbleFrame(std::nullopt, diameter, region);
    }
    // Built at the first show and reused later; hide() keeps both widgets.
    if (!m_panel) {
        m_panel = VeskRecordingPanels::makePassivePanel(false);
        m_panel->setWindowTitle(QStringLiteral("Kivo Vesk Camera"));
        m_view = new VeskCameraBubbleView(QRect(QPoint(0, 0), frame.size().toSize()), m_frames, m_panel);
        m_view->setMirrored(!m_avatar.usesImage());
        m_view->onGesture = [this, alive = std::weak_ptr<bool>(m_alive)](QPointF translation, double change) {
            if (!alive.expired())
                handleGesture(translation, change);
        };
    }
    // Placed before it is shown, so the panel does not appear at its former place first.
    applyFrame(frame);
    startSource();
    m_view->startTimer();
    m_view->show(); // taken off before a shared screen's recording began
    m_panel->show();
    m_panel->raise();
}

// Show and gestures both end here. The frame is stored and published even without a panel;
// onFrameChange comes last, so its receiver finds the new state everywhere.
void VeskCameraBubbleController::applyFrame(const QRectF& frame)
{
    m_circleFrame = frame;
    const QRectF normalized = VeskCameraPlacement::normalize(frame, m_region);
    m_position->setValue(normalized);
    m_placement.save(normalized);
    if (m_panel) {
        // A twelfth of the diameter around the circle holds the rim's shadow;
        // the view's inset of a fourteenth then falls on the circle.
        const double margin = frame.width() / 12;
        // For a diameter of 168 the margin is 14 and the panel 196 wide; 196 / 14 is 14 again, so
        // before rounding the view's circle is 168.
        const QRectF outer = frame.adjusted(-margin, -margin, margin, margin);
        const QRect geometry = VeskRecordingPanels::qtRect(outer, primaryHeight()).toRect();
        m_panel->setGeometry(geometry);
        m_view->setGeometry(0, 0, geometry.width(), geometry.height());
        m_view->update();
    }
    if (onFrameChange)
        onFrameChange(normalized);
}

// Works from the unrounded circle frame, not the panel's whole-point geometry, so small steps do
// not add up rounding errors. A resize passes no translation and so asks for the new diameter
// about the same centre.
void VeskCameraBubbleController::handleGesture(QPointF translation, double diameterChange)
{
    const QPointF centre = m_circleFrame.center() + translation;
    applyFrame(VeskCameraPlacement::bubbleFrame(centre, m_circleFrame.width() + diameterChange, m_region));
}

void VeskCameraBubbleController::startSource()
{
    if (!m_authorized)
        return;
    // Set for a picture as well: if the user then changes to a camera, selectCamera() knows that a
    // bubble is waiting for frames.
    m_sourceRequested = true;
    if (m_avatar.usesImage())
        return;
    // The camera is selected before the start, so capture begins with the preferred one.
    if (m_devices.selectCamera)
        m_devices.selectCamera(preferredCameraID());
    if (m_devices.start)
        m_devices.start();
}

// Asks the device callbacks at each call instead of keeping a list; an unset callback counts as no
// cameras or no default.
std::optional<std::string> VeskCameraBubbleController::preferredCameraID() const
{
    return CameraDeviceProviding::resolvedCameraID(m_defaults->stringValue(cameraDeviceKey),
        m_devices.availableCameras ? m_devices.availableCameras() : std::vector<VeskCameraDevice> {},
        m_devices.defaultCameraID ? m_devices.defaultCameraID() : std::nullopt);
}

void VeskCameraBubbleController::hide()
{
    if (m_view)
        m_view->stopTimer();
    if (m_panel)
        m_panel->hide();
    // Cleared so that an access answer arriving after this does not start the camera for a hidden
    // bubble.
    m_sourceRequested = false;
    if (m_devices.stop)
        m_devices.stop();
}

// Settles m_authorized before calling `done`. A picture needs no permission and is answered at
// once; having no way to ask for the camera counts as a refusal. A refusal hides the bubble first,
// so `done` finds it already gone.
void VeskCameraBubbleController::requestSourceAccess(std::function<void(bool)> done)
{
    if (m_avatar.usesImage()) {
        m_authorized = static_cast<bool>(m_avatar.image());
        if (done)
            done(m_authorized);
        return;
    }
    if (!m_devices.requestAccess) {
        m_authorized = false;
        hide();
        if (done)
            done(false);
        return;
    }
    m_devices.requestAccess([this, alive = std::weak_ptr<bool>(m_alive), done = std::move(done)](bool granted) {
        // `done` is dropped, not called with false, when the controller no longer exists.
        if (alive.expired())
            return;
        m_authorized = granted;
        if (!granted)
            hide();
        if (done)
            done(granted);
    });
}

// An undecided permission comes back as none, so the caller can tell it from a refusal, yet both
// leave the bubble unauthorised and hidden.
std::optional<bool> VeskCameraBubbleController::refreshAuthorization()
{
    if (m_avatar.usesImage()) {
        m_authorized = true;
        return true;
    }
    const std::optional<bool> answer = m_devices.authorizationGranted ? m_devices.authorizationGranted() : std::nullopt;
    m_authorized = answer == std::optional<bool>(true);
    if (!m_authorized)
        hide();
    return answer;
}

void VeskCameraBubbleController::selectCamera(std::optional<std::string> id, std::function<void(bool)> done)
{
    const auto chosen = CameraDeviceProviding::resolvedCameraID(id,
        m_devices.availableCameras ? m_devices.availableCameras() : std::vector<VeskCameraDevice> {},
        m_devices.defaultCameraID ? m_devices.defaultCameraID() : std::nullopt);
    // When no camera can be resolved the saved one is forgotten rather than kept.
    if (chosen)
        m_defaults->setString(cameraDeviceKey, *chosen);
    else
        m_defaults->remove(cameraDeviceKey);
    // Has to be stored before requestSourceAccess(), which reads this choice: with "image" still
    // there it would answer for the picture and never ask about the camera.
    m_defaults->setString(VeskAvatarStore::sourceKey, "camera");
    m_frames->setSource(m_devices.source);
    if (m_view)
        m_view->setMirrored(true);
    if (m_devices.selectCamera)
        m_devices.selectCamera(chosen);
    requestSourceAccess([this, alive = std::weak_ptr<bool>(m_alive), done = std::move(done)](bool granted) {
        if (alive.expired())
            return;
        // Restarts only for a bubble that wanted frames; after a refusal hide() has already
        // cleared the flag.
        if (m_sourceRequested)
            startSource();
        if (done)
            done(granted);
    });
}

void VeskCameraBubbleController::chooseImage(std::function<void(bool, std::exception_ptr)> done)
{
    pickImage([this, alive = std::weak_ptr<bool>(m_alive), done = std::move(done)](std::optional<std::filesystem::path> file) {
        if (alive.expired())
            return;
        if (!file)
            return done(false, nullptr);
        // This may run inside a Qt signal, which exceptions must not cross, so the error travels
        // to `done` as a value.
        try {
            importAvatar(*file);
        } catch (...) {
            return done(false, std::current_exception());
        }
        done(true, nullptr);
    });
}

void VeskCameraBubbleController::importAvatar(const std::filesystem::path& file)
{
    // Comes first because it can throw: until it returns, the camera keeps running and the frames
    // keep their source.
    m_avatar.importImage(file);
    if (!m_avatar.image())
        throw VeskAvatarError();
    if (m_devices.stop)
        m_devices.stop();
    m_frames->setSource(m_avatar.image());
    m_authorized = true;
    if (m_view) {
        m_view->setMirrored(false);
        m_view->update();
    }
}

CameraOverlay VeskCameraBubbleController::cameraOverlay() const
{
    // The overlay shares the position itself and does not capture the controller, so reading it
    // stays valid after the controller is destroyed. The mirror flag is taken once, at this call.
    std::shared_ptr<VeskCameraFramePosition> position = m_position;
    return CameraOverlay { m_frames, [position] { return position->value(); }, !m_avatar.usesImage() };
}

}
