#pragma once

#include "KivoVesk/Capture/CapturableWindow.h"
#include "KivoVesk/Recording/RecordingCapabilities.h"
#include "KivoVesk/Recording/RecordingOptions.h"
#include "KivoVesk/Recording/RecordingTarget.h"
#include "Platform/Clock.h"

#include <QtCore/QObject>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QMenu;

namespace kivo {

class VeskRecordingMicrophonePermission;

// The state of one recording preparation behind the control bar: the options
// of the coming recording, what the machine can do, the camera and microphone
// wishes with their access states and notices, the chosen target and window, a
// short notice, the countdown switch and the actions the bar triggers. It never
// touches the recorder. Main thread only. changed() fires when an observed value
// really changes; options and the countdown switch are persisted on every
// assignment, also of an equal value. A late access answer is dropped when the
// same wish changed meanwhile (a request generation per input).
class VeskRecordingControlModel : public QObject {
    Q_OBJECT
public:
    enum class TargetKind { area, window, display };
    enum class PermissionState { notDetermined, granted, denied };
    // Which access notice: the microphone's or the camera's.
    enum class PermissionKind { microphone, camera };

    static constexpr auto noticeDuration = std::chrono::seconds(4);

    struct Setup {
        RecordingOptions options;
        RecordingCapabilities capabilities;
        bool countdownEnabled = true;
        std::shared_ptr<VeskRecordingMicrophonePermission> permission;
        std::function<void(const RecordingOptions&)> persist;
        std::function<void(bool)> persistCountdown;
        // Asks for camera access; answers once on the main thread.
        std::function<void(std::function<void(bool granted)>)> requestCamera;
        // Camera access now: true granted, false denied, none not decided yet.
        std::function<std::optional<bool>()> refreshCamera;
        Clock* clock = nullptr; // none: the system clock
    };

    explicit VeskRecordingControlModel(Setup setup);
    ~VeskRecordingControlModel() override;

    // Observed values.
    const RecordingOptions& options() const { return m_options; }
    void setOptions(RecordingOptions options);
    const RecordingCapabilities& capabilities() const { return m_capabilities; }
    bool microphoneSettingsOpenedWhileDenied() const { return m_microphoneSettingsOpenedWhileDenied; }
    bool cameraSettingsOpenedWhileDenied() const { return m_cameraSettingsOpenedWhileDenied; }
    bool microphoneRestartOffered() const { return m_microphoneRestartOffered; }
    bool cameraRestartOffered() const { return m_cameraRestartOffered; }
    PermissionState cameraPermission() const { return m_cameraPermission; }
    bool cameraWanted() const { return m_cameraWanted; }
    void setCameraWantedFlag(bool wanted) { setObserved(m_cameraWanted, wanted); }
    bool cameraNoticeRequested() const { return m_cameraNoticeRequested; }
    bool microphoneWanted() const { return m_microphoneWanted; }
    void setMicrophoneWantedFlag(bool wanted) { setObserved(m_microphoneWanted, wanted); }
    bool microphoneNoticeRequested() const { return m_microphoneNoticeRequested; }
    void setMicrophoneNoticeRequested(bool requested) { setObserved(m_microphoneNoticeRequested, requested); }
    const std::optional<RecordingTarget>& target() const { return m_target; }
    void setTarget(std::optional<RecordingTarget> target) { setObserved(m_target, std::move(target)); }
    const std::optional<CapturableWindow>& selectedWindow() const { return m_selectedWindow; }
    void setSelectedWindow(std::optional<CapturableWindow> window) { setObserved(m_selectedWindow, std::move(window)); }
    const std::optional<std::string>& notice() const { return m_notice; }
    bool countdownEnabled() const { return m_countdownEnabled; }
    void setCountdownEnabled(bool enabled);
    VeskRecordingMicrophonePermission& permission() const { return *m_permission; }
    std::int64_t cameraRequestGeneration() const { return m_cameraRequestGeneration; }
    std::int64_t microphoneRequestGeneration() const { return m_microphoneRequestGeneration; }

    // Callbacks the overlay, the flow and the bar install.
    std::function<void()> cameraDidChange = [] { };
    std::function<void()> targetDidChange = [] { };
    std::function<void(TargetKind)> chooseTarget = [](TargetKind) { };
    std::function<void()> record = [] { };
    std::function<void()> cancel = [] { };
    // Each answers a new menu that the caller owns (none: nothing to show).
    std::function<QMenu*()> makeWindowMenu;
    std::function<QMenu*()> makeMicrophoneMenu;
    std::function<QMenu*()> makeAvatarMenu;
    std::function<void()> openMicrophoneSettings;
    std::function<void()> openCameraSettings;
    std::function<void()> relaunch;

    // Option setters: store one field, then persist the whole options value.
    void setCodec(RecordingCodec codec);
    void setFrameRate(RecordingFrameRate rate);
    void setResolution(RecordingResolution resolution);
    void setSystemAudio(bool on);
    void setShowsCursor(bool on);
    void setHighlightsClicks(bool on);
    void setMicrophoneDevice(std::optional<std::string> deviceID);

    // Camera and microphone; `done` runs once the operation has finished.
    void setCameraWanted(bool wanted, std::function<void()> done = {});
    void setMicrophoneWanted(bool wanted, std::function<void()> done = {});
    void toggleCamera(std::function<void()> done = {});
    void toggleMicrophone(std::function<void()> done = {});
    void updateCameraPermission();
    void refreshPermissions();
    void openPermissionSettings(PermissionKind kind);
    bool isRestartOffered(PermissionKind kind) const;
    void reopenIfOffered();

    // Target and notice.
    void selectTarget(const RecordingTarget& target, const std::vector<CapturableWindow>& windows);
    bool revalidateWindowTarget(const std::vector<CapturableWindow>& windows, const RecordingTarget& fallback);
    void showNotice(std::optional<std::string> text);

    static const char* windowGoneNotice() { return "The window is no longer available. Choose an area to record."; }

signals:
    void changed();

private:
    template <class T>
    void setObserved(T& field, T value)
    {
        if (field == value)
            return;
        field = std::move(value);
        emit changed();
    }
    bool microphoneDenied() const;
    // One change of the options, persisted as a whole.
    void changeOptions(const std::function<void(RecordingOptions&)>& change);
    void turnMicrophoneOff();

    RecordingOptions m_options;
    RecordingCapabilities m_capabilities;
    bool m_microphoneSettingsOpenedWhileDenied = false;
    bool m_cameraSettingsOpenedWhileDenied = false;
    bool m_microphoneRestartOffered = false;
    bool m_cameraRestartOffered = false;
    PermissionState m_cameraPermission = PermissionState::notDetermined;
    bool m_cameraWanted = false;
    bool m_cameraNoticeRequested = false;
    std::function<void(std::function<void(bool)>)> m_requestCamera;
    std::function<std::optional<bool>()> m_refreshCamera;
    std::int64_t m_cameraRequestGeneration = 0;
    std::int64_t m_microphoneRequestGeneration = 0;
    std::optional<RecordingTarget> m_target;
    std::optional<CapturableWindow> m_selectedWindow;
    std::optional<std::string> m_notice;
    TimerHandle m_noticeTask;
    bool m_countdownEnabled = true;
    std::function<void(bool)> m_persistCountdown;
    std::shared_ptr<VeskRecordingMicrophonePermission> m_permission;
    std::function<void(const RecordingOptions&)> m_persist;
    bool m_microphoneWanted = false;
    bool m_microphoneNoticeRequested = false;
    Clock* m_clock;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

}
