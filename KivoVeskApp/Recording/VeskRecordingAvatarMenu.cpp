/*
 * Builds a menu of cameras and picture actions from the state at construction, and carries each
 * choice to the bubble controller and the recording model. Choosing a camera or taking a picture
 * ends by asking the model for camera input; removing the picture turns that input off. The
 * choices can be answered after the menu, the bubble or the model has gone, so the handlers work
 * through weak pointers. Errors are turned into text for a notice or an alert.
 */
#include "KivoVeskApp/Recording/VeskRecordingAvatarMenu.h"

#include "KivoVeskApp/CaptureFlow/CaptureFailureAlert.h"
#include "KivoVeskApp/Recording/VeskCameraBubbleController.h"
#include "KivoVeskApp/Recording/VeskCameraBubbleView.h"
#include "KivoVeskApp/Recording/VeskRecordingControlModel.h"
#include "Platform/Defaults.h"
#include "Platform/Localization.h"

namespace kivo {

namespace {

QString avatarMenuText(const char* english)
{
    return QString::fromStdString(localized("VeskCamera", english));
}

std::string avatarMenuErrorText(std::exception_ptr error)
{
    // Rethrowing is the way to learn what the pointer holds. It must not be null:
    // std::rethrow_exception requires an exception.
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return VeskAvatarError().what();
    }
}

}

VeskRecordingAvatarMenu::VeskRecordingAvatarMenu(VeskCameraBubbleController& camera, VeskRecordingControlModel& session, QWidget* parent)
    : QMenu(parent)
    , m_camera(&camera)
    , m_session(&session)
{
    const auto& devices = camera.devices();
    const bool usesImage = camera.avatar().usesImage();
    const auto cameras = devices.availableCameras ? devices.availableCameras() : std::vector<VeskCameraDevice> {};
    if (cameras.size() < 2) {
        QAction* item = addAction(avatarMenuText("Camera"));
        item->setCheckable(true);
        item->setChecked(!usesImage);
        item->setEnabled(!cameras.empty());
        // Without a camera the item carries no data, which selectCamera reads as no id.
        if (!cameras.empty())
            item->setData(QString::fromStdString(cameras.front().id));
        connect(item, &QAction::triggered, this, [this, item] { selectCamera(item); });
    } else {
        QMenu* submenu = addMenu(avatarMenuText("Camera"));
        const auto fresh = devices.availableCameras();
        auto chosen = CameraDeviceProviding::resolvedCameraID(camera.defaults().stringValue(VeskCameraBubbleController::cameraDeviceKey),
            fresh, devices.defaultCameraID ? devices.defaultCameraID() : std::nullopt);
        // The list was read a second time and may have become empty since, while `cameras` still
        // has at least two entries; its first one is then marked.
        if (!chosen)
            chosen = cameras.front().id;
        for (const auto& device : cameras) {
            // A device's name is outside text: no mnemonics.
            QAction* item = submenu->addAction(QString::fromStdString(device.name).replace('&', QStringLiteral("&&")));
            item->setCheckable(true);
            // While a picture is the avatar, no camera is checked, only the image item.
            item->setChecked(!usesImage && device.id == *chosen);
            item->setData(QString::fromStdString(device.id));
            connect(item, &QAction::triggered, this, [this, item] { selectCamera(item); });
        }
    }
    QAction* image = addAction(avatarMenuText("Image\u2026"));
    image->setCheckable(true);
    image->setChecked(usesImage);
    connect(image, &QAction::triggered, this, &VeskRecordingAvatarMenu::chooseImage);
    if (camera.avatar().image())
        connect(addAction(avatarMenuText("Remove Image")), &QAction::triggered, this, &VeskRecordingAvatarMenu::removeImage);
}

void VeskRecordingAvatarMenu::selectCamera(QAction* item)
{
    if (!m_camera || !m_session)
        return;
    const QVariant data = item ? item->data() : QVariant();
    // A null item, or one whose data is not a string, passes no id on.
    const auto id = data.typeId() == QMetaType::QString ? std::optional<std::string>(data.toString().toStdString()) : std::nullopt;
    // The callback holds its own weak pointer to the model and not `this`, since the menu may be
    // gone when it runs.
    m_camera->selectCamera(id, [session = m_session](bool) {
        if (session)
            session->setCameraWanted(true);
    });
}

void VeskRecordingAvatarMenu::chooseImage()
{
    if (!m_camera || !m_session)
        return;
    m_camera->chooseImage([session = m_session](bool taken, std::exception_ptr error) {
        // The dialog steps aside while the recording runs and may be answered
        // once it has ended, its bar gone: the failure is said in an alert.
        if (error && !session)
            return void(showCaptureFailureAlert(avatarMenuErrorText(error), {}));
        if (!session)
            return;
        if (error)
            return session->showNotice(avatarMenuErrorText(error));
        // Without an error and without a picture taken, the camera input stays as it was.
        if (taken)
            session->setCameraWanted(true);
    });
}

void VeskRecordingAvatarMenu::removeImage()
{
    if (!m_camera || !m_session)
        return;
    // If removing fails, the early return leaves the bubble, its source and the camera input
    // untouched.
    try {
        m_camera->avatar().removeImage();
    } catch (...) {
        return m_session->showNotice(avatarMenuErrorText(std::current_exception()));
    }
    m_camera->hide();
    m_camera->setAuthorized(false);
    // With the picture gone, frames come from the camera devices again, and the view, if there is
    // one, is mirrored.
    m_camera->frames()->setSource(m_camera->devices().source);
    if (m_camera->view())
        m_camera->view()->setMirrored(true);
    // Removing the picture also turns the camera input off.
    m_session->setCameraWanted(false);
}

}
