/*
 * Records the real X test display through the recorder and judges the finished movie by decoding
 * it. The main content is a counter window whose value can be read back from each decoded frame,
 * so lost, repeated or misordered frames show up as wrong steps between values. The fixture takes
 * a turn on the display, builds a recorder without sound and collects its state changes; the tests
 * then start, wait, stop and probe the file. The kill test instead runs this same program again as
 * a child process, which records in a separate test until it is killed.
 */
#include "KivoVesk/Capture/CaptureError.h"
#include "KivoVesk/Capture/X11CaptureService.h"
#include "KivoVesk/Recording/RecordingError.h"
#include "KivoVesk/Recording/RecordingStreamConfiguration.h"
#include "KivoVesk/Recording/ScreenRecorder.h"
#include "Platform/VirtualClock.h"
#include "RecordingTestSupport.h"
#include "testsupport/TemporaryFolder.h"
#include "testsupport/X11TestRecorder.h"

#include <QtGui/QPainter>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace kivo;
using namespace kivo::recordingtest;

namespace recordingX11TestLocal {

// Recording tests look at the one test display: they take turns with the other
// screen tests through the same lock file.
class DeskTurn {
public:
    // Blocks until no other process holds the lock. The file lies beside the test executable, so
    // programs built into the same folder meet at the same lock.
    DeskTurn()
    {
        const std::string lockPath = std::filesystem::read_symlink("/proc/self/exe").parent_path() / ".capture-x11-desk.lock";
        // O_CLOEXEC matters for the kill test: an flock lasts as long as some process has the open
        // file, so a descriptor inherited across exec would let the child hold on to the turn.
        m_lock = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (m_lock >= 0)
            ::flock(m_lock, LOCK_EX);
    }
    // Closing the last descriptor of the open file gives up the flock; the lock file itself stays
    // for the next process.
    ~DeskTurn()
    {
        if (m_lock >= 0)
            ::close(m_lock);
    }

private:
    // -1 means no lock file could be opened, and then there is nothing to close.
    int m_lock = -1;
};

// A camera that shows a still picture: a green face on a blue ground.
class PictureCamera final : public CameraFrameSource {
public:
    // The face is centred at (80, 60) and its eyes lie at equal distances on both sides, so the
    // picture looks the same when mirrored. The centre itself is plain green, clear of the eyes,
    // which lets a test sample one known colour there.
    PictureCamera()
        : m_picture(160, 120, QImage::Format_RGB32)
    {
        QPainter painter(&m_picture);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.fillRect(m_picture.rect(), QColor(40, 90, 200));
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(0, 180, 0));
        painter.drawEllipse(QPointF(80, 60), 34, 34);
        painter.setBrush(Qt::white);
        painter.drawEllipse(QPointF(68, 50), 6, 6);
        painter.drawEllipse(QPointF(92, 50), 6, 6);
    }
    // Hands out the same picture at each call, so the bubble's content can't differ from one
    // recorded frame to the next.
    std::optional<QImage> currentFrame() override { return m_picture; }

private:
    QImage m_picture;
};

// A source that never delivers a sample nor reports a change, so these tests don't depend on a
// sound server.
class NoAudioSource final : public AudioCaptureSource {
public:
    void start(Deliver, Changed) override { }
    void stop() override { }
};

// Matches the recorder's source factory and ignores which input is asked for: each request gets
// its own silent source.
std::unique_ptr<AudioCaptureSource> noAudio(AudioInputKind, const std::optional<std::string>&)
{
    return std::make_unique<NoAudioSource>();
}

// The counter window sits at the top-left corner of the first display; the area
// target is that window, in bottom-left-origin screen points.
RecordingTarget counterArea(X11CaptureService& service)
{
    // Among the screens at x = 0 that have a display ID, the one with the greatest y is taken,
    // since y grows upwards here and the greatest y is the topmost screen.
    auto screens = service.screens();
    const ScreenDescription* primary = nullptr;
    for (const auto& s : screens)
        if (s.displayID && s.appKitFrame.x() == 0 && (!primary || s.appKitFrame.y() > primary->appKitFrame.y()))
            primary = &s;
    EXPECT_NE(primary, nullptr);
    // The window touches the top of the screen, so its bottom edge is the screen's top less the
    // window's height. On a screen 1080 high at y = 0, a counter 240 high gives an area from y =
    // 840 up to 1080.
    const QRectF frame = primary->appKitFrame;
    return RecordingTarget::area(*primary->displayID,
        QRectF(frame.x(), frame.y() + frame.height() - CounterWindow::height, CounterWindow::width, CounterWindow::height));
}

class RecordingX11 : public testing::Test {
protected:
    // Without a display or the ffmpeg tools the tests are skipped on a developer's machine but
    // fail in CI, where a skip would hide that nothing was tested.
    void SetUp() override
    {
        if (!std::getenv("DISPLAY") || !haveFFmpegTools()) {
            if (inCI())
                FAIL() << "the recording tests need the test display, ffmpeg and ffprobe";
            GTEST_SKIP() << "no X display or no ffmpeg";
        }
        // The turn is taken before the recorder is built, so nothing of this fixture captures the
        // display while another test still uses it.
        turn.emplace();
        // The permission is asked through a lambda that reads the field at the time of the call,
        // so a test can refuse or grant it after the recorder exists.
        desk = std::make_unique<test::X11TestRecorder>([this] { return permitted; }, noAudio);
        service = desk->service;
        recorder = desk->recorder.get();
        recorder->onStateChange = [this](const RecordingState& state) { states.push_back(state.kind); };
    }

    // Records the counter's area into the folder "Recordings" and returns once the start has been
    // answered. The flag is set on a refusal too, so a refused start is reported with its
    // diagnosis at once instead of running into the wait's time limit.
    void startRecording(RecordingOptions options = {}, std::optional<CameraOverlay> camera = std::nullopt)
    {
        bool started = false;
        recorder->start(counterArea(*service), options, "", folder.path() / "Recordings", camera, [&](std::exception_ptr error) {
            started = true;
            if (error)
                ADD_FAILURE() << refusedStartDiagnosis(error, folder.path() / "Recordings");
        });
        ASSERT_TRUE(waitFor([&] { return started; }));
        ASSERT_EQ(recorder->state().kind, RecordingState::Kind::recording);
    }

    std::filesystem::path stopRecording() { return stopAndWaitForMovie(*recorder); }

    // Members are destroyed in reverse order: the recorder goes first, then the folder it writes
    // to, and the turn last, so the next process gets the display only when this recorder is gone.
    std::optional<DeskTurn> turn;
    test::TemporaryFolder folder;
    // Must be declared before the desk, whose permission check reads it through the fixture.
    bool permitted = true;
    std::unique_ptr<test::X11TestRecorder> desk;
    std::shared_ptr<X11CaptureService> service;
    // Borrowed from the desk, which owns it; valid only as long as the desk lives.
    ScreenRecorder* recorder = nullptr;
    std::vector<RecordingState::Kind> states;
};

}
using namespace recordingX11TestLocal;

TEST_F(RecordingX11, RecordsEveryCounterValueInOrderIntoARegularMP4)
{
    CounterWindow window(std::chrono::milliseconds(100));
    runFor(0.3);
    startRecording();
    // Read around the recorded stretch to compare with the movie's first and last frames; a
    // difference of one is allowed, as the counter may tick between the reading and the capture.
    const int firstValue = window.value();
    runFor(2.0);
    const int lastValue = window.value();
    auto file = stopRecording();
    ASSERT_FALSE(file.empty());
    EXPECT_EQ(file.filename().string().rfind("Kivo Vesk Recording ", 0), 0u);
    EXPECT_EQ(recorder->state().kind, RecordingState::Kind::finished);

    auto movie = probeMovie(file);
    ASSERT_TRUE(movie.readable);
    const ProbedStream* video = movie.stream("video");
    ASSERT_NE(video, nullptr);
    EXPECT_EQ(video->codecName, "h264");
    EXPECT_EQ(video->width, CounterWindow::width);
    EXPECT_EQ(video->height, CounterWindow::height);
    EXPECT_EQ(video->frameRate, "30/1");
    EXPECT_EQ(movie.stream("audio"), nullptr);
    EXPECT_NEAR(movie.duration, 2.0, 0.35);
    auto boxes = topLevelBoxes(file);
    auto moov = std::find(boxes.begin(), boxes.end(), "moov");
    auto mdat = std::find(boxes.begin(), boxes.end(), "mdat");
    ASSERT_NE(moov, boxes.end());
    // With the index before the media data a player can start without reading to the end of the
    // file.
    EXPECT_LT(moov - boxes.begin(), mdat - boxes.begin()) << "the index comes first";
    EXPECT_EQ(std::count(boxes.begin(), boxes.end(), "moof"), 0) << "finished movies are not fragmented";

    // One frame per 1/30 s slot: every slot the pacer did not report skipping (a busy
    // machine may make it skip some) is in the movie once, in order, so the counter
    // (10 values a second, about three frames each) never goes back and only jumps
    // where skipped slots account for it.
    auto run = readCounters(file);
    const auto counters = recorder->lastCounters();
    // Slots without a frame of their own come from two places: the pacer skipped them or the
    // writer dropped the picture. Together with the appended frames they must account for the
    // movie's whole length at 30 per second, within 3.
    const long missing = counters.skippedSlots + counters.droppedByWriter;
    EXPECT_LE(run.unreadable, 2) << "a frame may catch the counter mid-draw";
    EXPECT_NEAR(static_cast<double>(run.values.size() + run.unreadable), static_cast<double>(counters.appended), 1);
    EXPECT_NEAR(static_cast<double>(counters.appended + missing), movie.duration * 30, 3);
    EXPECT_GE(static_cast<double>(run.values.size()), movie.duration * 30 * 0.75) << "generous bound for a loaded machine";
    int excess = 0;
    for (std::size_t i = 1; i < run.values.size(); ++i) {
        // The counter is compared modulo 256, so a wrap counts as a small step: from 255 to 1 is
        // (1 - 255 + 256) % 256 = 2. A step back from 5 to 4 gives 255, which is why anything from
        // 128 up is taken as going back.
        int step = (run.values[i] - run.values[i - 1] + 256) % 256;
        EXPECT_LT(step, 128) << "frame " << i << " goes back from " << run.values[i - 1] << " to " << run.values[i];
        // A step of 0 or 1 loses nothing; a step of 3 means two values were never seen. As a value
        // lasts about three slots, losing one takes more than a single missing slot, hence the
        // bound of half the missing slots.
        excess += std::max(0, step - 1);
    }
    EXPECT_LE(excess, missing / 2) << "counter values are lost only where slots were skipped";
    EXPECT_LE(std::abs(run.values.front() - firstValue), 1);
    EXPECT_LE(std::abs(run.values.back() - lastValue), 1);
    EXPECT_EQ(states.front(), RecordingState::Kind::starting);
    EXPECT_EQ(std::count(states.begin(), states.end(), RecordingState::Kind::finishing), 1);
    EXPECT_EQ(states.back(), RecordingState::Kind::finished);
}

// Three seconds pass but only the first and the last are recorded, so the movie must last about
// two.
TEST_F(RecordingX11, PauseCutsExactlyThePausedTime)
{
    CounterWindow window(std::chrono::milliseconds(100));
    runFor(0.3);
    startRecording();
    runFor(1.0);
    recorder->pause();
    ASSERT_EQ(recorder->state().kind, RecordingState::Kind::paused);
    const auto pausedAt = recorder->state().elapsed;
    const int valueAtPause = window.value();
    runFor(1.0);
    // A second pause while already paused must change nothing: the single resume after it has to
    // bring the recording back, with the elapsed time of the first pause.
    recorder->pause();
    recorder->resume();
    ASSERT_EQ(recorder->state().kind, RecordingState::Kind::recording);
    EXPECT_EQ(recorder->state().elapsed, pausedAt) << "the paused time is not counted";
    const int valueAtResume = window.value();
    runFor(1.0);
    auto file = stopRecording();
    ASSERT_FALSE(file.empty());
    auto movie = probeMovie(file);
    EXPECT_NEAR(movie.duration, 2.0, 0.35);
    auto run = readCounters(file);
    // The movie holds the counter up to the pause and again from the resume, and
    // nothing shown while paused. Read by value rather than by the largest step:
    // on a loaded machine a frame may catch the counter mid-draw and read wrong.
    const auto near = [&run](int value) {
        return std::any_of(run.values.begin(), run.values.end(), [value](int v) { return std::abs(v - value) <= 1; });
    };
    // Values within one of either edge are left out, as they may rightly be in the movie. With a
    // pause at 13 and a resume at 23, only 15 to 21 count as shown inside the pause.
    const auto insidePause = std::count_if(run.values.begin(), run.values.end(),
        [&](int v) { return v > valueAtPause + 1 && v < valueAtResume - 1; });
    EXPECT_TRUE(near(valueAtPause)) << "the frames up to the pause are kept";
    EXPECT_TRUE(near(valueAtResume)) << "the frames from the resume are kept";
    EXPECT_LE(insidePause, 2) << "nothing shown while paused is recorded (a frame may read wrong)";
}

TEST_F(RecordingX11, RecordsTheCameraBubbleIntoEveryFrame)
{
    CounterWindow window(std::chrono::milliseconds(100));
    runFor(0.3);
    RecordingOptions options;
    options.camera = true;
    // A bubble 96 px across with its centre at (224, 168), over the window's black lower half.
    CameraOverlay camera { std::make_shared<PictureCamera>(), [] { return QRectF(0.55, 0.5, 0.3, 0.4); }, true };
    startRecording(options, camera);
    runFor(1.0);
    auto file = stopRecording();
    ASSERT_FALSE(file.empty());
    auto frames = decodeGreyFrames(file, CounterWindow::width, CounterWindow::height);
    ASSERT_GE(frames.size(), 20u);
    // The cast through unsigned char is needed where char is signed: a grey of 200 would otherwise
    // read as -56 and fail each brightness check.
    auto grey = [](const std::string& frame, int x, int y) { return static_cast<int>(static_cast<unsigned char>(frame[static_cast<std::size_t>(y * CounterWindow::width + x)])); };
    for (const auto& frame : frames) {
        EXPECT_NEAR(grey(frame, 224, 168), 129, 30) << "the camera's green face fills the bubble's centre";
        // The bubble's top edge lies at y = 120. The brightest of the seven rows around it is
        // taken, so smoothing or compression may shift the thin rim by a pixel or so.
        int rim = 0;
        for (int y = 117; y <= 123; ++y)
            rim = std::max(rim, grey(frame, 224, y));
        EXPECT_GT(rim, 110) << "the white rim at the bubble's top";
        EXPECT_LT(grey(frame, 300, 230), 40) << "the screen beside the bubble stays black";
    }
    // Only when the variable names a folder is frame 15 saved there as a picture for people to
    // look at; the result is not checked. The comma in the filter is escaped because ffmpeg would
    // otherwise read it as the start of another filter.
    if (const char* shots = std::getenv("KIVO_SCREENSHOT_DIR"))
        commandOutput("ffmpeg -v error -y -i " + quoted(file) + " -vf \"select=eq(n\\,15)\" -vframes 1 " + std::string(shots)
            + "/recording-camera-bubble.png");
}

// The pointer (XFixes' image) over the window's black lower half, then a button
// held for half a second through XTest: every frame shows the pointer's outline at
// its place, and the ring around it shows only while the button is down and
// shortly after.
TEST_F(RecordingX11, DrawsThePointerAndHighlightsClicks)
{
    if (std::system("command -v xdotool >/dev/null 2>&1") != 0) {
        if (inCI())
            FAIL() << "needs xdotool";
        GTEST_SKIP() << "no xdotool";
    }
    // Lets go of the button and moves the pointer away however the test ends, also when an
    // assertion returns early. A button left down or a pointer left over the counter would spoil
    // the tests that follow.
    struct PointerParked {
        ~PointerParked() { std::system("xdotool mouseup 1 mousemove 1900 1000 >/dev/null 2>&1"); }
    } parked;
    CounterWindow window(std::chrono::milliseconds(100));
    ASSERT_EQ(std::system("xdotool mousemove 160 200 >/dev/null 2>&1"), 0);
    runFor(0.3);
    RecordingOptions options;
    options.showsCursor = true;
    options.highlightsClicks = true;
    startRecording(options);
    runFor(0.6);
    ASSERT_EQ(std::system("xdotool mousedown 1 >/dev/null 2>&1"), 0);
    runFor(0.6);
    ASSERT_EQ(std::system("xdotool mouseup 1 >/dev/null 2>&1"), 0);
    runFor(1.0);
    auto file = stopRecording();
    ASSERT_FALSE(file.empty());
    auto frames = decodeGreyFrames(file, CounterWindow::width, CounterWindow::height);
    ASSERT_GE(frames.size(), 40u);
    auto grey = [](const std::string& frame, int x, int y) { return static_cast<int>(static_cast<unsigned char>(frame[static_cast<std::size_t>(y * CounterWindow::width + x)])); };
    std::string rings; // one letter a frame: R ring, - none
    for (const auto& frame : frames) {
        // The pointer's tip is at (160, 200), so its image lies to the right and below. The
        // brightest pixel of that small box is enough, as the ground there is black.
        int outline = 0;
        for (int y = 200; y < 216; ++y)
            for (int x = 158; x < 170; ++x)
                outline = std::max(outline, grey(frame, x, y));
        EXPECT_GT(outline, 150) << "the pointer's light outline at the pointer";
        EXPECT_LT(grey(frame, 250, 200), 40) << "the black beside it";
        // Two points 22 px from the tip, one to the left and one above, where the ring passes and
        // the pointer's own image doesn't reach.
        const int left = grey(frame, 160 - 22, 200);
        const int top = grey(frame, 160, 200 - 22);
        // Both points bright is a ring, both dark is none, and anything between, such as 80 and
        // 130 while the ring fades, is '~', so that fading frames count neither as ring nor as its
        // absence.
        rings += left > 120 && top > 120 ? 'R' : left < 40 && top < 40 ? '-' : '~';
    }
    // Before the press, held, let go: no ring, a ring, then none again.
    const auto firstRing = rings.find('R');
    const auto lastRing = rings.rfind('R');
    ASSERT_NE(firstRing, std::string::npos) << rings;
    // The bounds leave room for skipped frames: 0.6 s before the press is about 18 frames and at
    // least 10 are asked for; 0.6 s held is again about 18, and the first and last ring must lie
    // at least 12 apart.
    EXPECT_GE(firstRing, 10u) << rings;
    EXPECT_GE(lastRing - firstRing, 12u) << rings;
    EXPECT_EQ(rings.substr(firstRing, lastRing - firstRing + 1).find('-'), std::string::npos) << "the ring stays while held: " << rings;
    EXPECT_GE(rings.size() - lastRing, 15u) << rings;
    EXPECT_EQ(rings.substr(rings.size() - 10), std::string(10, '-')) << "the ring has faded: " << rings;
    EXPECT_EQ(rings.substr(0, 8), std::string(8, '-')) << rings;
    if (const char* shots = std::getenv("KIVO_SCREENSHOT_DIR"))
        commandOutput("ffmpeg -v error -y -i " + quoted(file) + " -vf \"select=eq(n\\," + std::to_string(firstRing + 3) + ")\" -vframes 1 "
            + std::string(shots) + "/recording-pointer-click.png");
}

// A window target: the window manager's frame around the counter window, taken
// alone through Composite, is the movie; the counter inside it runs in order.
TEST_F(RecordingX11, RecordsAWindowWithItsFrame)
{
    CounterWindow window(std::chrono::milliseconds(100), 400, 300, true);
    // The window manager takes up a new window in its own time, and the recording can only target
    // a window once the service lists it.
    ASSERT_TRUE(waitFor([&] {
        const auto content = service->shareableContent();
        return std::any_of(content.windows.begin(), content.windows.end(), [&](const ShareableWindow& w) { return w.id == window.window(); });
    }, 10)) << "the window manager lists the window";
    runFor(0.5);
    const QSizeF framePoints = service->windowFilter(WindowCaptureTarget { window.window(), std::nullopt, std::nullopt }).contentRect.size();
    ASSERT_GE(framePoints.width(), CounterWindow::width);
    // Where the counter's top-left lies inside the frame.
    xcb_connection_t* xcb = xcb_connect(nullptr, nullptr);
    xcb_window_t top = window.window();
    QPoint inside(0, 0);
    // Climbs from the counter to the window just below the root, which is the manager's frame,
    // adding each window's offset in its parent. A position names the outer corner of the border,
    // so the border width is added to reach the content. The frame's own position on the screen is
    // not added, since the movie begins at the frame. Example: a counter at (5, 25) in its frame,
    // without borders, gives inside = (5, 25).
    for (int depth = 0; depth < 8; ++depth) {
        auto* tree = xcb_query_tree_reply(xcb, xcb_query_tree(xcb, top), nullptr);
        const bool atRoot = !tree || tree->parent == tree->root;
        const xcb_window_t parent = tree ? tree->parent : XCB_WINDOW_NONE;
        // xcb replies are allocated with malloc and belong to the caller; the parent is copied out
        // before the reply is freed.
        std::free(tree);
        if (atRoot)
            break;
        auto* geometry = xcb_get_geometry_reply(xcb, xcb_get_geometry(xcb, top), nullptr);
        inside += QPoint(geometry->x + geometry->border_width, geometry->y + geometry->border_width);
        std::free(geometry);
        top = parent;
    }
    xcb_disconnect(xcb);
    EXPECT_GT(inside.y(), 0) << "the window manager's title bar lies above the counter";

    bool started = false;
    // Started directly, as the fixture's helper only records the counter's area. Here the flag
    // stays false on a refusal, so the wait below fails the test.
    recorder->start(RecordingTarget::window(window.window()), RecordingOptions {}, "", folder.path() / "Recordings", std::nullopt,
        [&](std::exception_ptr error) {
            started = !error;
            if (error)
                ADD_FAILURE() << refusedStartDiagnosis(error, folder.path() / "Recordings");
        });
    ASSERT_TRUE(waitFor([&] { return started; }));
    runFor(1.5);
    auto file = stopRecording();
    ASSERT_FALSE(file.empty());
    auto movie = probeMovie(file);
    const ProbedStream* video = movie.stream("video");
    ASSERT_NE(video, nullptr);
    // Movie sizes are even, so an odd frame loses a pixel: 601 becomes 600. The same rounded width
    // is also the row length of the decoded frames, and a wrong one would shear each row cut out
    // below.
    const int width = evenRecordingPixels(framePoints.width(), 1);
    const int height = evenRecordingPixels(framePoints.height(), 1);
    EXPECT_EQ(video->width, width);
    EXPECT_EQ(video->height, height);
    std::vector<int> values;
    for (const auto& frame : decodeGreyFrames(file, width, height)) {
        // The counter's rows cut out of the frame, as the counter reads them.
        std::string counter;
        // Row y of the counter starts at (inside.y + y) * width + inside.x in the frame's bytes.
        // With a frame 330 wide and inside = (5, 25), the first row starts at 25 * 330 + 5 = 8255.
        for (int y = 0; y < CounterWindow::height; ++y)
            counter += frame.substr(static_cast<std::size_t>((inside.y() + y) * width + inside.x()), CounterWindow::width);
        // A negative value means the frame could not be read, for example caught mid-draw; it is
        // left out rather than compared.
        if (int value = CounterWindow::decode(counter, CounterWindow::width); value >= 0)
            values.push_back(value);
    }
    ASSERT_GE(values.size(), 30u) << "about 45 frames, nearly all readable";
    for (std::size_t i = 1; i < values.size(); ++i)
        EXPECT_LE((values[i] - values[i - 1] + 256) % 256, 2) << "frame " << i;
    // 1.5 s at ten values a second is about 15 steps; asking for 10 rules out a movie that shows
    // one frozen picture.
    EXPECT_GE((values.back() - values.front() + 256) % 256, 10) << "the counter ran during the recording";
}

TEST_F(RecordingX11, StartFailureIsReportedBeforeTheFailedState)
{
    permitted = false;
    std::vector<std::string> order;
    // Replaces the fixture's handler so that state changes and the start's answer go into one
    // list, which shows their order.
    recorder->onStateChange = [&](const RecordingState& state) {
        order.push_back(state.kind == RecordingState::Kind::failed ? "failed:" + state.message : "state");
    };
    recorder->start(counterArea(*service), {}, "", folder.path() / "Recordings", std::nullopt, [&](std::exception_ptr error) {
        ASSERT_TRUE(error);
        order.push_back("error:" + recordingFailureMessage(error));
    });
    // Checked without waiting: a refusal for lack of permission must be answered and the failed
    // state announced before start returns.
    ASSERT_EQ(order.size(), 3u);
    EXPECT_EQ(order[1], "error:Screen Recording permission is required.");
    EXPECT_EQ(order[2], "failed:Screen Recording permission is required.");
    // A refused start must not even create the output folder.
    EXPECT_FALSE(std::filesystem::exists(folder.path() / "Recordings"));

    permitted = true;
    std::exception_ptr refused;
    startRecording();
    // A start while recording is refused through its own callback and must leave the running
    // recording alone, which the state check confirms.
    recorder->start(counterArea(*service), {}, "", folder.path() / "Recordings", std::nullopt, [&](std::exception_ptr e) { refused = e; });
    ASSERT_TRUE(refused);
    EXPECT_EQ(recordingFailureMessage(refused), "The recording cannot perform this action right now.");
    EXPECT_EQ(recorder->state().kind, RecordingState::Kind::recording);
    recorder->cancel();
    EXPECT_EQ(recorder->state().kind, RecordingState::Kind::idle);
    // The idle state comes at once, but the movie may be removed a little later, so the folder is
    // polled.
    EXPECT_TRUE(waitFor([&] { return std::filesystem::is_empty(folder.path() / "Recordings"); }, 10)) << "cancel leaves no movie";
}

// SIGKILL can't be caught, so the child gets no chance to finish its movie; what plays afterwards
// is what was already written while recording.
TEST_F(RecordingX11, KilledRecordingLeavesAPlayableMovie)
{
    // Keeps a process that is itself such a child from starting another one.
    if (const char* childFolder = std::getenv("KIVO_RECORDING_CHILD_FOLDER")) {
        (void)childFolder;
        return;
    }
    CounterWindow window(std::chrono::milliseconds(100));
    const std::filesystem::path marker = folder.path() / "started";
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child replaces itself with a fresh run of this program, because a forked copy would
    // share the parent's X connection. If exec fails, _exit leaves without running the parent's
    // exit handlers a second time.
    if (child == 0) {
        // The child records until it is killed: no Qt, no test machinery.
        ::setenv("KIVO_RECORDING_CHILD_FOLDER", folder.path().c_str(), 1);
        ::execl("/proc/self/exe", "KivoVeskTests", "--gtest_filter=RecordingKillChild.RecordsUntilKilled", nullptr);
        ::_exit(127);
    }
    ASSERT_TRUE(waitFor([&] { return std::filesystem::exists(marker); }, 30));
    // The clock starts when the marker is seen, slightly after the child really began, so the
    // movie may be a little longer than the measured time. At 2.5 s measured, 1.5 to 3.0 s are
    // accepted and at least 45 readable frames are required.
    const auto started = std::chrono::steady_clock::now();
    runFor(2.5);
    ::kill(child, SIGKILL);
    const double recorded = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    int status = 0;
    ::waitpid(child, &status, 0);
    // Makes sure the child was still recording when the signal came and had not ended by itself.
    EXPECT_TRUE(WIFSIGNALED(status));
    std::filesystem::path movieFile;
    for (const auto& entry : std::filesystem::directory_iterator(folder.path() / "Recordings"))
        if (entry.path().extension() == ".mp4")
            movieFile = entry.path();
    ASSERT_FALSE(movieFile.empty());
    auto movie = probeMovie(movieFile);
    ASSERT_TRUE(movie.readable);
    EXPECT_GE(movie.duration, recorded - 1.0);
    EXPECT_LE(movie.duration, recorded + 0.5);
    auto run = readCounters(movieFile);
    EXPECT_GE(run.values.size(), static_cast<std::size_t>((recorded - 1.0) * 30));
}

// Takes no turn on the display: the parent holds the lock while it waits for this process, so
// asking for it here would leave both waiting.
TEST(RecordingKillChild, RecordsUntilKilled)
{
    const char* childFolder = std::getenv("KIVO_RECORDING_CHILD_FOLDER");
    if (!childFolder)
        GTEST_SKIP() << "runs only as the child of KilledRecordingLeavesAPlayableMovie";
    test::X11TestRecorder desk([] { return true; }, noAudio);
    auto service = desk.service;
    ScreenRecorder& recorder = *desk.recorder;
    std::filesystem::path folder(childFolder);
    // The marker is written only after a successful start. On a refusal it never appears, and the
    // parent's wait runs out.
    recorder.start(counterArea(*service), {}, "", folder / "Recordings", std::nullopt, [&](std::exception_ptr error) {
        if (!error)
            std::ofstream(folder / "started") << "1";
    });
    // Far longer than the parent needs, yet limited, so a child whose parent died still ends by
    // itself.
    runFor(120);
}
