#pragma once

#include "KivoVeskApp/Recording/VeskAvatarStore.h"
#include "KivoVeskApp/Recording/VeskCameraBubbleView.h"
#include "KivoVeskApp/Recording/VeskCameraCapture.h"
#include "KivoVeskApp/Recording/VeskCameraPlacement.h"

#include <QtCore/QObject>
#include <QtCore/QPointer>

#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

class QWidget;

namespace kivo {

class Defaults;

// The floating camera bubble over the recording region: the camera (shown
// mirrored) or the avatar picture, moved and resized with the mouse inside the
// region, its place remembered. Its panel is frameless, above other windows,
// on every workspace and never takes focus; the recorder leaves it out of the
// picture and draws the same bubble into each frame from `frames` and
// `position`. Regions are in AppKit global coordinates (origin bottom left).
// Main thread only; `position` alone is read from the recorder's thread.
class VeskCameraBubbleController : public QObject {
    Q_OBJECT
public:
    // Asks the user for a picture file and answers once (none: cancelled).
    using PickImage = std::function<void(std::function<void(std::optional<std::filesystem::path>)>)>;
    static constexpr const char* cameraDeviceKey = "vesk.recording.avatar.cameraDeviceID";

    VeskCameraBubbleController(CameraDeviceProviding devices, Defaults& defaults,
        std::optional<std::filesystem::path> avatarFolder = std::nullopt);
    ~VeskCameraBubbleController() override;

    const CameraDeviceProviding& devices() const { return m_devices; }
    Defaults& defaults() const { return *m_defaults; }
    VeskAvatarStore& avatar() { return m_avatar; }
    const std::shared_ptr<VeskAvatarFrames>& frames() const { return m_frames; }
    VeskCameraFramePosition& position() { return *m_position; }
    const std::shared_ptr<VeskCameraFramePosition>& sharedPosition() const { return m_position; }
    QWidget* panel() const { return m_panel; }
    VeskCameraBubbleView* view() const { return m_view; }
    const QRectF& region() const { return m_region; }
    const QRectF& circleFrame() const { return m_circleFrame; }
    bool authorized() const { return m_authorized; }
    void setAuthorized(bool authorized) { m_authorized = authorized; }
    bool sourceRequested() const { return m_sourceRequested; }
    std::function<void(const QRectF&)> onFrameChange;
    PickImage pickImage;
    // The height of the display at the AppKit origin, to place the panel in
    // Qt's coordinates (none: the primary screen's).
    void setPrimaryHeight(std::optional<double> height) { m_primaryHeight = height; }

    void show(const QRectF& region, std::optional<QPointF> centre, double diameter);
    void hide();
    void handleGesture(QPointF translation, double diameterChange);
    void requestSourceAccess(std::function<void(bool)> done);
    std::optional<bool> refreshAuthorization();
    void selectCamera(std::optional<std::string> id, std::function<void(bool)> done = {});
    // Lets the user pick a picture; answers true when one was taken, false when
    // the choice was cancelled, or the import's error.
    void chooseImage(std::function<void(bool taken, std::exception_ptr error)> done);
    void importAvatar(const std::filesystem::path& file);
    std::optional<std::string> preferredCameraID() const;
    // The camera overlay for the recorder: these frames, this position, the
    // camera mirrored and a picture not.
    CameraOverlay cameraOverlay() const;

private:
    void applyFrame(const QRectF& frame);
    void startSource();
    double primaryHeight() const;

    CameraDeviceProviding m_devices;
    Defaults* m_defaults;
    VeskAvatarStore m_avatar;
    std::shared_ptr<VeskAvatarFrames> m_frames;
    VeskCameraPlacement m_placement;
    std::shared_ptr<VeskCameraFramePosition> m_position = std::make_shared<VeskCameraFramePosition>();
    QPointer<QWidget> m_panel;
    QPointer<VeskCameraBubbleView> m_view;
    QRectF m_region;
    QRectF m_circleFrame;
    bool m_authorized = false;
    bool m_sourceRequested = false;
    std::optional<double> m_primaryHeight;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

}
