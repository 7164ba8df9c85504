// Recording through the desktop's screen share in a headless GNOME session
// (scripts/wayland-session): the ScreenCast portal with GNOME's own "Screen
// Share" dialog, answered through the desktop's accessibility tree as a user
// of a screen reader would, PipeWire's stream, and the recorder's
// pacer, writer and encoder as they stand, checked with ffprobe and the
// recording tests' frame counter.

#include "../RecordingTestSupport.h"
#include "KivoVesk/Capture/CaptureError.h"
#include "KivoVesk/Capture/PortalCaptureService.h"
#include "KivoVesk/Capture/ScreenCapturer.h"
#include "KivoVesk/Capture/ScreenCastRegions.h"
#include "KivoVesk/Recording/ScreenRecorder.h"
#include "Platform/VirtualClock.h"
#include "WaylandCounterWindow.h"
#include "WaylandOtherCounter.h"
#include "testsupport/GnomeRemoteInput.h"
#include "testsupport/ScreenShareAnswerer.h"
#include "testsupport/TemporaryFolder.h"

#include <QtGui/QGuiApplication>
#include <QtGui/QScreen>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <thread>

using namespace kivo;
using namespace kivo::recordingtest;

namespace screenCastRecordingTestLocal {

// In the Wayland session this binary is a Wayland client: the counter must be
// a window the desktop shows. Chosen before the test main makes its application.
const bool screenCastPlatformChosen = [] {
    if (std::getenv("KIVO_WAYLAND_SESSION") && std::getenv("WAYLAND_DISPLAY") && !std::getenv("QT_QPA_PLATFORM"))
        ::setenv("QT_QPA_PLATFORM", "wayland", 1);
    return true;
}();

class ScreenCastSilentAudio final : public AudioCaptureSource {
public:
    void start(Deliver, Changed) override { }
    void stop() override { }
};

class ScreenCastRecording : public testing::Test {
protected:
    void SetUp() override
    {
        const bool session = std::getenv("KIVO_WAYLAND_SESSION") && QGuiApplication::platformName() == QLatin1String("wayland");
        SKIP_OR_FAIL_WITHOUT_PEER(session && haveFFmpegTools(),
            "the headless GNOME session (scripts/wayland-session, its packages from scripts/install-deps), ffmpeg and ffprobe");
        monitor = QGuiApplication::primaryScreen()->geometry();
        counter = std::make_unique<WaylandCounterWindow>(std::chrono::milliseconds(100));
        counter->showFullScreen();
        ASSERT_TRUE(waitFor([&] { return counter->isExposed() && counter->geometry().topLeft() == monitor.topLeft(); }, 30))
            << "the counter window did not come up full-screen";
    }

    // A recorder whose region streams are screen shares; the desktop's
    // dialog gets `answerLimit` for its answer.
    void makeRecorder(std::chrono::milliseconds answerLimit)
    {
        ScreenCastRegions::TokenStore tokens;
        tokens.load = [this] { return token; };
        tokens.save = [this](const std::string& given) { token = given; };
        regions = std::make_shared<ScreenCastRegions>(tokens, answerLimit);
        ScreenRecorder::Environment environment;
        // The Wayland session's capture service, as the app makes it, with
        // the restore token kept by the test.
        desktop = std::make_shared<PortalCaptureService>(PortalCaptureService::outputsFromScreens());
        desktop->setRegionStreams(regions);
        environment.service = desktop;
        environment.permission = [] { return true; };
        environment.audio = [](AudioInputKind, const std::optional<std::string>&) { return std::make_unique<ScreenCastSilentAudio>(); };
        environment.clock = &clock;
        environment.pointer = [regions = regions] { return regions->pointerSource(); };
        recorder = std::make_unique<ScreenRecorder>(environment);
        recorder->onStateChange = [this](const RecordingState& state) { states.push_back(state.kind); };
    }

    // Starts a recording of the counter's corner while the desktop's dialog
    // gets the given answer (none: nobody answers it). Returns once the start
    // answered; `startedAt` and `valueAtStart` are the moment and the
    // counter's value when the answer came.
    void startRecording(std::optional<test::ScreenShareAnswerer::Answer> dialogAnswer)
    {
        const RecordingTarget corner = RecordingTarget::area(1,
            QRectF(0, monitor.height() - CounterWindow::height, CounterWindow::width, CounterWindow::height));
        startRecording(corner, dialogAnswer, [this] { return counter->value(); });
    }

    void startRecording(const RecordingTarget& target, std::optional<test::ScreenShareAnswerer::Answer> dialogAnswer,
        std::function<int()> value)
    {
        answered = false;
        answer = nullptr;
        recorder->start(target, options, "", folder.path() / "Recordings", std::nullopt, [this, value](std::exception_ptr error) {
            answer = error;
            answered = true;
            startedAt = std::chrono::steady_clock::now();
            valueAtStart = value();
        });
        std::optional<test::ScreenShareAnswerer> answerer;
        if (dialogAnswer)
            answerer.emplace(*dialogAnswer);
        waitFor([&] { return answered || (answerer && !answerer->failure().empty()); }, 90);
        ASSERT_TRUE(!answerer || answerer->failure().empty()) << "the dialog could not be answered: " << answerer->failure();
        dialogSeen = answerer ? "; the desktop's dialog when last looked at: " + answerer->lastSeen() : std::string();
        ASSERT_TRUE(answered) << "the start never answered" << dialogSeen;
    }

    void runUntil(std::chrono::steady_clock::time_point until)
    {
        waitFor([&] { return std::chrono::steady_clock::now() >= until; }, 60);
    }

    std::filesystem::path stopRecording() { return stopAndWaitForMovie(*recorder); }

    // The pictures the desktop sent since the start answered that stayed the
    // newest for two frames' time or longer, up to now: what the movie, at
    // 30 frames a second, must show each of. A busy desktop composing in
    // software draws the counter far less often than it counts (it asks the
    // window to draw only as often as it composes: on a core shared with 30
    // busy loops it showed 4 pictures for that long in the 3 s, and the movie
    // held each), and two pictures it sends in a burst are on show for less
    // than a frame.
    std::size_t picturesShownFor2Frames() const
    {
        const auto arrivals = regions->pictureArrivals();
        const auto now = std::chrono::steady_clock::now();
        std::size_t shown = 0;
        for (std::size_t i = 0; i < arrivals.size(); ++i) {
            const auto gone = i + 1 < arrivals.size() ? arrivals[i + 1] : now;
            shown += arrivals[i] >= startedAt && gone - arrivals[i] >= std::chrono::milliseconds(67);
        }
        return shown;
    }

    // The recorded frames, not a frozen first one: the counter climbs through
    // the movie (of that size, the counter at its top-left corner), never
    // back, from the value shown at the start to the one at the stop (a frame
    // may lag the picture by one count either way); at least `minimumFrames`
    // of them can be read; and the pictures the desktop showed for two
    // frames or longer are all in it.
    static void expectCounterFollows(const std::filesystem::path& file, int firstValue, int lastValue, double minimumFrames,
        std::size_t picturesShown, int width, int height)
    {
        const auto run = readCounters(file, width, height);
        EXPECT_LE(run.unreadable, 2) << "a frame may catch the counter mid-draw";
        ASSERT_GE(static_cast<double>(run.values.size()), minimumFrames);
        std::set<int> seen;
        for (std::size_t i = 0; i < run.values.size(); ++i) {
            seen.insert(run.values[i]);
            if (i > 0) {
                const int step = (run.values[i] - run.values[i - 1] + 256) % 256;
                EXPECT_LT(step, 128) << "frame " << i << " goes back from " << run.values[i - 1] << " to " << run.values[i];
            }
        }
        // The desktop shows the counter some time after it counts (the
        // window's frame, the desktop's composition in software, the
        // stream), longer on a busy machine: the movie never shows a count
        // before it was drawn, and it follows the picture through the
        // recording rather than holding a first one (the counter climbs 30
        // counts in the 3 s; a desktop composing in software on a machine
        // loaded several times over was seen to share only 4 of them).
        EXPECT_LE(run.values.front(), firstValue + 1) << firstValue << " at the start, " << run.values.front() << " in the first frame";
        EXPECT_LE(run.values.back(), lastValue + 1) << lastValue << " at the stop, " << run.values.back() << " in the last frame";
        EXPECT_GE(run.values.back() - run.values.front(), 10) << "from " << run.values.front() << " to " << run.values.back();
        EXPECT_GE(seen.size(), 2u) << "distinct counts in the movie";
        // Each of those pictures shows a count of its own (the counter is all
        // that changes); one more may repeat one, as the desktop's dialog
        // fades out over the first.
        EXPECT_GE(seen.size() + 1, picturesShown) << "distinct counts in the movie, of the pictures the desktop showed for two frames";
    }

    QRect monitor;
    std::unique_ptr<WaylandCounterWindow> counter;
    std::optional<std::string> token;
    std::shared_ptr<ScreenCastRegions> regions;
    std::shared_ptr<PortalCaptureService> desktop;
    VirtualClock clock;
    test::TemporaryFolder folder;
    std::unique_ptr<ScreenRecorder> recorder;
    RecordingOptions options;
    std::vector<RecordingState::Kind> states;
    bool answered = false;
    std::exception_ptr answer;
    std::string dialogSeen;
    std::chrono::steady_clock::time_point startedAt;
    int valueAtStart = 0;
};

}
using namespace screenCastRecordingTestLocal;

// The first recording asks in the desktop's dialog and records what the
// screen showed, frame by frame; the second, with the restore token the first
// one kept, starts without any dialog (one would go unanswered here, and the
// start would fail when the short answer limit passed), and so does the
// scrolling capture's region stream.
TEST_F(ScreenCastRecording, RecordsTheCounterAndTheSecondRecordingAsksNoMore)
{
    makeRecorder(std::chrono::seconds(80));
    startRecording(test::ScreenShareAnswerer::Answer::shareFirstSource);
    ASSERT_FALSE(answer) << recordingFailureMessage(answer) << dialogSeen;
    ASSERT_EQ(recorder->state().kind, RecordingState::Kind::recording);
    const int firstValue = valueAtStart;
    runUntil(startedAt + std::chrono::seconds(3));
    const int lastValue = counter->value();
    // The wait may end late on a busy machine: the movie runs to the stop.
    const double recorded = std::chrono::duration<double>(std::chrono::steady_clock::now() - startedAt).count();
    const std::size_t shown = picturesShownFor2Frames();
    const auto file = stopRecording();
    ASSERT_FALSE(file.empty());
    ASSERT_TRUE(token && !token->empty()) << "the desktop's restore token was kept";

    const auto movie = probeMovie(file);
    ASSERT_TRUE(movie.readable);
    const ProbedStream* video = movie.stream("video");
    ASSERT_NE(video, nullptr);
    EXPECT_EQ(video->codecName, "h264");
    EXPECT_EQ(video->width, CounterWindow::width);
    EXPECT_EQ(video->height, CounterWindow::height);
    EXPECT_EQ(video->frameRate, "30/1");
    EXPECT_NEAR(movie.duration, recorded, 0.35);

    // Generous bound for a loaded machine: the recorder keeps the frame rate.
    expectCounterFollows(file, firstValue, lastValue, movie.duration * 30 * 0.75, shown, CounterWindow::width, CounterWindow::height);

    makeRecorder(std::chrono::seconds(20));
    startRecording(std::nullopt);
    ASSERT_FALSE(answer) << "the second share asked again: " << recordingFailureMessage(answer);
    runFor(1.0);
    const auto second = stopRecording();
    ASSERT_FALSE(second.empty());
    const auto secondRun = readCounters(second);
    EXPECT_GE(secondRun.values.size(), 15u);
    EXPECT_TRUE(token && !token->empty());

    // The scrolling capture's frames come from the same kind of share, again
    // without a dialog: the counter's corner, live.
    auto capturer = std::make_shared<ScreenCapturer>([] { return true; }, desktop);
    ScreenCaptureRegion corner;
    corner.pixelRect = corner.sourceRect = QRectF(0, 0, CounterWindow::width, CounterWindow::height);
    DisplayCapture display;
    display.id = 1;
    std::vector<int> scrolled;
    std::string scrollFailure;
    std::atomic<bool> scrollDone { false };
    // At least twelve frames, and on until the counter moved in them: a
    // desktop composing in software on a busy machine was seen to show one
    // count through twelve frames (0.4 s).
    const auto countsSeen = [&scrolled] {
        std::set<int> counts(scrolled.begin(), scrolled.end());
        counts.erase(-1);
        return counts.size();
    };
    std::thread scrolling([&] {
        try {
            const ScreenRegionStream stream = capturer->regionStream(display, corner);
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            while (scrolled.size() < 12 || (countsSeen() < 2 && std::chrono::steady_clock::now() < until)) {
                const auto frame = stream.frames().next();
                if (!frame)
                    break;
                scrolled.push_back(CounterWindow::decode(greyBytes(frame->image), frame->image.width()));
            }
            stream.stop();
        } catch (const std::exception& error) {
            scrollFailure = error.what();
        }
        scrollDone = true;
    });
    waitFor([&] { return scrollDone.load(); }, 60);
    scrolling.join();
    ASSERT_EQ(scrollFailure, "");
    ASSERT_GE(scrolled.size(), 12u);
    EXPECT_EQ(std::count(scrolled.begin(), scrolled.end(), -1), 0);
    EXPECT_GT(countsSeen(), 1u) << "the frames follow the screen";
}

// Cancel in the desktop's dialog: the start ends with the recorder's
// permission error (the portal's answer 1), not a hang, and leaves no movie.
TEST_F(ScreenCastRecording, ACancelledShareFailsTheStartWithThePermissionError)
{
    makeRecorder(std::chrono::seconds(80));
    startRecording(test::ScreenShareAnswerer::Answer::cancel);
    ASSERT_TRUE(answer);
    EXPECT_EQ(recordingFailureMessage(answer), CaptureError::permissionDenied().errorDescription());
    EXPECT_EQ(recorder->state().kind, RecordingState::Kind::failed);
    EXPECT_FALSE(token) << "a refused share leaves no token";
    EXPECT_TRUE(!std::filesystem::exists(folder.path() / "Recordings") || std::filesystem::is_empty(folder.path() / "Recordings"));
}

// Window mode on Wayland: the desktop's own dialog lists the windows, the
// user picks another process's counter window there, and the movie is that
// window alone at its own size (the stream's first frame), showing its counts
// as they climb. A window share is never remembered, so the screen's restore
// token is neither used nor replaced by it.
TEST_F(ScreenCastRecording, RecordsTheWindowPickedInTheDesktopsDialogAtItsOwnSize)
{
    // The other process's window is the only one the dialog lists.
    counter.reset();
    const QSize windowSize(400, 200);
    test::WaylandOtherCounter other;
    const std::string started = other.start(windowSize);
    ASSERT_EQ(started, "");
    ASSERT_TRUE(waitFor([&] {
        other.read();
        return !other.running() || (other.shown().isValid() && other.value() > 0);
    }, 60)) << "the other process's window did not come up";
    ASSERT_TRUE(other.running());
    ASSERT_EQ(other.shown(), windowSize);

    makeRecorder(std::chrono::seconds(80));
    startRecording(RecordingTarget::desktopPickedWindow(), test::ScreenShareAnswerer::Answer::shareFirstSource, [&] {
        other.read();
        return other.value();
    });
    ASSERT_FALSE(answer) << recordingFailureMessage(answer) << dialogSeen;
    ASSERT_EQ(recorder->state().kind, RecordingState::Kind::recording);
    const int firstValue = valueAtStart;
    // The pointer goes to the far corner, off the window, so that its
    // picture stays out of the counter's blocks.
    {
        test::GnomeRemoteInput pointer;
        ASSERT_TRUE(pointer.started()) << pointer.failure();
        pointer.moveTo(monitor.width() - 2, monitor.height() - 2);
    }
    runUntil(startedAt + std::chrono::seconds(3));
    other.read();
    const int lastValue = other.value();
    const std::size_t shown = picturesShownFor2Frames();
    const auto file = stopRecording();
    ASSERT_FALSE(file.empty());

    const auto movie = probeMovie(file);
    ASSERT_TRUE(movie.readable);
    const ProbedStream* video = movie.stream("video");
    ASSERT_NE(video, nullptr);
    EXPECT_EQ(video->width, windowSize.width());
    EXPECT_EQ(video->height, windowSize.height());
    EXPECT_NEAR(movie.duration, 3.0, 0.35);
    // The frame rate is the screen recording's to show: here the window's
    // frames keep coming (a machine loaded several times over drops some).
    expectCounterFollows(file, firstValue, lastValue, 20, shown, video->width, video->height);
    EXPECT_FALSE(token) << "the window share touched the screen's restore token";
}

// A full-screen window of grey stripes, 40 points wide, for pictures whose
// pixels can be told apart by their level wherever a stripe's middle lies.
class WaylandStripesWindow : public QRasterWindow {
public:
    static constexpr int stripeWidth = 40;
    static int level(int stripe) { return (stripe * 67) % 256; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        for (int stripe = 0; stripe * stripeWidth < width(); ++stripe)
            painter.fillRect(stripe * stripeWidth, 0, stripeWidth, height(), QColor(level(stripe), level(stripe), level(stripe)));
    }
};

// GNOME's fractional scaling (the session's KIVO_WAYLAND_SCALE=1.25: the
// 1280x720 monitor shown as 1024x576 points, where Qt 6.4 reports a pixel
// ratio of 2): a still of the screen and a recording of a 320x240-point area
// keep the screen's own pixels, 1280x720 and 400x300, and show what it
// shows there, where both were scaled up by 2 / 1.25. The same holds at
// other scales and monitor sizes the session is given.
TEST_F(ScreenCastRecording, FractionalScalingKeepsTheScreensOwnPixels)
{
    if (!std::getenv("KIVO_WAYLAND_SCALE"))
        GTEST_SKIP() << "run by KivoVesk.ScreenCastFractional, in a session at 1.25";
    counter.reset();
    WaylandStripesWindow stripes;
    stripes.showFullScreen();
    ASSERT_TRUE(waitFor([&] { return stripes.isExposed() && stripes.geometry() == monitor; }, 30));
    runFor(1.0); // the desktop shows the window's first picture
    // The monitor's pixels over its points: 1280 / 1024 at 1.25.
    QSize screenPixels(1280, 720);
    if (const char* size = std::getenv("KIVO_WAYLAND_MONITOR"))
        std::sscanf(size, "%dx%d", &screenPixels.rwidth(), &screenPixels.rheight());
    const double scale = double(screenPixels.width()) / monitor.width();
    ASSERT_NEAR(scale, std::atof(std::getenv("KIVO_WAYLAND_SCALE")), 0.01) << "the session's monitor at its scale";

    options.resolution = RecordingResolution::native; // the screen's pixels, not its points
    makeRecorder(std::chrono::seconds(80));
    ScreenCapturer capturer([] { return true; }, desktop);
    // On a busy machine the desktop may show the window's first picture
    // later than the second waited above: a still is taken again until it
    // shows the stripes.
    const auto showsTheStripes = [&](const QImage& grey) {
        for (int stripe = 1; stripe <= 2; ++stripe) {
            const int x = int(std::lround((stripe + 0.5) * WaylandStripesWindow::stripeWidth * scale));
            if (grey.width() <= x || std::abs(qGray(grey.pixel(x, grey.height() / 2)) - WaylandStripesWindow::level(stripe)) > 3)
                return false;
        }
        return true;
    };
    std::vector<DisplayCapture> stills;
    QImage still;
    ASSERT_TRUE(waitFor([&] {
        stills = capturer.captureDisplays();
        still = stills.size() == 1 ? stills[0].image.convertToFormat(QImage::Format_Grayscale8) : QImage();
        return showsTheStripes(still);
    }, 30)) << "no still showed the window";
    EXPECT_EQ(still.size(), screenPixels);
    EXPECT_DOUBLE_EQ(stills[0].space.scale, scale);

    const QRect area(60, 100, 320, 240);
    startRecording(RecordingTarget::area(1, QRectF(area.x(), monitor.height() - area.bottom() - 1, area.width(), area.height())),
        test::ScreenShareAnswerer::Answer::shareFirstSource, [] { return 0; });
    ASSERT_FALSE(answer) << recordingFailureMessage(answer) << dialogSeen;
    runUntil(startedAt + std::chrono::seconds(2));
    const auto file = stopRecording();
    ASSERT_FALSE(file.empty());
    const auto movie = probeMovie(file);
    const ProbedStream* video = movie.stream("video");
    ASSERT_NE(video, nullptr);
    // 400x300 at 1.25; made even for the encoder at other scales.
    ASSERT_LT(std::abs(video->width - area.width() * scale), 2.0) << video->width;
    ASSERT_LT(std::abs(video->height - area.height() * scale), 2.0) << video->height;
    const auto frames = decodeGreyFrames(file, video->width, video->height);
    ASSERT_FALSE(frames.empty());
    // The last picture, the desktop's dialog long gone: each stripe's middle
    // shows the stripe's level in the still, the movie and the window alike.
    const std::string& last = frames.back();
    const QPoint origin(int(std::lround(area.x() * scale)), int(std::lround(area.y() * scale)));
    for (int stripe = area.left() / WaylandStripesWindow::stripeWidth + 1; (stripe + 1) * WaylandStripesWindow::stripeWidth < area.right(); ++stripe) {
        const int x = int(std::lround((stripe + 0.5) * WaylandStripesWindow::stripeWidth * scale));
        const int inStill = qGray(still.pixel(x, origin.y() + 150));
        const int inMovie = static_cast<unsigned char>(last[static_cast<std::size_t>(150 * video->width + x - origin.x())]);
        EXPECT_NEAR(inStill, WaylandStripesWindow::level(stripe), 3) << "stripe " << stripe << " in the still";
        EXPECT_NEAR(inMovie, inStill, 12) << "stripe " << stripe << " in the movie, pixel " << x - origin.x();
    }
    // A stripe's edge lies where the screen has it: 50 pixels per stripe.
    const int edge = int(std::lround(3 * WaylandStripesWindow::stripeWidth * scale)) - origin.x();
    const auto movieAt = [&](int x) { return static_cast<int>(static_cast<unsigned char>(last[static_cast<std::size_t>(150 * video->width + x)])); };
    EXPECT_NEAR(movieAt(edge - 3), WaylandStripesWindow::level(2), 12);
    EXPECT_NEAR(movieAt(edge + 3), WaylandStripesWindow::level(3), 12);
}
