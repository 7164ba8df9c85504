// The recorder's start leaves the main thread free: the recording opens on a
// worker (here held up on a gate in the desktop's content list), and the answer
// comes back on the main thread.

#include "KivoVesk/Capture/CaptureError.h"
#include "KivoVesk/Capture/MemoryCaptureService.h"
#include "KivoVesk/Recording/HostClock.h"
#include "KivoVesk/Recording/RecordingError.h"
#include "KivoVesk/Recording/RecordingWriter.h"
#include "KivoVesk/Recording/ScreenRecorder.h"
#include "Platform/VirtualClock.h"
#include "BusyCore.h"
#include "RecordingTestSupport.h"
#include "testsupport/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <QtGui/QGuiApplication>
#include <QtGui/QScreen>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <optional>
#include <thread>

using namespace kivo;
using namespace kivo::recordingtest;

namespace screenRecorderStartTestLocal {

// A region of a screen that takes in the app's own windows (a share on
// Wayland): its pictures settle once the test says so.
class SharedScreenRegion final : public RegionImageSource {
public:
    explicit SharedScreenRegion(std::unique_ptr<RegionImageSource> source)
        : m_source(std::move(source))
    {
    }
    QImage captureFrame() override
    {
        {
            std::lock_guard lock(mutex);
            if (ended)
                throw CaptureServiceError(CaptureServiceError::shareEnded, "Screen stream: the share ended");
        }
        return m_source->captureFrame();
    }
    bool takesInOwnWindows() const override { return true; }
    void awaitPictureAfter(std::chrono::steady_clock::time_point moment, std::chrono::milliseconds) override
    {
        std::unique_lock lock(mutex);
        waitedFrom = moment;
        // Ten seconds rather than forever, should the test never settle it.
        // An ended share has nothing more to wait for, as the stream's own wait.
        changed.wait_for(lock, std::chrono::seconds(10), [this] { return settled || ended; });
    }
    void settle()
    {
        std::lock_guard lock(mutex);
        settled = true;
        changed.notify_all();
    }
    // The user ends the share (GNOME's indicator): every capture from now on fails as the ended stream's.
    void end()
    {
        std::lock_guard lock(mutex);
        ended = true;
        changed.notify_all();
    }

    std::mutex mutex;
    std::condition_variable changed;
    bool settled = false;
    bool ended = false;
    std::optional<std::chrono::steady_clock::time_point> waitedFrom;

private:
    std::unique_ptr<RegionImageSource> m_source;
};

// A region whose capture gives no picture (a window the desktop stopped drawing).
class BlankRegion final : public RegionImageSource {
public:
    QImage captureFrame() override { return {}; }
};

// A share the user ended (GNOME's indicator) before its first picture: every
// capture fails as the ended stream does.
// A share whose stream ends before its first picture: the user's end of it
// (the desktop's indicator), or a stream that failed.
class EndedShareRegion final : public RegionImageSource {
public:
    explicit EndedShareRegion(int code)
        : m_code(code)
    {
    }
    QImage captureFrame() override { throw CaptureServiceError(m_code, "Screen stream: the share ended"); }

private:
    int m_code;
};

// Holds the writer's opening back on the output queue until let go (or ten
// seconds, should the test never let it go).
class HeldOpening {
public:
    void hold()
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait_for(lock, std::chrono::seconds(10), [this] { return m_released; });
    }
    void release()
    {
        std::lock_guard lock(m_mutex);
        m_released = true;
        m_changed.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_released = false;
};

// A desktop in memory whose content list waits for the test to open a gate
// (or, should the start wait for it on the main thread, for ten seconds, so
// that such a start fails the test instead of hanging it).
class GatedCaptureService final : public CaptureService {
public:
    explicit GatedCaptureService(QSize display = QSize(320, 240))
    {
        m_desktop.addDisplay({ 1, QRectF(QPointF(0, 0), QSizeF(display)), 1, Qt::darkBlue, 0 });
    }

    void open()
    {
        std::lock_guard lock(m_mutex);
        m_open = true;
        m_changed.notify_all();
    }
    std::thread::id askedOn() const
    {
        std::lock_guard lock(m_mutex);
        return m_askedOn;
    }

    ShareableContent shareableContent() override
    {
        std::unique_lock lock(m_mutex);
        m_askedOn = std::this_thread::get_id();
        m_changed.wait_for(lock, std::chrono::seconds(10), [this] { return m_open; });
        lock.unlock();
        return m_desktop.shareableContent();
    }
    std::vector<ScreenDescription> screens() override { return m_desktop.screens(); }
    std::optional<QRectF> displayBounds(std::uint32_t id) override { return m_desktop.displayBounds(id); }
    std::optional<std::vector<WindowServerEntry>> windowServerList() override { return m_desktop.windowServerList(); }
    QImage captureDisplay(std::uint32_t id, QSize size, const std::vector<std::int32_t>& excluded) override
    {
        return m_desktop.captureDisplay(id, size, excluded);
    }
    std::unique_ptr<RegionImageSource> openRegion(std::uint32_t id, const QRectF& rect, QSize size, const std::vector<std::int32_t>& excluded) override
    {
        if (onOpenRegion)
            onOpenRegion();
        if (regionFailure)
            throw *regionFailure;
        if (blankPictures)
            return std::make_unique<BlankRegion>();
        if (endedShare)
            return std::make_unique<EndedShareRegion>(*endedShare);
        if (sharedScreen) {
            auto region = std::make_unique<SharedScreenRegion>(m_desktop.openRegion(id, rect, size, excluded));
            sharedRegion = region.get();
            return region;
        }
        return m_desktop.openRegion(id, rect, size, excluded);
    }
    WindowFilter windowFilter(const WindowCaptureTarget& target) override { return m_desktop.windowFilter(target); }
    QImage captureWindow(const WindowCaptureTarget& target, QSize size) override { return m_desktop.captureWindow(target, size); }
    void expectRegion(QSize pixels) override
    {
        std::lock_guard lock(m_mutex);
        m_expected = pixels;
    }
    void forgetExpectedRegion() override
    {
        std::lock_guard lock(m_mutex);
        m_expected.reset();
    }
    // The region whose frame memory is held ready now.
    std::optional<QSize> expected() const
    {
        std::lock_guard lock(m_mutex);
        return m_expected;
    }
    // The window the desktop's picker chose: the display's corner, at the
    // pixels and the scale set below.
    PickedWindowStream openPickedWindow() override
    {
        PickedWindowStream picked;
        picked.pixelSize = pickedPixels;
        picked.pointPixelScale = pickedScale;
        picked.source = m_desktop.openRegion(1, QRectF(QPointF(0, 0), QSizeF(pickedPixels) / pickedScale), pickedPixels, {});
        return picked;
    }

    // What opening a region throws (a desktop's screen share that failed); none: it opens.
    std::optional<CaptureServiceError> regionFailure;
    // Runs on the start worker as the region opens.
    std::function<void()> onOpenRegion;
    // Regions give no picture.
    bool blankPictures = false;
    // Regions are shares the user ended.
    std::optional<int> endedShare;
    QSize pickedPixels;
    double pickedScale = 1;
    // Regions open as a shared screen's (SharedScreenRegion); the newest one.
    bool sharedScreen = false;
    SharedScreenRegion* sharedRegion = nullptr;

private:
    MemoryCaptureService m_desktop;
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_open = false;
    std::thread::id m_askedOn;
    std::optional<QSize> m_expected;
};

class SilentAudioSource final : public AudioCaptureSource {
public:
    void start(Deliver, Changed) override { }
    void stop() override { }
};

// A steady 1 kHz tone (amplitude 0.5, both channels) from the moment it
// starts, in 10 ms pieces stamped by their sample count, each handed over on
// a thread of its own `lag` after it begins: a sound server whose first
// sound comes late (on a busy machine) lags so. As it stops, the pieces due
// by then are handed over, whenever its thread gets a core (as a reader
// reads what the server kept); what was not due is never heard.
class ToneSource final : public AudioCaptureSource {
public:
    // `started`, when given, goes true as the tone starts.
    explicit ToneSource(std::chrono::milliseconds lag = {}, std::shared_ptr<std::atomic<bool>> started = nullptr)
        : m_lag(lag)
        , m_started(std::move(started))
    {
    }
    ~ToneSource() override { stop(); }
    void start(Deliver deliver, Changed) override
    {
        m_running = true;
        if (m_started)
            *m_started = true;
        m_thread = std::thread([this, deliver = std::move(deliver)] {
            const auto began = std::chrono::steady_clock::now();
            for (std::int64_t piece = 0;; ++piece) {
                const auto due = began + std::chrono::microseconds(piece * 10'000) + m_lag;
                while (m_running && std::chrono::steady_clock::now() < due)
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                if (!m_running && due > m_stoppedAt)
                    return;
                AudioSampleBuffer buffer;
                buffer.presentationTime = hostTime(began) + MediaTime(piece * 480, 48000);
                for (std::int64_t frame = piece * 480; frame < (piece + 1) * 480; ++frame) {
                    const auto sample = static_cast<float>(0.5 * std::sin(2 * M_PI * 1000 * static_cast<double>(frame) / 48000));
                    buffer.samples.insert(buffer.samples.end(), { sample, sample });
                }
                deliver(std::move(buffer));
            }
        });
    }
    void stop() override
    {
        if (m_thread.joinable()) {
            m_stoppedAt = std::chrono::steady_clock::now();
            m_running = false;
            m_thread.join();
        }
    }

private:
    std::chrono::milliseconds m_lag;
    std::shared_ptr<std::atomic<bool>> m_started;
    std::chrono::steady_clock::time_point m_stoppedAt; // written before m_running goes false
    std::atomic<bool> m_running { false };
    std::thread m_thread;
};

class ScreenRecorderStart : public testing::Test {
protected:
    void SetUp() override { makeRecorder(service); }

    void makeRecorder(std::shared_ptr<CaptureService> desktop)
    {
        ScreenRecorder::Environment environment;
        environment.service = std::move(desktop);
        environment.permission = [] { return true; };
        environment.audio = [this](AudioInputKind, const std::optional<std::string>&) -> std::unique_ptr<AudioCaptureSource> {
            if (soundInput)
                return soundInput();
            return std::make_unique<SilentAudioSource>();
        };
        environment.clock = &clock;
        environment.capabilities = [this] { return capabilities; };
        environment.writerOpening = [this] {
            if (heldOpening)
                heldOpening->hold();
        };
        recorder = std::make_unique<ScreenRecorder>(environment);
        recorder->onStateChange = [this](const RecordingState& state) { states.push_back(state.kind); };
    }

    // Starts a recording of the whole display; the answer lands in `answer`.
    void startRecording(RecordingCodec codec = RecordingCodec::h264)
    {
        RecordingOptions options;
        options.codec = codec;
        options.showsCursor = false;
        recorder->start(RecordingTarget::display(1), options, "", folder / "Recordings", std::nullopt, [this](std::exception_ptr error) {
            answer = error;
            answered = true;
            answeredOn = std::this_thread::get_id();
        });
    }

    // Once begin was called: the recording runs a moment and stops; its first capture.
    std::optional<ScreenFramePacer::CaptureStamp> firstCaptureOnceBegun()
    {
        if (!waitFor([&] { return answered; }) || answer) {
            ADD_FAILURE() << (answer ? recordingFailureMessage(answer) : "begin never answered");
            return std::nullopt;
        }
        EXPECT_EQ(recorder->state().kind, RecordingState::Kind::recording);
        runFor(0.3);
        if (stopAndWaitForMovie(*recorder).empty()) {
            ADD_FAILURE() << "no movie";
            return std::nullopt;
        }
        const auto stamps = recorder->lastCounters().captureStamps;
        if (stamps.empty())
            ADD_FAILURE() << "no frame was taken";
        return stamps.empty() ? std::nullopt : std::optional(stamps.front());
    }

    static RecordingOptions withSystemSound()
    {
        RecordingOptions options;
        options.showsCursor = false;
        options.systemAudio = true;
        return options;
    }

    // Prepares a recording of the whole display with system sound into
    // `movies`; `prepared` goes true once its capture is open.
    void prepareWithSound(const std::filesystem::path& movies, bool& prepared)
    {
        recorder->prepare(RecordingTarget::display(1), withSystemSound(), "", movies, std::nullopt, [&prepared](std::exception_ptr error) {
            EXPECT_FALSE(error);
            prepared = true;
        });
    }

    // Prepares a recording of the whole display, no pointer drawn, into
    // `movies`; `prepared` goes true once its capture is open.
    void prepareRecording(const std::filesystem::path& movies, bool& prepared)
    {
        RecordingOptions options;
        options.showsCursor = false;
        recorder->prepare(RecordingTarget::display(1), options, "", movies, std::nullopt, [&prepared](std::exception_ptr error) {
            EXPECT_FALSE(error);
            prepared = true;
        });
    }

    bool noMovieLeft() const
    {
        return !std::filesystem::exists(folder / "Recordings") || std::filesystem::is_empty(folder / "Recordings");
    }

    std::shared_ptr<GatedCaptureService> service = std::make_shared<GatedCaptureService>();
    std::shared_ptr<HeldOpening> heldOpening; // none: the writer opens at once
    std::function<std::unique_ptr<AudioCaptureSource>()> soundInput; // none: silent
    RecordingCapabilities capabilities = RecordingCapabilities::current();
    VirtualClock clock;
    test::TemporaryFolder folder;
    std::unique_ptr<ScreenRecorder> recorder;
    std::vector<RecordingState::Kind> states;
    bool answered = false;
    std::exception_ptr answer;
    std::thread::id answeredOn;
    const std::thread::id mainThread = std::this_thread::get_id();
};

}
using namespace screenRecorderStartTestLocal;

TEST_F(ScreenRecorderStart, OpensOnAWorkerAndAnswersOnTheMainThread)
{
    startRecording();
    EXPECT_FALSE(answered) << "start returned only once the recording had opened";
    EXPECT_EQ(recorder->state().kind, RecordingState::Kind::starting);
    service->open();
    ASSERT_TRUE(waitFor([&] { return answered; }));
    EXPECT_NE(service->askedOn(), mainThread) << "the desktop was read on the main thread";
    EXPECT_EQ(answeredOn, mainThread);
    ASSERT_FALSE(answer) << recordingFailureMessage(answer);
    EXPECT_EQ(states, (std::vector { RecordingState::Kind::starting, RecordingState::Kind::recording }));
    recorder->cancel();
    EXPECT_TRUE(waitFor([this] { return noMovieLeft(); }, 10));
}

TEST_F(ScreenRecorderStart, ACancelWhileItOpensLeavesNothing)
{
    startRecording();
    recorder->cancel();
    EXPECT_EQ(recorder->state().kind, RecordingState::Kind::idle);
    service->open();
    ASSERT_TRUE(waitFor([&] { return answered; }));
    EXPECT_EQ(recordingFailureMessage(answer), "Capture was cancelled.");
    EXPECT_EQ(states, (std::vector { RecordingState::Kind::starting, RecordingState::Kind::idle }));
    EXPECT_EQ(recorder->state().kind, RecordingState::Kind::idle);
    EXPECT_TRUE(waitFor([this] { return noMovieLeft(); }, 10)) << "the movie file it had begun is removed";
}

namespace {

// libx265 as timed on a two-core machine: 1080p at 30 frames a second at 0.42 of real time.
RecordingCapabilities slowSoftwareHEVC()
{
    RecordingCapabilities capabilities = RecordingCapabilities::current();
    capabilities.hevcEncoder = "libx265";
    capabilities.hevcIsHardware = false;
    capabilities.softwareHEVCPixelsPerSecond = 1920.0 * 1080 * 30 * 0.42;
    return capabilities;
}

}

TEST(RecordingHEVCSpeed, OfferedWhereTheEncoderKeepsUp)
{
    struct Case {
        const char* name;
        std::string encoder;
        bool hardware;
        double pixelsPerSecond;
        QSize movie;
        int fps;
        bool keepsUp;
    };
    const double slow = slowSoftwareHEVC().softwareHEVCPixelsPerSecond;
    for (const Case& c : std::vector<Case> {
             { "hardware, 4K at 60", "hevc_vaapi", true, 0, QSize(3840, 2160), 60, true },
             { "slow libx265, 1080p at 30", "libx265", false, slow, QSize(1920, 1080), 30, false },
             { "slow libx265, 720p at 30", "libx265", false, slow, QSize(1280, 720), 30, false },
             { "slow libx265, 640 x 480 at 30", "libx265", false, slow, QSize(640, 480), 30, true },
             { "slow libx265, 640 x 480 at 60", "libx265", false, slow, QSize(640, 480), 60, true },
             { "fast libx265, 1080p at 60", "libx265", false, 200e6, QSize(1920, 1080), 60, true },
             { "no HEVC encoder", "", false, 200e6, QSize(320, 240), 30, false },
         }) {
        SCOPED_TRACE(c.name);
        RecordingCapabilities capabilities;
        capabilities.hevcEncoder = c.encoder;
        capabilities.hevcIsHardware = c.hardware;
        capabilities.softwareHEVCPixelsPerSecond = c.pixelsPerSecond;
        EXPECT_EQ(capabilities.hevcKeepsUp(c.movie, c.fps), c.keepsUp);
    }
}

// A recording the software encoder cannot keep up with is refused at its start
// rather than recorded frozen; a small one on the same machine goes ahead.
TEST_F(ScreenRecorderStart, HEVCIsRefusedWhereTheSoftwareEncoderFallsBehind)
{
    service->open();
    capabilities = slowSoftwareHEVC();
    auto fullHD = std::make_shared<GatedCaptureService>(QSize(1920, 1080));
    fullHD->open();
    makeRecorder(fullHD);
    startRecording(RecordingCodec::hevc);
    ASSERT_TRUE(waitFor([&] { return answered; }));
    EXPECT_EQ(recordingFailureMessage(answer), "The selected recording codec is unavailable.");
    EXPECT_EQ(recorder->state().message, "The selected recording codec is unavailable.");
    EXPECT_TRUE(noMovieLeft());

    if (RecordingCapabilities::current().hevcEncoder != "libx265")
        GTEST_SKIP() << "no libx265 here for the small recording";
    makeRecorder(service);
    answered = false;
    startRecording(RecordingCodec::hevc);
    ASSERT_TRUE(waitFor([&] { return answered; }));
    EXPECT_FALSE(answer) << recordingFailureMessage(answer);
    recorder->cancel();
}

// A screen share the user refused in the desktop's own dialog ends the start
// with the permission error, as a refused capture prompt does, whether the
// refusal is the service's error itself or the one under it; any other failure
// of the share keeps its own message.
TEST_F(ScreenRecorderStart, AShareRefusedAtTheDesktopsPromptFailsWithThePermissionError)
{
    struct Case {
        CaptureServiceError failure;
        std::string message;
    };
    const std::string refused = CaptureError::permissionDenied().errorDescription();
    const std::vector<Case> cases {
        { CaptureServiceError(CaptureServiceError::userDeclined, "The screen share was refused."), refused },
        { CaptureServiceError(CaptureServiceError::failed, "wrapped", CaptureServiceError::userDeclined), refused },
        { CaptureServiceError(CaptureServiceError::failed, "The desktop could not share the screen (Start)."),
            "The desktop could not share the screen (Start)." },
    };
    service->open();
    for (const Case& c : cases) {
        service->regionFailure = c.failure;
        makeRecorder(service);
        states.clear();
        answered = false;
        startRecording();
        ASSERT_TRUE(waitFor([&] { return answered; }));
        EXPECT_EQ(recordingFailureMessage(answer), c.message);
        EXPECT_EQ(recorder->state().kind, RecordingState::Kind::failed);
        EXPECT_EQ(recorder->state().message, c.message);
        EXPECT_TRUE(noMovieLeft());
    }
}

// A window the desktop's own picker chooses is opened as the recording starts,
// and the size of its stream's first frame, not the display's, makes the
// movie: its pixels at native resolution, its points otherwise, even either
// way (the encoder's 4:2:0 pictures).
TEST_F(ScreenRecorderStart, APickedWindowsFirstFrameSizesTheMovie)
{
    SKIP_OR_FAIL_WITHOUT_PEER(haveFFmpegTools(), "ffmpeg and ffprobe");
    struct Case {
        QSize pixels;
        double scale;
        RecordingResolution resolution;
        QSize movie;
    };
    const std::vector<Case> cases {
        { QSize(302, 150), 1, RecordingResolution::native, QSize(302, 150) },
        { QSize(301, 151), 1, RecordingResolution::native, QSize(300, 150) },
        { QSize(400, 200), 2, RecordingResolution::native, QSize(400, 200) },
        { QSize(400, 200), 2, RecordingResolution::standard, QSize(200, 100) },
    };
    service->open();
    for (const Case& c : cases) {
        const std::string name = std::to_string(c.pixels.width()) + "x" + std::to_string(c.pixels.height()) + " at "
            + std::to_string(c.scale) + ", " + rawValue(c.resolution);
        service->pickedPixels = c.pixels;
        service->pickedScale = c.scale;
        makeRecorder(service);
        answered = false;
        RecordingOptions options;
        options.resolution = c.resolution;
        options.showsCursor = false;
        recorder->start(RecordingTarget::desktopPickedWindow(), options, "", folder / name, std::nullopt, [this](std::exception_ptr error) {
            answer = error;
            answered = true;
        });
        ASSERT_TRUE(waitFor([&] { return answered; }, 60)) << name;
        ASSERT_FALSE(answer) << name << ": " << recordingFailureMessage(answer);
        runFor(0.3);
        const auto file = stopAndWaitForMovie(*recorder);
        ASSERT_FALSE(file.empty()) << name;
        const auto movie = probeMovie(file);
        const ProbedStream* video = movie.stream("video");
        ASSERT_NE(video, nullptr) << name;
        EXPECT_EQ(QSize(video->width, video->height), c.movie) << name;
    }
}

// Every recording weighs the cores as it starts, the process's later ones as
// its first: beside another program that keeps the recorder's only core busy,
// recordings opened one after another (each quicker than the first, the
// desktop and encoders known) all start on the busy start's encoding.
TEST_F(ScreenRecorderStart, EveryRecordingStartsOnTheBusyStartsEncodingBesideABusyCore)
{
    const int core = test::firstAllowedCore();
    ASSERT_GE(core, 0);
    const test::BusyCore spinner(core);
    ASSERT_TRUE(spinner.running());
    // The recorder's threads start on the one core: its start worker is made
    // with it, and the threads of each recording are made on that worker.
    const test::PinnedToCore pinned(core);
    ASSERT_TRUE(pinned.pinned());
    service->open();
    makeRecorder(service);
    for (int recording = 1; recording <= 3; ++recording) {
        SCOPED_TRACE("recording " + std::to_string(recording));
        answered = false;
        startRecording();
        ASSERT_TRUE(waitFor([&] { return answered; }, 60));
        ASSERT_FALSE(answer) << recordingFailureMessage(answer);
        runFor(0.2);
        ASSERT_FALSE(stopAndWaitForMovie(*recorder).empty());
        const ScreenRecorder::Counters counters = recorder->lastCounters();
        ASSERT_TRUE(counters.freeCoresAtStart.has_value()) << "the cores were not weighed as it started";
        EXPECT_LT(*counters.freeCoresAtStart, 0.5);
        EXPECT_EQ(counters.startingPreset, RecordingWriter::busyStartPreset);
    }
}

// The encoder is warmed up before the first frame whether the first frame
// follows at once (no countdown: prepare and begin together) or after a
// wait (the countdown): a cold encoder's first pictures fall behind the
// capture and lose the movie's first slots, also on a quiet machine.
TEST_F(ScreenRecorderStart, TheEncoderIsWarmedBeforeTheFirstFrameWithOrWithoutACountdown)
{
    service->open();
    for (const bool countdown : { false, true }) {
        SCOPED_TRACE(countdown ? "after a countdown's wait" : "no countdown");
        answered = false;
        RecordingOptions options;
        options.showsCursor = false;
        const auto answerBegin = [this](std::exception_ptr error) {
            answer = error;
            answered = true;
        };
        if (countdown) {
            bool prepared = false;
            recorder->prepare(RecordingTarget::display(1), options, "", folder / "Recordings", std::nullopt, [&](std::exception_ptr) { prepared = true; });
            ASSERT_TRUE(waitFor([&] { return prepared; }));
            runFor(0.3);
            recorder->begin(answerBegin);
        } else {
            recorder->start(RecordingTarget::display(1), options, "", folder / "Recordings", std::nullopt, answerBegin);
        }
        ASSERT_TRUE(firstCaptureOnceBegun());
        const ScreenRecorder::Counters counters = recorder->lastCounters();
        ASSERT_EQ(counters.videoEncoder, "libx264");
        EXPECT_GT(counters.encoderWarmUpPictures, 0) << "the first frame met a cold encoder";
    }
}

// While the user chooses what to record, the largest screen's frame memory is
// made ready (a capture that faulted in fresh memory as the recording began
// passed over slots), and given back however the choosing ends: a recording
// that opens, the user backing out, or a user who never comes back.
TEST_F(ScreenRecorderStart, TheScreensFrameMemoryIsReadyWhileTheUserChoosesAndGoesUnused)
{
    QSize largest;
    for (const QScreen* screen : QGuiApplication::screens()) {
        const QSize pixels = screen->geometry().size() * screen->devicePixelRatio();
        if (static_cast<long>(pixels.width()) * pixels.height() > static_cast<long>(largest.width()) * largest.height())
            largest = pixels;
    }
    ASSERT_FALSE(largest.isEmpty());
    service->open();
    const struct {
        const char* end;
        std::function<void()> choosingEnds;
    } cases[] = {
        { "the user backed out", [&] { recorder->recordingNotExpected(); } },
        { "the user went away", [&] { clock.advance(ScreenRecorder::expectedRegionLife); } },
        { "a recording of another size opened",
            [&] {
                bool prepared = false;
                prepareRecording(folder / "Recordings", prepared);
                EXPECT_TRUE(waitFor([&] { return prepared; }));
                recorder->cancel();
            } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.end);
        recorder->expectRecording(RecordingOptions {});
        EXPECT_EQ(service->expected(), std::optional(largest));
        c.choosingEnds();
        EXPECT_TRUE(waitFor([&] { return !service->expected(); }, 10)) << "the memory made ready stayed";
    }
}

// The capture opens before the encoder, so that what it prepares for its
// frames (buffers touched beside the stream) is ready as the first frames are
// taken: when the desktop opens the region, the movie file is not begun yet.
TEST_F(ScreenRecorderStart, TheCaptureOpensBeforeTheEncoder)
{
    const std::filesystem::path movies = folder / "Recordings";
    std::optional<bool> movieBegunAtOpen;
    service->onOpenRegion = [&] { movieBegunAtOpen = std::filesystem::exists(movies) && !std::filesystem::is_empty(movies); };
    service->open();
    startRecording();
    ASSERT_TRUE(waitFor([&] { return answered; }, 60));
    ASSERT_FALSE(answer) << recordingFailureMessage(answer);
    recorder->cancel();
    ASSERT_TRUE(movieBegunAtOpen.has_value());
    EXPECT_FALSE(*movieBegunAtOpen) << "the encoder had begun the movie before the capture opened";
}

// A recording opens around the countdown: prepare answers once the desktop
// has shared the target, with no frame taken and the recording still
// starting; the encoder and the file open behind that answer; the first frame
// is taken at begin. A cancel in between leaves no movie, and a failure of
// what opens after the share is told at once and answers the begin.
TEST_F(ScreenRecorderStart, PrepareTakesNoFrameAndTheFirstFrameIsTakenAtBegin)
{
    service->open();
    const auto prepare = [&](const std::filesystem::path& movies, bool& prepared, std::exception_ptr& error) {
        RecordingOptions options;
        options.showsCursor = false;
        recorder->prepare(RecordingTarget::display(1), options, "", movies, std::nullopt, [&](std::exception_ptr e) {
            error = e;
            prepared = true;
        });
    };
    const auto begin = [&] {
        answered = false;
        recorder->begin([this](std::exception_ptr error) {
            answer = error;
            answered = true;
        });
    };
    const std::filesystem::path movies = folder / "Recordings";
    {
        SCOPED_TRACE("begun after a wait");
        bool prepared = false;
        std::exception_ptr error;
        prepare(movies, prepared, error);
        ASSERT_TRUE(waitFor([&] { return prepared; }));
        ASSERT_FALSE(error) << recordingFailureMessage(error);
        EXPECT_EQ(recorder->state().kind, RecordingState::Kind::starting);
        // The countdown's wait, with the file opening behind it.
        ASSERT_TRUE(waitFor([&] { return !noMovieLeft(); }, 30)) << "the movie file did not open during the wait";
        runFor(0.3);
        const auto begun = std::chrono::steady_clock::now();
        begin();
        const auto first = firstCaptureOnceBegun();
        ASSERT_TRUE(first);
        EXPECT_GE(first->began, begun) << "a frame was taken before begin";
        EXPECT_EQ(first->slot, 0);
    }
    {
        SCOPED_TRACE("cancelled between the two");
        states.clear();
        bool prepared = false;
        std::exception_ptr error;
        prepare(folder / "Cancelled", prepared, error);
        ASSERT_TRUE(waitFor([&] { return prepared; }));
        ASSERT_FALSE(error) << recordingFailureMessage(error);
        ASSERT_TRUE(waitFor([&] { return std::filesystem::exists(folder / "Cancelled") && !std::filesystem::is_empty(folder / "Cancelled"); }, 30));
        recorder->cancel();
        EXPECT_EQ(states, (std::vector { RecordingState::Kind::starting, RecordingState::Kind::idle }));
        EXPECT_TRUE(waitFor([&] { return std::filesystem::is_empty(folder / "Cancelled"); }, 10)) << "the movie file it had begun is removed";
    }
    {
        SCOPED_TRACE("the file's folder refused after the share");
        states.clear();
        std::ofstream(folder / "a file") << "not a folder";
        bool prepared = false;
        std::exception_ptr error;
        prepare(folder / "a file" / "Recordings", prepared, error);
        ASSERT_TRUE(waitFor([&] { return prepared; }));
        ASSERT_FALSE(error) << "the share itself had answered";
        ASSERT_TRUE(waitFor([&] { return recorder->state().kind == RecordingState::Kind::failed; }));
        begin();
        ASSERT_TRUE(answered);
        ASSERT_TRUE(answer);
        EXPECT_EQ(recordingFailureMessage(answer), recorder->state().message);
        EXPECT_EQ(states, (std::vector { RecordingState::Kind::starting, RecordingState::Kind::failed }));
    }
}

// The folder for recordings refused (a file stands where it goes): each
// start is refused in the app's words, and a caller that starts anew as it
// hears the refusal (the flow does, when the user asks again while the alert
// is up) is refused the same way, not told the recorder is busy.
TEST_F(ScreenRecorderStart, EveryStartIntoARefusedFolderIsRefusedTheSameWay)
{
    service->open();
    std::ofstream(folder / "a file") << "in the way";
    const auto refused = folder / "a file" / "Recordings";
    std::vector<std::string> heard;
    std::function<void()> startOnce = [&] {
        RecordingOptions options;
        options.showsCursor = false;
        recorder->start(RecordingTarget::display(1), options, "", refused, std::nullopt, [&](std::exception_ptr error) {
            heard.push_back(error ? recordingFailureMessage(error) : "started");
            if (heard.size() < 3)
                startOnce();
        });
    };
    startOnce();
    ASSERT_TRUE(waitFor([&] { return heard.size() == 3 && recorder->state().kind == RecordingState::Kind::failed; }, 30));
    for (const std::string& said : heard)
        EXPECT_EQ(said, "The recording couldn’t start because a file stands where Kivo Vesk keeps recordings in progress.");
    EXPECT_EQ(recorder->state().message, heard.back());
    EXPECT_FALSE(std::filesystem::exists(refused));
}

namespace screenRecorderStartTestLocal {

// Where the screen's pictures take in the app's own windows, the first
// frame is taken, and begin answers, only once the pictures after begin (the
// moment the app's countdown was hidden) have settled; a cancel meanwhile
// answers the begin and leaves nothing.
TEST_F(ScreenRecorderStart, OnASharedScreenTheFirstFrameWaitsForThePicturesAfterBeginToSettle)
{
    service->open();
    service->sharedScreen = true;
    for (const bool cancelled : { false, true }) {
        SCOPED_TRACE(cancelled ? "cancelled while it waits" : "settled");
        states.clear();
        const std::filesystem::path movies = folder / (cancelled ? "Cancelled" : "Recordings");
        bool prepared = false;
        prepareRecording(movies, prepared);
        ASSERT_TRUE(waitFor([&] { return prepared; }));
        ASSERT_TRUE(waitFor([&] { return std::filesystem::exists(movies) && !std::filesystem::is_empty(movies); }, 30));
        SharedScreenRegion* region = service->sharedRegion;
        ASSERT_NE(region, nullptr);
        answered = false;
        int answers = 0;
        const auto begun = std::chrono::steady_clock::now();
        recorder->begin([&](std::exception_ptr error) {
            answer = error;
            answered = true;
            ++answers;
        });
        ASSERT_TRUE(waitFor([&] {
            std::lock_guard lock(region->mutex);
            return region->waitedFrom.has_value();
        }));
        EXPECT_GE(*region->waitedFrom, begun) << "the pictures are waited for from begin on";
        runFor(0.2);
        EXPECT_FALSE(answered) << "begin answered before the pictures settled";
        EXPECT_EQ(recorder->state().kind, RecordingState::Kind::starting);
        if (cancelled) {
            recorder->cancel();
            region->settle();
            runFor(0.2);
            EXPECT_EQ(answers, 1);
            ASSERT_TRUE(answer);
            EXPECT_EQ(recordingFailureMessage(answer), "Capture was cancelled.");
            EXPECT_EQ(states, (std::vector { RecordingState::Kind::starting, RecordingState::Kind::idle }));
            EXPECT_TRUE(waitFor([&] { return std::filesystem::is_empty(movies); }, 10)) << "the movie file it had begun is removed";
            continue;
        }
        const auto settled = std::chrono::steady_clock::now();
        region->settle();
        const auto first = firstCaptureOnceBegun();
        ASSERT_TRUE(first);
        EXPECT_GE(first->began, settled) << "a frame was taken before the pictures settled";
        EXPECT_EQ(answers, 1);
    }
}

}

// A short recording keeps what its capture took, however late the capture
// and the writer are: the stop comes at once after begin, before the capture
// thread took its first picture (a busy machine gave it no core for over a
// second), with the writer open or still opening (held back here). The movie
// holds the first slot's picture and lasts from begin to the stop. Where the
// capture gave no picture at all, the stop answers that nothing was recorded
// and no file stays.
TEST_F(ScreenRecorderStart, AStopBeforeTheFirstPictureKeepsWhatTheCaptureTook)
{
    if (!haveFFmpegTools()) {
        if (inCI())
            FAIL() << "ffmpeg and ffprobe read the movie";
        GTEST_SKIP() << "no ffmpeg";
    }
    service->open();
    struct StopCase {
        const char* name;
        bool writerHeld;
        bool blankPictures;
    };
    for (const StopCase& stopCase : { StopCase { "the writer open", false, false }, StopCase { "the writer still opening", true, false },
             StopCase { "no picture to take", false, true } }) {
        SCOPED_TRACE(stopCase.name);
        const std::filesystem::path movies = folder / stopCase.name;
        service->blankPictures = stopCase.blankPictures;
        heldOpening = stopCase.writerHeld ? std::make_shared<HeldOpening>() : nullptr;
        RecordingOptions options;
        options.showsCursor = false;
        bool prepared = false;
        recorder->prepare(RecordingTarget::display(1), options, "", movies, std::nullopt, [&](std::exception_ptr error) {
            EXPECT_FALSE(error);
            prepared = true;
        });
        ASSERT_TRUE(waitFor([&] { return prepared; }));
        if (!stopCase.writerHeld) {
            // The writer open and warmed up: begin answers at once.
            ASSERT_TRUE(waitFor([&] { return std::filesystem::exists(movies) && !std::filesystem::is_empty(movies); }, 30));
            runFor(0.3);
        }
        std::optional<ScreenRecording::StopResult> stopped;
        const auto stop = [&] { recorder->stop([&](ScreenRecording::StopResult result) { stopped = result; }); };
        answered = false;
        const auto begun = std::chrono::steady_clock::now();
        recorder->begin([&](std::exception_ptr error) {
            answered = true;
            EXPECT_FALSE(error);
            if (!stopCase.writerHeld)
                stop(); // at once, in the answer
        });
        if (stopCase.writerHeld) {
            EXPECT_FALSE(answered) << "begin waits for the writer's opening";
            stop();
            heldOpening->release();
            ASSERT_TRUE(waitFor([&] { return stopped.has_value(); }, 60));
            EXPECT_TRUE(answered);
        } else {
            ASSERT_TRUE(waitFor([&] { return stopped.has_value(); }, 60));
        }
        const double stoppedAfter = std::chrono::duration<double>(std::chrono::steady_clock::now() - begun).count();
        if (stopCase.blankPictures) {
            const auto* error = std::get_if<std::exception_ptr>(&*stopped);
            ASSERT_TRUE(error);
            EXPECT_EQ(recordingFailureMessage(*error), RecordingError::noVideo().errorDescription());
            EXPECT_TRUE(waitFor([&] { return std::filesystem::is_empty(movies); }, 10)) << "an empty movie stayed";
            continue;
        }
        const auto* movie = std::get_if<std::filesystem::path>(&*stopped);
        ASSERT_TRUE(movie) << recordingFailureMessage(std::get<std::exception_ptr>(*stopped));
        const ProbedMovie probed = probeMovie(*movie);
        ASSERT_TRUE(probed.readable);
        ASSERT_TRUE(probed.stream("video"));
        const auto pictures = decodeGreyFrames(*movie, probed.stream("video")->width, probed.stream("video")->height);
        EXPECT_GE(pictures.size(), 1u) << "no picture in the movie";
        // From begin to the stop: a frame at least, and no longer than it took.
        EXPECT_GT(probed.duration, 0.0);
        EXPECT_LE(probed.duration, stoppedAfter + 1.0 / options.fps());
        if (stopCase.writerHeld)
            EXPECT_EQ(recorder->lastCounters().captured, 1) << "the capture went on past the stop";
    }
}

// The user ends the desktop's share before its first picture (GNOME's
// indicator as the countdown ends): nothing was recorded and nothing failed.
// The recorder lets go without a failure, leaves no movie, and records anew.
TEST_F(ScreenRecorderStart, AShareEndedBeforeItsFirstPictureLetsGoWithoutAFailure)
{
    service->open();
    service->endedShare = CaptureServiceError::shareEnded;
    startRecording();
    ASSERT_TRUE(waitFor([&] { return answered; }));
    const auto ended = [&] { return recorder->state().kind == RecordingState::Kind::idle || recorder->state().kind == RecordingState::Kind::failed; };
    ASSERT_TRUE(waitFor(ended, 30)) << "the recorder never let go";
    EXPECT_EQ(std::count(states.begin(), states.end(), RecordingState::Kind::failed), 0)
        << "a failure was told: " << recorder->state().message;
    EXPECT_TRUE(waitFor([&] { return noMovieLeft(); }, 10)) << "a movie was left";

    service->endedShare.reset();
    answered = false;
    startRecording();
    ASSERT_TRUE(waitFor([&] { return answered; }));
    ASSERT_FALSE(answer) << recordingFailureMessage(answer);
    runFor(0.2);
    EXPECT_FALSE(stopAndWaitForMovie(*recorder).empty()) << "the next recording has no movie";

    // A stream that failed before its first picture is a failure the user hears of.
    service->endedShare = CaptureServiceError::failed;
    states.clear();
    answered = false;
    startRecording();
    ASSERT_TRUE(waitFor([&] { return answered; }));
    ASSERT_TRUE(waitFor(ended, 30)) << "the recorder never let go";
    EXPECT_EQ(std::count(states.begin(), states.end(), RecordingState::Kind::failed), 1) << "a failed stream went untold";
}

// The user ends the desktop's share (GNOME's indicator) while the encoder
// still opens, before the first picture: during the countdown, or once it
// ended and begin waits for the encoder. The end is not missed: the recorder
// lets go as soon as the encoder has opened, without a failure, leaves no
// movie, and records anew.
TEST_F(ScreenRecorderStart, AShareEndedWhileTheEncoderOpensLetsGoWithoutAFailure)
{
    service->open();
    service->sharedScreen = true;
    for (const bool endedBeforeBegin : { true, false }) {
        SCOPED_TRACE(endedBeforeBegin ? "ended during the countdown" : "ended once begin waits for the encoder");
        states.clear();
        const std::filesystem::path movies = folder / (endedBeforeBegin ? "Countdown" : "Begun");
        heldOpening = std::make_shared<HeldOpening>();
        bool prepared = false;
        prepareRecording(movies, prepared);
        ASSERT_TRUE(waitFor([&] { return prepared; }));
        SharedScreenRegion* region = service->sharedRegion;
        ASSERT_NE(region, nullptr);
        answered = false;
        answer = nullptr;
        const auto begin = [&] {
            recorder->begin([&](std::exception_ptr error) {
                answer = error;
                answered = true;
            });
        };
        if (!endedBeforeBegin)
            begin();
        region->end();
        runFor(0.1);
        if (endedBeforeBegin)
            begin();
        heldOpening->release();
        const auto letGo = [&] {
            return recorder->state().kind == RecordingState::Kind::idle || recorder->state().kind == RecordingState::Kind::failed;
        };
        ASSERT_TRUE(waitFor(letGo, 30)) << "the recorder never let go of the ended share";
        EXPECT_TRUE(answered) << "begin never answered";
        EXPECT_EQ(std::count(states.begin(), states.end(), RecordingState::Kind::failed), 0)
            << "a failure was told: " << recorder->state().message;
        EXPECT_TRUE(waitFor([&] { return !std::filesystem::exists(movies) || std::filesystem::is_empty(movies); }, 10))
            << "a movie was left";
    }
    heldOpening.reset();
    service->sharedScreen = false;
    answered = false;
    startRecording();
    ASSERT_TRUE(waitFor([&] { return answered; }, 60));
    ASSERT_FALSE(answer) << recordingFailureMessage(answer);
    runFor(0.2);
    EXPECT_FALSE(stopAndWaitForMovie(*recorder).empty()) << "the next recording has no movie";
}

// A recording with sound has a sound track as long as its pictures however
// short it is, also where no sound reached the recorder by the stop (a busy
// machine's sound server, whose first sound came after a short recording
// ended): silence where no sound came.
TEST_F(ScreenRecorderStart, AShortRecordingWithSoundHasASoundTrackAsLongAsItsPictures)
{
    SKIP_OR_FAIL_WITHOUT_PEER(haveFFmpegTools(), "ffmpeg and ffprobe");
    service->open();
    struct SoundCase {
        const char* name;
        std::function<std::unique_ptr<AudioCaptureSource>()> input;
    };
    for (const SoundCase& soundCase : {
             SoundCase { "a tone from the start", [] { return std::make_unique<ToneSource>(); } },
             SoundCase { "the first sound after the stop", [] { return std::make_unique<ToneSource>(std::chrono::milliseconds(1500)); } },
             SoundCase { "no sound at all", [] { return std::make_unique<SilentAudioSource>(); } },
         }) {
        SCOPED_TRACE(soundCase.name);
        soundInput = soundCase.input;
        const RecordingOptions options = withSystemSound();
        bool prepared = false;
        prepareWithSound(folder / soundCase.name, prepared);
        ASSERT_TRUE(waitFor([&] { return prepared; }));
        std::optional<ScreenRecording::StopResult> stopped;
        recorder->begin([&](std::exception_ptr error) {
            EXPECT_FALSE(error);
            recorder->stop([&](ScreenRecording::StopResult result) { stopped = result; });
        });
        ASSERT_TRUE(waitFor([&] { return stopped.has_value(); }, 60));
        const auto* movie = std::get_if<std::filesystem::path>(&*stopped);
        ASSERT_TRUE(movie) << recordingFailureMessage(std::get<std::exception_ptr>(*stopped));
        const ProbedMovie probed = probeMovie(*movie);
        const ProbedStream* video = probed.stream("video");
        const ProbedStream* sound = probed.stream("audio");
        ASSERT_TRUE(video);
        ASSERT_TRUE(sound) << "no sound track";
        EXPECT_GT(video->duration, 0.0);
        EXPECT_NEAR(sound->duration, video->duration, 1.0 / options.fps());
        EXPECT_NEAR(static_cast<double>(decodeSound(*movie).size()) / 48000, video->duration, 1.0 / options.fps());
    }
}

// The sound taken while the encoder opens (held back here eight seconds, as
// on a starved machine) reaches it all at once, among the frames taken
// meanwhile: every sample is kept, the tone whole from the first picture to
// the stop.
TEST_F(ScreenRecorderStart, SoundTakenWhileTheEncoderOpensIsKeptWhole)
{
    SKIP_OR_FAIL_WITHOUT_PEER(haveFFmpegTools(), "ffmpeg and ffprobe");
    service->open();
    const auto toneStarted = std::make_shared<std::atomic<bool>>(false);
    soundInput = [toneStarted] { return std::make_unique<ToneSource>(std::chrono::milliseconds(0), toneStarted); };
    heldOpening = std::make_shared<HeldOpening>();
    const RecordingOptions options = withSystemSound();
    bool prepared = false;
    prepareWithSound(folder / "Recordings", prepared);
    // The tone sounds from the first picture on (the sound opens just after the capture).
    ASSERT_TRUE(waitFor([&] { return prepared && toneStarted->load(); }));
    recorder->begin([&](std::exception_ptr error) {
        answered = true;
        EXPECT_FALSE(error);
    });
    runFor(8);
    EXPECT_FALSE(answered) << "begin waits for the writer's opening";
    heldOpening->release();
    ASSERT_TRUE(waitFor([&] { return answered; }, 30));
    runFor(0.5);
    const auto movie = stopAndWaitForMovie(*recorder);
    ASSERT_FALSE(movie.empty());
    const ProbedMovie probed = probeMovie(movie);
    ASSERT_TRUE(probed.stream("video") && probed.stream("audio"));
    const double length = probed.stream("video")->duration;
    EXPECT_GT(length, 8.0);
    const auto samples = decodeSound(movie);
    EXPECT_NEAR(static_cast<double>(samples.size()) / 48000, length, 1.0 / options.fps());
    // (Its first and last 20 ms are the sound encoder's edges.)
    EXPECT_EQ(brokenToneAt(samples, 0.02, length - 0.04, 1000), -1);
}
