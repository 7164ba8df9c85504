// The camera capture over a synthetic camera system (no /dev/video* on CI
// machines), the device scan against a folder of device nodes, and the
// camera choice.

#include "KivoVeskApp/Recording/VeskCameraCapture.h"
#include "testsupport/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>

using namespace kivo;

namespace {

// A camera that shows one colour per device, and counts how often each opened.
struct CameraCaptureSyntheticCameras {
    std::vector<VeskCameraDevice> devices { { "/dev/video0", "Front" }, { "/dev/video2", "Desk" } };
    bool refused = false;
    std::shared_ptr<std::vector<std::string>> opened = std::make_shared<std::vector<std::string>>();
    std::shared_ptr<std::atomic<int>> alive = std::make_shared<std::atomic<int>>(0);

    class Stream final : public VeskCameraStream {
    public:
        Stream(QColor colour, std::shared_ptr<std::atomic<int>> alive)
            : m_frame(64, 48, QImage::Format_RGB32)
            , m_alive(std::move(alive))
        {
            m_frame.fill(colour);
            ++*m_alive;
        }
        ~Stream() override { --*m_alive; }
        std::optional<QImage> currentFrame() override { return m_frame; }
        void unplug() { reportLost(); }

    private:
        QImage m_frame;
        std::shared_ptr<std::atomic<int>> m_alive;
    };
    Stream* last = nullptr;
    bool unplugWhileOpening = false;

    VeskCameraSystem system()
    {
        VeskCameraSystem system;
        system.scan = [this] { return VeskCameraSystem::Scan { devices, refused }; };
        system.open = [this](const std::string& id) -> std::unique_ptr<VeskCameraStream> {
            opened->push_back(id);
            auto stream = std::make_unique<Stream>(id == "/dev/video0" ? QColor(200, 0, 0) : QColor(0, 0, 200), alive);
            last = stream.get();
            if (unplugWhileOpening)
                stream->unplug();
            return stream;
        };
        return system;
    }
};

QColor cameraCaptureColour(CameraFrameSource& source)
{
    auto frame = source.currentFrame();
    return frame ? frame->pixelColor(10, 10) : QColor();
}

}

TEST(VeskCameraCapture, StartsStopsAndSwitchesOnItsOwnQueue)
{
    CameraCaptureSyntheticCameras cameras;
    VeskCameraCapture capture(cameras.system());
    EXPECT_FALSE(capture.frames()->currentFrame());

    capture.start();
    capture.start(); // a running session is left as it is
    capture.waitUntilIdle();
    EXPECT_EQ(*cameras.opened, std::vector<std::string>({ "/dev/video0" }));
    EXPECT_EQ(cameraCaptureColour(*capture.frames()), QColor(200, 0, 0));

    capture.selectCamera(std::string("/dev/video2")); // running: the old one stops, the new one starts
    capture.waitUntilIdle();
    EXPECT_EQ(cameras.opened->back(), "/dev/video2");
    EXPECT_EQ(*cameras.alive, 1);
    EXPECT_EQ(cameraCaptureColour(*capture.frames()), QColor(0, 0, 200));
    capture.selectCamera(std::string("/dev/video2")); // the same one: nothing happens
    capture.waitUntilIdle();
    EXPECT_EQ(cameras.opened->size(), 2u);

    capture.stop();
    capture.waitUntilIdle();
    EXPECT_FALSE(capture.frames()->currentFrame()) << "no frame after a stop";
    EXPECT_EQ(*cameras.alive, 0);

    capture.selectCamera(std::string("/dev/video0")); // stopped: only remembered
    capture.waitUntilIdle();
    EXPECT_EQ(cameras.opened->size(), 2u);
    capture.start();
    capture.waitUntilIdle();
    EXPECT_EQ(cameras.opened->back(), "/dev/video0");

    capture.stop();
    capture.selectCamera(std::string("/dev/video9")); // not listed: the default (first) camera starts
    capture.start();
    capture.waitUntilIdle();
    EXPECT_EQ(cameras.opened->back(), "/dev/video0");
}

// Pulling the camera out stops the capture and its frames; nothing starts it
// again until the user does, also when it went while it was being opened.
TEST(VeskCameraCapture, AnUnpluggedCameraStopsAndStaysStopped)
{
    for (const bool whileOpening : { false, true }) {
        SCOPED_TRACE(whileOpening ? "unplugged while opening" : "unplugged while running");
        CameraCaptureSyntheticCameras cameras;
        cameras.unplugWhileOpening = whileOpening;
        VeskCameraCapture capture(cameras.system());
        capture.start();
        capture.waitUntilIdle();
        if (!whileOpening) {
            ASSERT_TRUE(capture.isRunning());
            ASSERT_TRUE(capture.frames()->currentFrame());
            cameras.last->unplug();
            capture.waitUntilIdle();
        }
        EXPECT_FALSE(capture.isRunning());
        EXPECT_FALSE(capture.frames()->currentFrame()) << "a frozen picture passes for a live camera";
        EXPECT_EQ(*cameras.alive, 0);
        EXPECT_EQ(cameras.opened->size(), 1u) << "restarted on its own";

        cameras.unplugWhileOpening = false;
        capture.start();
        capture.waitUntilIdle();
        EXPECT_TRUE(capture.isRunning()) << "the user's next start opens it again";
        EXPECT_EQ(cameras.opened->size(), 2u);
    }
}

TEST(VeskCameraCapture, NoCameraOrOneThatFailsLeavesItStopped)
{
    CameraCaptureSyntheticCameras cameras;
    cameras.devices.clear();
    VeskCameraCapture none(cameras.system());
    none.start();
    none.waitUntilIdle();
    EXPECT_FALSE(none.isRunning());
    EXPECT_TRUE(cameras.opened->empty());

    CameraCaptureSyntheticCameras failing;
    auto system = failing.system();
    system.open = [](const std::string&) -> std::unique_ptr<VeskCameraStream> { throw std::runtime_error("busy"); };
    VeskCameraCapture broken(system);
    broken.start();
    broken.waitUntilIdle();
    EXPECT_FALSE(broken.isRunning());
    EXPECT_FALSE(broken.frames()->currentFrame());
}

TEST(VeskCameraCapture, ResolvesTheCameraToShow)
{
    const std::vector<VeskCameraDevice> two { { "a", "A" }, { "b", "B" } };
    struct Row {
        std::optional<std::string> preferred;
        std::vector<VeskCameraDevice> cameras;
        std::optional<std::string> defaultID;
        std::optional<std::string> expected;
    };
    const Row rows[] = {
        { "b", two, "a", "b" }, // the preferred one when listed
        { "gone", two, "b", "b" }, // else the default when listed
        { "gone", two, "gone too", "a" }, // else the first
        { std::nullopt, two, std::nullopt, "a" },
        { "a", {}, "a", std::nullopt }, // an empty list gives none, whatever else
    };
    for (const Row& row : rows)
        EXPECT_EQ(CameraDeviceProviding::resolvedCameraID(row.preferred, row.cameras, row.defaultID), row.expected)
            << row.preferred.value_or("-");
}

// A device node this account may not open (EACCES) makes the camera `denied`;
// nodes that open but are no video devices are skipped. As root every node
// opens, so the scan then runs in a child that has become nobody.
TEST(VeskCameraCapture, RefusedDeviceNodeMeansDenied)
{
    test::TemporaryFolder folder;
    const auto devices = folder / "dev";
    std::filesystem::create_directories(devices);
    ::chmod(folder.path().c_str(), 0755);
    ::chmod(devices.c_str(), 0755);
    folder.write("dev/video0", "");
    folder.write("dev/vbi0", "");
    ::chmod((devices / "video0").c_str(), 0644);

    // Readable but no V4L2 device: not listed, not refused.
    auto open = VeskCameraSystem::scanFolder(devices);
    if (geteuid() != 0) {
        EXPECT_TRUE(open.devices.empty());
        EXPECT_FALSE(open.refused);
        ::chmod((devices / "video0").c_str(), 0);
        const auto refused = VeskCameraSystem::scanFolder(devices);
        EXPECT_TRUE(refused.refused);
        VeskCameraCapture capture(VeskCameraSystem::live(devices));
        EXPECT_EQ(capture.authorizationGranted(), std::optional<bool>(false));
        return;
    }
    EXPECT_TRUE(open.devices.empty());
    EXPECT_FALSE(open.refused);
    ::chmod((devices / "video0").c_str(), 0600); // root's own: nobody may not open it
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0)
            ::_exit(3);
        const auto scan = VeskCameraSystem::scanFolder(devices);
        ::_exit(scan.refused && scan.devices.empty() ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "3: could not become nobody; 1: the refused node was not reported";
    // What the capture answers for a refused node, and with the node gone.
    CameraCaptureSyntheticCameras refusedCameras;
    refusedCameras.devices.clear();
    refusedCameras.refused = true;
    EXPECT_EQ(VeskCameraCapture(refusedCameras.system()).authorizationGranted(), std::optional<bool>(false));
    std::filesystem::remove(devices / "video0");
    EXPECT_EQ(VeskCameraCapture(VeskCameraSystem::live(devices)).authorizationGranted(), std::optional<bool>(true));
}
