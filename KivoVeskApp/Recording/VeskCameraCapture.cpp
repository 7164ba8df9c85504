/*
 * Finds Linux video capture devices and runs one of them at a time as a source of frames.
 * Starting, stopping and switching are posted to a serial queue, where the session, its number and
 * the chosen device id are touched. A started stream is published through `m_frames`, which other
 * threads read under its own lock; the running flag has a separate one. When a device goes away,
 * the stream's handler posts back to the queue, and the session number tells a late report from a
 * current one. Device lists and access answers skip the queue and scan afresh on the caller's
 * thread.
 */
#include "KivoVeskApp/Recording/VeskCameraCapture.h"

#include "KivoVesk/Recording/V4L2CameraSource.h"
#include "Platform/Log.h"
#include "Platform/MainThread.h"
#include "Platform/SerialExecutor.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include <fcntl.h>
#include <linux/videodev2.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace kivo {

namespace {

const Logger& cameraCaptureLog()
{
    static const Logger log("dev.kivo.KivoVesk", "camera");
    return log;
}

// A V4L2 device streaming for the bubble.
class CameraCaptureV4L2Stream final : public VeskCameraStream {
public:
    explicit CameraCaptureV4L2Stream(const std::string& path)
        : m_source(path, QSize(1280, 720), 30)
    {
        // Set before start(), so that a loss during or right after starting already reaches
        // reportLost().
        m_source.setLostHandler([this] { reportLost(); });
        m_source.start();
    }
    std::optional<QImage> currentFrame() override { return m_source.currentFrame(); }

private:
    // Destroyed before the base class's mutex and handler, so both still exist while the source is
    // torn down.
    V4L2CameraSource m_source;
};

}

// The handler runs with `m_lostMutex` held, and that mutex is not recursive: a handler must not
// call setLostHandler on the same stream, or it locks up.
void VeskCameraStream::setLostHandler(std::function<void()> handler)
{
    std::lock_guard lock(m_lostMutex);
    m_lostHandler = std::move(handler);
    // A loss that came before the handler is delivered here, on the calling thread. The exchange
    // empties the member, so a handler runs once at most.
    if (m_lost && m_lostHandler)
        std::exchange(m_lostHandler, {})();
}

void VeskCameraStream::reportLost()
{
    // The handler runs under the lock, so clearing it waits for a call in flight.
    std::lock_guard lock(m_lostMutex);
    // Only the first report counts; a handler set later gets its call from setLostHandler instead.
    if (m_lost)
        return;
    m_lost = true;
    if (m_lostHandler)
        std::exchange(m_lostHandler, {})();
}

VeskCameraSystem::Scan VeskCameraSystem::scanFolder(const std::filesystem::path& folder)
{
    Scan scan;
    std::error_code error;
    std::vector<std::filesystem::path> nodes;
    // With the error code, a folder that cannot be opened gives an empty scan instead of an
    // exception.
    for (const auto& entry : std::filesystem::directory_iterator(folder, error))
        if (entry.path().filename().string().rfind("video", 0) == 0)
            nodes.push_back(entry.path());
    // Sorted as text, so video10 comes before video2. The order matters: the first device is the
    // default camera.
    std::sort(nodes.begin(), nodes.end());
    for (const auto& node : nodes) {
        const int fd = ::open(node.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) {
            // Only missing rights count as refused; a node that fails to open for another reason
            // is just skipped.
            if (errno == EACCES || errno == EPERM)
                scan.refused = true;
            continue;
        }
        v4l2_capability capability {};
        int result;
        // A signal can interrupt the call; EINTR asks again, so the device is not dropped for it.
        do
            result = ::ioctl(fd, VIDIOC_QUERYCAP, &capability);
        while (result < 0 && errno == EINTR);
        ::close(fd);
        if (result != 0)
            continue;
        // `capabilities` covers the whole physical device, `device_caps` this node alone, when the
        // driver fills it in. A camera's metadata node can show video capture in the first and not
        // in the second, and must not be listed.
        const auto caps = capability.capabilities & V4L2_CAP_DEVICE_CAPS ? capability.device_caps : capability.capabilities;
        if (!(caps & V4L2_CAP_VIDEO_CAPTURE) || !(caps & V4L2_CAP_STREAMING))
            continue;
        const auto* card = reinterpret_cast<const char*>(capability.card);
        // strnlen stops at the end of the array should the driver leave out the terminator. A
        // blank card name falls back on the node's file name, such as video0.
        std::string name(card, strnlen(card, sizeof capability.card));
        scan.devices.push_back({ node.string(), name.empty() ? node.filename().string() : name });
    }
    return scan;
}

VeskCameraSystem VeskCameraSystem::live(std::filesystem::path folder)
{
    VeskCameraSystem system;
    system.scan = [folder] { return scanFolder(folder); };
    system.open = [](const std::string& id) -> std::unique_ptr<VeskCameraStream> { return std::make_unique<CameraCaptureV4L2Stream>(id); };
    return system;
}

std::optional<QImage> VeskCameraFrames::currentFrame()
{
    // Only the pointer is copied under the lock. The copy keeps the stream alive while its frame
    // is fetched, and setStream need not wait for that.
    std::shared_ptr<VeskCameraStream> stream;
    {
        std::lock_guard lock(m_mutex);
        stream = m_stream;
    }
    return stream ? stream->currentFrame() : std::nullopt;
}

void VeskCameraFrames::setStream(std::shared_ptr<VeskCameraStream> stream)
{
    std::lock_guard lock(m_mutex);
    m_stream = std::move(stream);
}

// With cameras A and B, a preferred C and a default B give B; without a default they give A.
std::optional<std::string> CameraDeviceProviding::resolvedCameraID(const std::optional<std::string>& preferred,
    const std::vector<VeskCameraDevice>& cameras, const std::optional<std::string>& defaultID)
{
    auto listed = [&](const std::optional<std::string>& id) {
        return id && std::any_of(cameras.begin(), cameras.end(), [&](const VeskCameraDevice& c) { return c.id == *id; });
    };
    if (listed(preferred))
        return preferred;
    if (listed(defaultID))
        return defaultID;
    if (cameras.empty())
        return std::nullopt;
    return cameras.front().id;
}

VeskCameraCapture::VeskCameraCapture(VeskCameraSystem system)
    : m_system(std::move(system))
    , m_queue(std::make_unique<SerialExecutor>("camera-capture"))
{
}

VeskCameraCapture::~VeskCameraCapture()
{
    // The queue finishes its work first; the stream then stops with it.
    m_queue->post([this] { stopSession(); });
    // After this wait stopSession has cleared the lost handler, which captures `this` and posts to
    // the queue, so the queue can go.
    m_queue->waitUntilIdle();
    m_queue.reset();
}

void VeskCameraCapture::start()
{
    m_queue->post([this] { startSession(); });
}

void VeskCameraCapture::stop()
{
    m_queue->post([this] { stopSession(); });
}

void VeskCameraCapture::selectCamera(std::optional<std::string> id)
{
    m_queue->post([this, id = std::move(id)] { applySelection(id); });
}

void VeskCameraCapture::waitUntilIdle()
{
    m_queue->waitUntilIdle();
}

bool VeskCameraCapture::isRunning() const
{
    std::lock_guard lock(m_runningMutex);
    return m_running;
}

std::vector<VeskCameraDevice> VeskCameraCapture::availableCameras() const
{
    return m_system.scan ? m_system.scan().devices : std::vector<VeskCameraDevice> {};
}

std::optional<std::string> VeskCameraCapture::defaultCameraID() const
{
    // Linux has no system-wide camera choice: the first capture device is it.
    const auto cameras = availableCameras();
    return cameras.empty() ? std::nullopt : std::optional<std::string>(cameras.front().id);
}

std::optional<bool> VeskCameraCapture::authorizationGranted() const
{
    if (!m_system.scan)
        return true;
    const auto scan = m_system.scan();
    // One usable camera beside a refused node still gives true; one refused node and no usable
    // camera give false.
    return !scan.devices.empty() || !scan.refused;
}

void VeskCameraCapture::startSession()
{
    // A session that is already open is kept, so a second start() does nothing.
    if (m_session || !m_system.scan || !m_system.open)
        return;
    const auto scan = m_system.scan();
    if (scan.devices.empty())
        return;
    // A chosen camera that is not listed now gives way to the first one, but `m_selectedDeviceID`
    // is kept and counts again at the next start.
    std::string id = scan.devices.front().id;
    for (const auto& device : scan.devices)
        if (m_selectedDeviceID && device.id == *m_selectedDeviceID)
            id = device.id;
    try {
        m_session = m_system.open(id);
    } catch (const std::exception& error) {
        // The bubble shows its placeholder while no frames come.
        cameraCaptureLog().error(std::string("Camera did not start: ") + error.what());
        return;
    }
    if (!m_session)
        return;
    // An unplugged camera stops the capture and is not started again on its own.
    const auto number = ++m_sessionNumber;
    // The handler may run on another thread, or right here if the device is already lost, so it
    // only posts. Say session 1 is lost while a stop and a start are queued ahead: the stop makes
    // the number 2, the start 3, and the late report for 1 leaves the new session alone.
    m_session->setLostHandler([this, number] {
        m_queue->post([this, number] {
            if (number == m_sessionNumber)
                stopSession();
        });
    });
    // A stop posted by the handler above runs after this function, so it still undoes the
    // publishing and the running flag.
    m_frames->setStream(m_session);
    std::lock_guard lock(m_runningMutex);
    m_running = true;
}

void VeskCameraCapture::stopSession()
{
    if (m_session)
        m_session->setLostHandler({});
    // A loss that is already queued no longer matches the number and is dropped.
    ++m_sessionNumber;
    // A reader inside currentFrame() may still hold the stream; the stream is then destroyed on
    // that reader's thread when it lets go.
    m_frames->setStream(nullptr);
    m_session.reset();
    std::lock_guard lock(m_runningMutex);
    m_running = false;
}

void VeskCameraCapture::applySelection(std::optional<std::string> id)
{
    if (id == m_selectedDeviceID)
        return;
    m_selectedDeviceID = std::move(id);
    // Read before stopSession() clears the session. A choice made while stopped is only remembered
    // for the next start.
    const bool wasRunning = static_cast<bool>(m_session);
    stopSession();
    if (wasRunning)
        startSession();
}

CameraDeviceProviding VeskCameraCapture::provider(const std::shared_ptr<VeskCameraCapture>& capture)
{
    // The functions below hold the shared pointer, so the capture lives as long as a copy of them
    // does.
    CameraDeviceProviding devices;
    devices.isAvailable = [capture] { return !capture->availableCameras().empty(); };
    devices.requestAccess = [capture](std::function<void(bool)> done) {
        // Nobody is asked on Linux: the device rights answer, at once.
        const bool granted = capture->authorizationGranted().value_or(false);
        MainThread::post([done = std::move(done), granted] { done(granted); });
    };
    devices.start = [capture] { capture->start(); };
    devices.stop = [capture] { capture->stop(); };
    devices.source = capture->frames();
    devices.availableCameras = [capture] { return capture->availableCameras(); };
    devices.defaultCameraID = [capture] { return capture->defaultCameraID(); };
    devices.selectCamera = [capture](std::optional<std::string> id) { capture->selectCamera(std::move(id)); };
    devices.authorizationGranted = [capture] { return capture->authorizationGranted(); };
    return devices;
}

}
