// The camera bubble on the real X server of scripts/test-session: a synthetic
// camera (no /dev/video* exists on CI machines) behind the live capture queue,
// the recording flow with its camera option on, an area chosen on the capture
// overlay. The camera's colour shows in the bubble on the screen and at the
// bubble's place in every frame of the movie, which ffmpeg decodes.

#include "X11ClipboardFixture.h"

#include "KivoInteraction/HotKeyCenter.h"
#include "KivoInteraction/X11HotKeyGrabber.h"
#include "KivoVesk/Capture/X11CaptureService.h"
#include "KivoVesk/tests/RecordingTestSupport.h"
#include "KivoVeskApp/CaptureFlow/CaptureOverlayController.h"
#include "KivoVeskApp/Editor/VeskBarButton.h"
#include "KivoVeskApp/Recording/VeskCameraBubbleController.h"
#include "KivoVeskApp/Recording/VeskCameraBubbleView.h"
#include "KivoVeskApp/Recording/VeskRecordingControlBar.h"
#include "KivoVeskApp/Recording/VeskRecordingOverlay.h"
#include "KivoVeskApp/Recording/VeskRecordingPreferences.h"
#include "KivoVeskApp/Recording/VeskRecordingSetup.h"
#include "Platform/Defaults.h"
#include "testsupport/TemporaryFolder.h"

#include <QtCore/QProcess>

using namespace kivo;
using recordingtest::CounterWindow;

namespace {

// With the default tolerance of 40, a match needs red at most 69, green from 31 to 109 and blue at
// least 191. Black fails on green and blue, white on red, so neither a bare desktop nor the
// counter's black and white can pass for the camera.
constexpr QRgb cameraX11Colour = qRgb(30, 70, 230);

// The synthetic camera: one colour at 640 x 480, as long as it is open.
class CameraX11Stream final : public VeskCameraStream {
public:
    // The frame is filled once here; later calls hand out the same picture, so a missing bubble
    // can't be blamed on a camera that had no frame ready.
    CameraX11Stream() : m_frame(640, 480, QImage::Format_RGB32) { m_frame.fill(cameraX11Colour); }
    std::optional<QImage> currentFrame() override { return m_frame; }

private:
    QImage m_frame;
};

// Blocks until xdotool exits, so the app handles the input only when the test next runs its event
// loop. A program that can't start or crashes gives a negative code, which also counts as failure.
bool cameraX11Xdotool(const QStringList& arguments)
{
    return QProcess::execute("xdotool", arguments) == 0;
}

// Each channel is compared on its own, and strictly: a difference of 40 fails. The slack is for
// the movie, where lossy encoding and the trip through YUV shift colours a little.
bool cameraX11Near(QColor c, QRgb expected, int tolerance = 40)
{
    return std::abs(c.red() - qRed(expected)) < tolerance && std::abs(c.green() - qGreen(expected)) < tolerance
        && std::abs(c.blue() - qBlue(expected)) < tolerance;
}

// Every frame of a movie as RGB images.
std::vector<QImage> cameraX11Frames(const std::filesystem::path& movie, int width, int height)
{
    // The passthrough option keeps ffmpeg from repeating or dropping frames to even out the rate,
    // so the count is the movie's own. Its errors are discarded: a failed decode shows up as too
    // few frames.
    const std::string raw = recordingtest::commandOutput(
        "ffmpeg -v error -i " + recordingtest::quoted(movie) + " -vsync passthrough -f rawvideo -pix_fmt rgb24 - 2>/dev/null");
    std::vector<QImage> frames;
    const std::size_t size = std::size_t(width) * height * 3;
    // Width and height must be the movie's real size, or the frames come out sheared. A 320 x 240
    // frame is 230400 bytes; an incomplete one at the end is dropped. Each image is a deep copy
    // because the QImage built over the buffer doesn't own it, and the buffer dies on return.
    for (std::size_t at = 0; at + size <= raw.size(); at += size)
        frames.push_back(QImage(reinterpret_cast<const uchar*>(raw.data() + at), width, height, width * 3, QImage::Format_RGB888).copy());
    return frames;
}

}

TEST(RecordingCameraX11, TheCamerasFramesReachTheBubbleOnScreenAndTheMovie)
{
    SKIP_OR_FAIL_WITHOUT_PEER(qGuiApp && QGuiApplication::platformName() == "xcb", "an X display (DISPLAY unset)");
    SKIP_OR_FAIL_WITHOUT_PEER(test::programIsAvailable("xdotool"), "xdotool");
    SKIP_OR_FAIL_WITHOUT_PEER(recordingtest::haveFFmpegTools(), "ffmpeg and ffprobe");
    // Declared before the setup that writes below it, so it is destroyed after it.
    test::TemporaryFolder folder;
    auto defaults = Defaults::inMemory();
    // The same chord is typed through xdotool further down; change both together.
    const std::string key = HotKey { 15, HotKey::commandBit | HotKey::shiftBit }.toJson().dump(); // Ctrl+Shift+R
    defaults->setData("vesk.hotkey.record", Defaults::Data(key.begin(), key.end()));
    defaults->setString(VeskRecordingPreferences::codecKey, "h264");
    defaults->setBool(VeskRecordingPreferences::cameraKey, true);
    defaults->setBool(VeskRecordingPreferences::countdownKey, false);
    // Shared with the open callback by value, so the count stays valid for as long as a copy of
    // the callback lives, and atomic in case the camera is opened on another thread.
    auto opened = std::make_shared<std::atomic<int>>(0);
    VeskCameraSystem cameras;
    // The device path is only a label here: open ignores its argument and never touches the file.
    cameras.scan = [] { return VeskCameraSystem::Scan { { { "/dev/video0", "Synthetic" } }, false }; };
    cameras.open = [opened](const std::string&) -> std::unique_ptr<VeskCameraStream> {
        ++*opened;
        return std::make_unique<CameraX11Stream>();
    };
    // The options keep a plain pointer to this, so it has to outlive the setup.
    HotKeyCenter hotKeys(X11HotKeyGrabber::forApplication());
    std::vector<std::filesystem::path> reviewed;
    std::vector<std::string> errors;
    VeskRecordingSetup::Options options;
    options.hotKeys = &hotKeys;
    options.directory = folder.path() / "Recordings";
    options.cameras = cameras;
    options.avatarFolder = folder.path() / "Avatar";
    options.review = [&](const std::filesystem::path& movie) { reviewed.push_back(movie); };
    options.presentError = [&](std::exception_ptr error) {
        try {
            std::rethrow_exception(error);
        } catch (const std::exception& e) {
            errors.push_back(e.what());
        }
    };
    VeskRecordingSetup setup(*defaults, options);
    int overlayReady = 0;
    // Connected before the hot key is typed, so the signal can't be missed.
    QObject::connect(&setup.captureOverlay(), &CaptureOverlayController::overlayReady, [&] { ++overlayReady; });
    setup.flow().enabled = true;
    setup.flow().updateHotKeys();

    CounterWindow counter(std::chrono::milliseconds(33), 300, 300);
    const QRect area(300, 300, 320, 240);
    ASSERT_TRUE(cameraX11Xdotool({ "mousemove", "50", "50", "key", "ctrl+shift+r" }));
    ASSERT_TRUE(test::waitFor([&] { return overlayReady > 0; }));
    // From (300, 300) to (620, 540) is exactly the 320 x 240 of the area. The stop halfway gives
    // the overlay a move with the button held before the final one.
    ASSERT_TRUE(cameraX11Xdotool({ "mousemove", "300", "300", "mousedown", "1", "mousemove", "460", "420", "mousemove", "620", "540",
        "mouseup", "1" }));
    ASSERT_TRUE(test::waitFor([&] { return setup.overlay().controlBar() && setup.overlay().controlBar()->isVisible(); }));

    // The bubble comes up inside the area with the camera's picture.
    VeskCameraBubbleController& camera = setup.camera();
    // The panel may not exist yet, hence the null check first; the open count shows that the
    // picture comes from the synthetic camera.
    ASSERT_TRUE(test::waitFor([&] { return camera.panel() && camera.panel()->isVisible() && opened->load() > 0; }));
    // A drag from the bubble's middle moves it: 100 left, 40 up, as the pointer went.
    const QRect before = camera.panel()->geometry();
    ASSERT_TRUE(cameraX11Xdotool({ "mousemove", QString::number(before.center().x()), QString::number(before.center().y()), "mousedown", "1",
        "mousemove", QString::number(before.center().x() - 50), QString::number(before.center().y() - 20), "mousemove",
        QString::number(before.center().x() - 100), QString::number(before.center().y() - 40), "mouseup", "1" }));
    ASSERT_TRUE(test::waitFor([&] { return camera.panel()->geometry() != before; }));
    EXPECT_EQ(camera.panel()->geometry(), before.translated(-100, -40));
    const QRect bubble = camera.panel()->geometry();
    // The panel is larger than the circle drawn in it, so a fourteenth of its width is taken off
    // each side before the check: 10 pixels for a panel 140 wide. The panel's own edge may stick
    // out of the area by that much.
    const double margin = bubble.width() / 14.0;
    EXPECT_TRUE(area.contains(bubble.adjusted(int(margin), int(margin), -int(margin), -int(margin)))) << "the circle lies in the area";
    EXPECT_FALSE(bubble.intersects(setup.overlay().controlPanel()->geometry())) << "clear of the bar";
    recordingtest::runFor(0.5);
    X11CaptureService screen;
    const auto displays = screen.screens();
    ASSERT_FALSE(displays.empty());
    const auto& display = displays.front();
    // The size is asked for in pixels, points times scale. The lookup below uses Qt's global
    // coordinates unconverted, which fits a first display at the origin with a scale of 1.
    const QImage desk = screen.captureDisplay(*display.displayID,
        QSize(int(display.appKitFrame.width() * display.scale), int(display.appKitFrame.height() * display.scale)), {});
    ASSERT_FALSE(desk.isNull());
    const QPoint centre = bubble.center();
    EXPECT_TRUE(cameraX11Near(desk.pixelColor(centre), cameraX11Colour)) << "on screen: " << desk.pixelColor(centre).name().toStdString();
    if (const char* shots = std::getenv("KIVO_SCREENSHOT_DIR"))
        QProcess::execute("import", { "-window", "root", "-crop", "1400x800+0+0", QString(shots) + "/recording-camera-bubble-preparation.png" });

    VeskBarButton* record = setup.overlay().controlBar()->recordButton();
    const QPoint press = record->mapToGlobal(record->rect().center());
    ASSERT_TRUE(cameraX11Xdotool({ "mousemove", QString::number(press.x()), QString::number(press.y()), "click", "1" }));
    ASSERT_TRUE(test::waitFor([&] { return setup.flow().phase() == VeskRecordingFlow::Phase::active; }));
    EXPECT_TRUE(camera.panel()->isVisible()) << "the bubble stays up while recording";
    recordingtest::runFor(1.5);
    bool stopped = false;
    setup.flow().stop([&] { stopped = true; });
    // Waiting for either outcome reports a failure at once instead of after 30 seconds. With no
    // errors, the list of reviewed movies is then known to hold one.
    ASSERT_TRUE(test::waitFor([&] { return !reviewed.empty() || !errors.empty(); }, 30000));
    ASSERT_TRUE(errors.empty()) << errors.front();
    EXPECT_FALSE(camera.panel()->isVisible()) << "the bubble goes with the overlay";

    // The bubble's place in the movie is its normalized frame over the area.
    const QRectF n = camera.position().value();
    // Fractions of the area become movie pixels: x 0.5 and width 0.25 of 320 give 160 and 80, so
    // the centre is at 200.
    const QPoint inMovie = QRectF(n.x() * area.width(), n.y() * area.height(), n.width() * area.width(), n.height() * area.height())
                               .center()
                               .toPoint();
    const QPoint onScreen = centre - area.topLeft();
    // The slack covers rounding: QRect's centre is a whole pixel, while the movie's is rounded
    // from fractions.
    EXPECT_LE((inMovie - onScreen).manhattanLength(), 3) << "the movie's bubble sits where the screen's did";
    const auto frames = cameraX11Frames(reviewed.front(), 320, 240);
    // Also guards what follows: with no frames the comparison of counts would pass as 0 equals 0,
    // and taking the last frame would be undefined.
    ASSERT_GE(frames.size(), 20u);
    int withCamera = 0;
    for (const QImage& frame : frames)
        withCamera += cameraX11Near(frame.pixelColor(inMovie), cameraX11Colour);
    EXPECT_EQ(withCamera, int(frames.size())) << "the camera's colour in every frame";
    // A point near the left edge, away from the bubble, rules out a movie filled with the camera's
    // colour.
    EXPECT_FALSE(cameraX11Near(frames.back().pixelColor(10, 200), cameraX11Colour)) << "and not elsewhere";
    if (const char* shots = std::getenv("KIVO_SCREENSHOT_DIR"))
        frames.back().save(QString(shots) + "/recording-camera-bubble-movie.png");
}
