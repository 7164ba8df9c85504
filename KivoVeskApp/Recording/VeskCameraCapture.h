#pragma once

#include "KivoVesk/Recording/CameraOverlay.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace kivo {

class SerialExecutor;

// One camera as the menus show it: its device path and its card name.
struct VeskCameraDevice {
    std::string id;
    std::string name;
    bool operator==(const VeskCameraDevice&) const = default;
};

// A camera that is streaming: the frames it delivers, until it is destroyed
// or its device goes away.
class VeskCameraStream : public CameraFrameSource {
public:
    ~VeskCameraStream() override = default;

    // Called once, from any thread, when the device goes away; at once when it
    // already has. An empty handler stops the calls: once it returns, no call
    // is running or will come.
    void setLostHandler(std::function<void()> handler);

protected:
    void reportLost();

private:
    std::mutex m_lostMutex;
    std::function<void()> m_lostHandler;
    bool m_lost = false;
};

// What the machine offers of cameras: the list of video capture devices, and
// opening one as a running stream. The live form reads /dev/video*; tests give
// a synthetic one.
struct VeskCameraSystem {
    struct Scan {
        std::vector<VeskCameraDevice> devices;
        bool refused = false; // some device node this account may not open
    };
    std::function<Scan()> scan;
    // Opens and starts a device; throws when it cannot be used.
    std::function<std::unique_ptr<VeskCameraStream>(const std::string& id)> open;

    // /dev/video* (or another folder's video* nodes): devices that answer
    // VIDIOC_QUERYCAP with video capture and streaming, and whether any node
    // was refused with EACCES or EPERM (the account is not in the `video` group).
    static Scan scanFolder(const std::filesystem::path& folder);
    static VeskCameraSystem live(std::filesystem::path folder = "/dev");
};

// The latest camera frame for the bubble's preview and the recorder, from any
// thread: the running stream's frame, none while no stream runs.
class VeskCameraFrames final : public CameraFrameSource {
public:
    std::optional<QImage> currentFrame() override;
    void setStream(std::shared_ptr<VeskCameraStream> stream);

private:
    std::mutex m_mutex;
    std::shared_ptr<VeskCameraStream> m_stream;
};

// The camera as the bubble sees it: nine functions, so that the bubble and the
// avatar menu never touch the devices themselves.
struct CameraDeviceProviding {
    std::function<bool()> isAvailable;
    // Answers once on the main thread whether the camera may be used.
    std::function<void(std::function<void(bool)>)> requestAccess;
    std::function<void()> start;
    std::function<void()> stop;
    std::shared_ptr<CameraFrameSource> source;
    std::function<std::vector<VeskCameraDevice>()> availableCameras;
    std::function<std::optional<std::string>()> defaultCameraID;
    std::function<void(std::optional<std::string>)> selectCamera;
    // true: may be used; false: refused; none: not decided yet.
    std::function<std::optional<bool>()> authorizationGranted;

    // The camera to show: the preferred one when listed, else the default
    // when listed, else the first; none for an empty list.
    static std::optional<std::string> resolvedCameraID(const std::optional<std::string>& preferred,
        const std::vector<VeskCameraDevice>& cameras, const std::optional<std::string>& defaultID);
};

// The live camera of the bubble: opens, starts, switches and stops a device on
// a queue of its own, so the main thread never waits on a camera, and hands its
// frames out through `frames`. Nothing restarts a camera on its own.
class VeskCameraCapture {
public:
    explicit VeskCameraCapture(VeskCameraSystem system = VeskCameraSystem::live());
    ~VeskCameraCapture();

    const std::shared_ptr<VeskCameraFrames>& frames() const { return m_frames; }
    void start();
    void stop();
    void selectCamera(std::optional<std::string> id);
    // Blocks until the queued work is done (tests).
    void waitUntilIdle();
    bool isRunning() const;

    // The device list and access as the system reports them now.
    std::vector<VeskCameraDevice> availableCameras() const;
    std::optional<std::string> defaultCameraID() const;
    // true: a camera opens (or there is none to refuse us); false: the devices
    // exist but this account may not open any.
    std::optional<bool> authorizationGranted() const;

    // The nine functions of the bubble bound to one capture.
    static CameraDeviceProviding provider(const std::shared_ptr<VeskCameraCapture>& capture);

private:
    void startSession();
    void stopSession();
    void applySelection(std::optional<std::string> id);

    VeskCameraSystem m_system;
    std::shared_ptr<VeskCameraFrames> m_frames = std::make_shared<VeskCameraFrames>();
    std::unique_ptr<SerialExecutor> m_queue;
    // On the queue only.
    std::shared_ptr<VeskCameraStream> m_session;
    std::uint64_t m_sessionNumber = 0;
    std::optional<std::string> m_selectedDeviceID;
    mutable std::mutex m_runningMutex;
    bool m_running = false;
};

}
