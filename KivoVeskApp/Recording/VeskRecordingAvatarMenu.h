#pragma once

#include <QtCore/QPointer>
#include <QtWidgets/QMenu>

namespace kivo {

class VeskCameraBubbleController;
class VeskRecordingControlModel;

// The menu behind the avatar chooser of the control bar: the cameras (one
// "Camera" item, or a "Camera" submenu with one item per camera), "Image…" to
// take a picture as the avatar and "Remove Image" while one is stored. It
// shows the state of the moment it opens. Each item's camera is in its data.
// It holds the bubble and the model weakly and does nothing once either is gone.
class VeskRecordingAvatarMenu : public QMenu {
    Q_OBJECT
public:
    VeskRecordingAvatarMenu(VeskCameraBubbleController& camera, VeskRecordingControlModel& session, QWidget* parent = nullptr);

    void selectCamera(QAction* item);
    void chooseImage();
    void removeImage();

private:
    QPointer<VeskCameraBubbleController> m_camera;
    QPointer<VeskRecordingControlModel> m_session;
};

}
