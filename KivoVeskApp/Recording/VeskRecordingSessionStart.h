#pragma once

#include "KivoVesk/Capture/DisplayCapture.h"
#include "KivoVesk/Recording/CameraOverlay.h"
#include "KivoVesk/Recording/RecordingCapabilities.h"
#include "KivoVeskApp/Recording/VeskRecordingFlow.h"
#include "KivoVeskApp/Recording/VeskRecordingWindowProvider.h"

#include <functional>
#include <memory>
#include <optional>

class QMenu;

namespace kivo {

class CaptureOverlayController;
class Defaults;
class VeskRecordingControlModel;
class VeskRecordingMicrophonePermission;
class VeskRecordingOverlay;
class VeskRecordingWindowMenuSession;

// The preparation the recording controller runs for each request: access,
// frozen displays, the recordable windows, the target on the capture overlay
// (unless a window was chosen in the tray), the control model and its bar,
// microphone and camera access, and the camera bubble left in a box for the
// controller; its answer carries the last steps, the countdown and the
// recording border, which the controller runs once the recorder has opened.
// Every step answers on the main thread; any error ends it and reaches the
// controller.
class VeskRecordingSessionStart {
public:
    struct Parts {
        std::function<bool()> accessGranted;
        std::function<void(VeskAsync<std::vector<DisplayCapture>>)> captureDisplays;
        VeskRecordingWindowProvider provider;
        CaptureOverlayController* captureOverlay = nullptr;
        Defaults* defaults = nullptr;
        VeskRecordingOverlay* overlay = nullptr;
        std::function<RecordingCapabilities()> capabilities;
        std::function<std::shared_ptr<VeskRecordingMicrophonePermission>()> makePermission;
        // The microphone menu of a model (none: no menu).
        std::function<QMenu*(VeskRecordingControlModel&)> makeMicrophoneMenu;
        std::function<QMenu*(VeskRecordingControlModel&)> makeAvatarMenu;
        // The camera bubble: its access, and the overlay the recorder composites.
        std::function<void(std::function<void(bool)>)> requestCamera;
        std::function<std::optional<bool>()> refreshCamera;
        std::function<std::optional<CameraOverlay>()> cameraOverlay;
        std::function<void(VeskRecordingControlModel&, const std::vector<DisplayCapture>&, const std::vector<CapturableWindow>&)>
            placeCamera;
        std::shared_ptr<std::optional<CameraOverlay>> cameraBox;
        // The user has answered the bar (or the target needs none): what
        // was left open for the preparation's sake goes out of sight.
        std::function<void()> confirmed;
        Clock* clock = nullptr;
    };

    explicit VeskRecordingSessionStart(Parts parts);
    ~VeskRecordingSessionStart();

    void prepare(std::optional<CapturableWindow> window, VeskAsync<VeskRecordingFlow::Prepared> done);
    // Ends a preparation under way (CaptureError cancelled); later answers of
    // its steps change nothing.
    void cancel();
    // The model of the preparation under way, for tests and screenshots.
    VeskRecordingControlModel* model() const { return m_model.get(); }

private:
    struct Session;
    void withDisplays(const std::shared_ptr<Session>& session);
    void withWindows(const std::shared_ptr<Session>& session);
    void withTarget(const std::shared_ptr<Session>& session, const RecordingTarget& target);
    void afterPreparation(const std::shared_ptr<Session>& session);
    void afterCamera(const std::shared_ptr<Session>& session);
    // The countdown when it is on, then the recording border: run by the
    // controller once the recorder has opened, right before its first frame.
    void beforeFirstFrame(const std::shared_ptr<Session>& session, const RecordingTarget& target, bool countsDown,
        std::function<void()> countedDown, VeskRecordingFlow::Done done);
    void showRecordingFurniture(const std::shared_ptr<Session>& session, const RecordingTarget& target, VeskRecordingFlow::Done done);
    bool current(const std::shared_ptr<Session>& session) const;
    std::vector<CapturableWindow> windowsToRecord(const Session& session) const;

    Parts m_parts;
    std::shared_ptr<VeskRecordingControlModel> m_model;
    std::shared_ptr<VeskRecordingWindowMenuSession> m_windowMenu;
    std::shared_ptr<Session> m_session;
};

}
