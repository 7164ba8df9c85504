#pragma once

#include "KivoVesk/Recording/CameraOverlay.h"
#include "KivoVeskApp/Recording/VeskCameraCapture.h"
#include "KivoVeskApp/Recording/VeskRecordingFlow.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace kivo {

class CaptureOverlayController;
class CaptureService;
class Defaults;
class HotKeyCenter;
class OwnWindowConcealment;
class ScreenRecording;
class SerialExecutor;
class VeskCameraBubbleController;
class VeskFeature;
class VeskRecordingOverlay;
class VeskRecordingSessionStart;

// The one live recording flow with everything it drives, built once by the
// application: its own capture overlay for the target, the recording overlay
// (one-second countdown steps), the recorder of the X11 session, the session
// start, and the flow wired to them, to the hot-key center and to the
// quick-save folder. A finished movie goes to the review function (the
// application's opens a review window); without one it is moved into the
// quick-save folder, as the quit path does.
class VeskRecordingSetup {
public:
    struct Options {
        std::shared_ptr<CaptureService> service; // none: the X11 service over $DISPLAY
        std::shared_ptr<ScreenRecording> engine; // none: the recorder over the service
        HotKeyCenter* hotKeys = nullptr; // none: HotKeyCenter::shared()
        Clock* clock = nullptr; // none: the system clock
        std::filesystem::path directory; // empty: the private cache's "Recordings"
        std::function<void(const std::filesystem::path&)> review; // none: into the quick-save folder
        std::function<void(std::exception_ptr)> presentError; // none: the "Recording failed" alert
        // Where a finished movie has no sound because the sound server went away; none: an alert.
        std::function<void(const std::filesystem::path&, const std::vector<RecordingSoundGap>&)> tellSoundGaps;
        VeskFeature* feature = nullptr; // the capture controller: permission help, enabled flag
        std::optional<VeskCameraSystem> cameras; // none: the video devices under /dev
        std::optional<std::filesystem::path> avatarFolder; // none: the data folder's "Avatar"
        std::function<void()> writerOpening; // for tests: may hold the recorder's encoder opening back
        std::function<void(std::function<void()>)> beforeBegin; // for tests: may hold the recorder's begin back past the countdown
    };

    VeskRecordingSetup(Defaults& defaults, Options options);
    ~VeskRecordingSetup();

    VeskRecordingFlow& flow() { return *m_flow; }
    VeskRecordingOverlay& overlay() { return *m_overlay; }
    CaptureOverlayController& captureOverlay() { return *m_captureOverlay; }
    VeskRecordingSessionStart& sessionStart() { return *m_sessionStart; }
    ScreenRecording& engine() { return *m_engine; }
    VeskCameraBubbleController& camera() { return *m_camera; }
    VeskCameraCapture& cameraCapture() { return *m_cameraCapture; }

private:
    Defaults* m_defaults;
    Options m_options;
    std::shared_ptr<SerialExecutor> m_executor;
    std::unique_ptr<CaptureOverlayController> m_captureOverlay;
    // Our other windows, off the screen on Wayland from the preparation until
    // the recording has ended.
    std::unique_ptr<OwnWindowConcealment> m_concealment;
    std::shared_ptr<VeskCameraCapture> m_cameraCapture;
    std::unique_ptr<VeskCameraBubbleController> m_camera;
    std::unique_ptr<VeskRecordingOverlay> m_overlay;
    std::shared_ptr<ScreenRecording> m_engine;
    std::shared_ptr<std::optional<CameraOverlay>> m_cameraBox = std::make_shared<std::optional<CameraOverlay>>();
    std::unique_ptr<VeskRecordingSessionStart> m_sessionStart;
    std::unique_ptr<VeskRecordingFlow> m_flow;
};

}
