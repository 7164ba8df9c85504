#pragma once

#include "KivoVeskApp/CaptureFlow/OwnWindowConcealment.h"
#include "KivoVeskApp/Recording/VeskCameraBubbleController.h"
#include "Platform/Defaults.h"
#include "testsupport/EventLoopWait.h"
#include "testsupport/TemporaryFolder.h"

#include <QtCore/QPointer>
#include <QtGui/QImage>
#include <QtGui/QWindow>
#include <QtWidgets/QApplication>
#include <QtWidgets/QFileDialog>
#include <QtWidgets/QLineEdit>

#include <filesystem>
#include <memory>
#include <optional>

namespace kivo::test {

// The avatar's "Image…" file dialog as the user walks it from the
// recording's bar, for the desktop tests: a camera bubble with an avatar
// folder of the test's own, a picture to choose beside it (a Vietnamese
// name), the dialog the camera opens, and the picture chosen in it.
class AvatarImageDialogWalk {
public:
    AvatarImageDialogWalk()
    {
        QImage picture(120, 80, QImage::Format_RGB32);
        picture.fill(QColor(200, 120, 0));
        m_picture = m_folder / "Ảnh đại diện.png";
        picture.save(QString::fromStdString(m_picture.string()));
        CameraDeviceProviding devices;
        devices.authorizationGranted = [] { return std::optional<bool>(true); };
        m_camera = std::make_unique<VeskCameraBubbleController>(devices, *m_defaults, m_folder / "Avatar");
    }

    VeskCameraBubbleController& camera() { return *m_camera; }

    // Opens the dialog as the avatar menu's "Image…" does: the dialog once
    // it is on the screen, null when none came.
    QFileDialog* open()
    {
        m_camera->chooseImage([this](bool imageTaken, std::exception_ptr) { m_taken = imageTaken; });
        for (QWidget* window : QApplication::topLevelWidgets())
            if (auto* fileDialog = qobject_cast<QFileDialog*>(window); fileDialog && fileDialog->isVisible())
                m_dialog = fileDialog;
        if (!m_dialog || !waitWithEvents([this] { return m_dialog->windowHandle() && m_dialog->windowHandle()->isExposed(); }, 10000))
            return nullptr;
        return m_dialog;
    }

    // The app's other windows kept away as a recording's preparation keeps
    // them (`reach`), then the dialog opened as above: null when they never
    // went or no dialog came.
    QFileDialog* openWhileKeptAway(OwnWindowConcealment& concealment, OwnWindowConcealment::Reach reach)
    {
        bool concealed = false;
        concealment.conceal([&concealed] { concealed = true; }, reach);
        if (!waitWithEvents([&concealed] { return concealed; }, 10000))
            return nullptr;
        return open();
    }

    // The picture's path typed into the dialog's name field and Open
    // pressed, as the user may: true once the camera took it as the avatar.
    bool choose()
    {
        auto* name = m_dialog ? m_dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")) : nullptr;
        if (!name)
            return false;
        name->setText(QString::fromStdString(m_picture.string()));
        static_cast<QDialog*>(m_dialog.data())->accept(); // the dialog's Open
        return waitWithEvents([this] { return m_taken.has_value(); }, 5000) && *m_taken && m_camera->avatar().image();
    }

private:
    TemporaryFolder m_folder;
    std::filesystem::path m_picture;
    std::shared_ptr<Defaults> m_defaults = Defaults::inMemory();
    std::unique_ptr<VeskCameraBubbleController> m_camera;
    QPointer<QFileDialog> m_dialog;
    std::optional<bool> m_taken;
};

}
