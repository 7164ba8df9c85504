#include "KivoVesk/Recording/PulseAudioSource.h"
#include "KivoVesk/Recording/RecordingSoundGap.h"
#include "KivoVesk/Recording/RecordingError.h"
#include "RecordingTestSupport.h"
#include "testsupport/PrivateSoundServer.h"
#include "testsupport/ScopedEnvironment.h"
#include "testsupport/SteadyTone.h"
#include "testsupport/TemporaryFolder.h"
#include "testsupport/X11TestRecorder.h"

#include <gtest/gtest.h>
#include <pulse/simple.h>

#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <future>
#include <mutex>
#include <thread>

using namespace kivo;
using namespace kivo::recordingtest;

namespace recordingAudioCaptureTestLocal {

// Plays a 0.6 s tone into a sink through a stream of our own and answers when
// (seconds after `since`) its first sample reached the sink. The stream holds
// 200 ms, so a busy machine cannot starve it into gaps of its own.
double playTone(const char* sink, double frequency, std::chrono::steady_clock::time_point since)
{
    pa_sample_spec toneFormat { PA_SAMPLE_FLOAT32LE, 48000, 1 };
    pa_buffer_attr attributes { static_cast<uint32_t>(-1), 9600 * 4, static_cast<uint32_t>(-1), static_cast<uint32_t>(-1), static_cast<uint32_t>(-1) };
    int error = 0;
    pa_simple* stream = pa_simple_new(nullptr, "tone", PA_STREAM_PLAYBACK, sink, "tone", &toneFormat, nullptr, &attributes, &error);
    if (!stream)
        return -1;
    std::vector<float> piece(480);
    double began = -1;
    for (int block = 0; block < 60; ++block) {
        for (int i = 0; i < 480; ++i)
            piece[static_cast<std::size_t>(i)] = 0.5f * static_cast<float>(std::sin(2 * M_PI * frequency * (block * 480 + i) / 48000.0));
        if (block == 0) {
            pa_usec_t latency = pa_simple_get_latency(stream, &error);
            began = std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count() + latency / 1e6;
        }
        pa_simple_write(stream, piece.data(), piece.size() * sizeof(float), &error);
    }
    pa_simple_drain(stream, &error);
    pa_simple_free(stream);
    return began;
}

// The longest stretch of the sound from `from` up to `to` (-1: its end)
// without the tone, in 10 ms steps. (A sound server starved by the load may
// itself skip a few hundredths of a second; a hole of 0.2 s or more is one
// the recorder made.)
double longestQuiet(const std::vector<float>& samples, double from, double to)
{
    const std::size_t end = to < 0 ? samples.size() : std::min(samples.size(), static_cast<std::size_t>(to * 48000));
    double longest = 0, quiet = 0;
    for (auto at = static_cast<std::size_t>(from * 48000); at + 480 <= end; at += 480) {
        double energy = 0;
        for (std::size_t i = at; i < at + 480; ++i)
            energy += samples[i] * samples[i];
        quiet = std::sqrt(energy / 480) < 0.1 ? quiet + 0.01 : 0;
        longest = std::max(longest, quiet);
    }
    return longest;
}

// Judges a movie's sound whose tone was lost at `lost` (s): the tone whole
// from its first sound up to there, and nothing heard from there up to
// `until` (-1: the end).
void expectToneThenSilence(const std::vector<float>& samples, double lost, double until)
{
    const double toneFrom = firstWindow(samples, 0, true);
    ASSERT_GE(toneFrom, 0) << "the tone is not in the movie";
    EXPECT_LT(toneFrom, lost - 1.0) << "the tone came late";
    EXPECT_LT(longestQuiet(samples, toneFrom + 0.05, lost - 0.05), 0.2) << "the tone up to the loss";
    EXPECT_NEAR(toneFrequency(samples, toneFrom + 0.1, toneFrom + 0.4), 1000, 30);
    const std::size_t end = until < 0 ? samples.size() : std::min(samples.size(), static_cast<std::size_t>((until - 0.1) * 48000));
    double loudest = 0;
    for (auto i = static_cast<std::size_t>((lost + 0.1) * 48000); i < end; ++i)
        loudest = std::max(loudest, static_cast<double>(std::abs(samples[i])));
    EXPECT_LT(loudest, 0.01) << "sound while the server gave none";
}

// Keeps every core of the machine busy on threads of this process until it
// goes (at most a minute): a load as high as the number of cores.
class BusyCores {
public:
    BusyCores()
    {
        const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(1);
        for (unsigned i = 0; i < std::max(1u, std::thread::hardware_concurrency()); ++i)
            m_threads.emplace_back([this, until] {
                while (m_running && std::chrono::steady_clock::now() < until) { }
            });
    }
    ~BusyCores()
    {
        m_running = false;
        for (auto& thread : m_threads)
            thread.join();
    }

private:
    std::atomic<bool> m_running { true };
    std::vector<std::thread> m_threads;
};

// The sound server's input, whose reader once gets no time for 0.6 s after its
// first second of sound, as on a machine whose other work takes the reader's
// core: its delivery, on the reader's own thread, holds the reads back while
// the server keeps the sound. (The wait is the fault made, not a way to wait for something.)
class StarvedReaderSource final : public AudioCaptureSource {
public:
    explicit StarvedReaderSource(std::unique_ptr<AudioCaptureSource> inner)
        : m_inner(std::move(inner))
    {
    }
    void start(Deliver deliver, Changed changed) override
    {
        m_inner->start([deliver = std::move(deliver), pieces = 0](AudioSampleBuffer buffer) mutable {
            if (++pieces == 100)
                std::this_thread::sleep_for(std::chrono::milliseconds(600));
            deliver(std::move(buffer));
        }, std::move(changed));
    }
    void stop() override { m_inner->stop(); }

private:
    std::unique_ptr<AudioCaptureSource> m_inner;
};


// An area of 320 x 240 at the bottom of the first screen.
RecordingTarget bottomArea(test::X11TestRecorder& desk)
{
    auto screens = desk.service->screens();
    EXPECT_FALSE(screens.empty());
    const QRectF frame = screens.empty() ? QRectF() : screens.front().appKitFrame;
    return RecordingTarget::area(screens.empty() ? 0 : *screens.front().displayID, QRectF(frame.x(), frame.bottom() - 240, 320, 240));
}

// The movie files in a recordings folder.
std::vector<std::filesystem::path> recordedMovies(const std::filesystem::path& folder)
{
    std::vector<std::filesystem::path> movies;
    std::error_code error;
    for (std::filesystem::directory_iterator entry(folder, error), end; !error && entry != end; entry.increment(error))
        if (entry->path().extension() == ".mp4")
            movies.push_back(entry->path());
    return movies;
}

// A socket that takes connections and never answers them: the desktop's
// socket of a sound server restarted by it, while the new server is slow to
// start (it answers once up, or when it fails to start, tens of seconds on).
class UnansweredSocket {
public:
    explicit UnansweredSocket(const std::filesystem::path& path)
    {
        std::filesystem::remove(path);
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
        m_socket = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        m_listening = m_socket >= 0 && ::bind(m_socket, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 && ::listen(m_socket, 8) == 0;
    }
    ~UnansweredSocket()
    {
        if (m_socket >= 0)
            ::close(m_socket);
    }
    bool listening() const { return m_listening; }
    // True once a client waits on it, within `seconds`.
    bool calledWithin(double seconds) const
    {
        pollfd waiting { m_socket, POLLIN, 0 };
        return ::poll(&waiting, 1, static_cast<int>(seconds * 1000)) == 1;
    }

private:
    int m_socket = -1;
    bool m_listening = false;
};

// Stops a sound server's processes (as a hung server stands) until it goes,
// or `seconds` on at most: a recording that waits for the server then still
// ends, and the test with it.
class StalledServer {
public:
    StalledServer(const test::PrivateSoundServer& server, double seconds)
        : m_server(server)
    {
        m_server.setStalled(true);
        m_thread = std::thread([this, seconds] {
            std::unique_lock held(m_lock);
            m_wake.wait_for(held, std::chrono::duration<double>(seconds), [this] { return m_ending; });
            m_server.setStalled(false);
        });
    }
    ~StalledServer()
    {
        {
            std::lock_guard held(m_lock);
            m_ending = true;
        }
        m_wake.notify_all();
        m_thread.join();
    }

private:
    const test::PrivateSoundServer& m_server;
    std::mutex m_lock;
    std::condition_variable m_wake;
    bool m_ending = false;
    std::thread m_thread;
};

// A private sound server whose default output "spk" is the system audio.
class RecordingSoundServer : public testing::Test {
protected:
    void SetUp() override
    {
        const bool tools = std::system("command -v pulseaudio >/dev/null && command -v paplay >/dev/null && command -v pactl >/dev/null") == 0;
        if (!std::getenv("DISPLAY") || !haveFFmpegTools() || !tools) {
            if (inCI())
                FAIL() << "needs the test display, pulseaudio, paplay, ffmpeg";
            GTEST_SKIP() << "no display or no sound server tools";
        }
        server.emplace(folder / "runtime");
        ASSERT_TRUE(server->ready());
    }

    // Starts recording an area of 320 x 240 at the bottom of the first screen and waits until it runs.
    void startRecording(test::X11TestRecorder& desk, const RecordingOptions& options)
    {
        std::exception_ptr startError;
        bool answered = false;
        desk.recorder->start(bottomArea(desk), options, "", folder / "Recordings", std::nullopt, [&](std::exception_ptr e) {
                startError = e;
                answered = true;
            });
        ASSERT_TRUE(waitFor([&] { return answered; }, 60));
        ASSERT_FALSE(startError) << recordingFailureMessage(startError);
    }

    // The same with the system sound alone, the default output "spk".
    void startRecordingSystemSound(test::X11TestRecorder& desk)
    {
        ASSERT_TRUE(test::PrivateSoundServer::pactl({ "set-default-sink", "spk" }));
        RecordingOptions options;
        options.systemAudio = true;
        startRecording(desk, options);
    }

    test::TemporaryFolder folder;
    std::optional<test::PrivateSoundServer> server;
};

}
using namespace recordingAudioCaptureTestLocal;

TEST_F(RecordingSoundServer, RecordsSystemAudioAndMicrophoneOnTheTimeline)
{
    // "spk" is the default output, whose monitor is the system audio; the
    // monitor of "mic" stands in for a microphone.
    ASSERT_TRUE(test::PrivateSoundServer::pactl({ "load-module", "module-null-sink", "sink_name=mic" }));
    ASSERT_TRUE(test::PrivateSoundServer::pactl({ "set-default-sink", "spk" }));

    CounterWindow window(std::chrono::milliseconds(100));
    test::X11TestRecorder desk;
    ScreenRecorder& recorder = *desk.recorder;
    RecordingOptions options;
    options.systemAudio = true;
    options.microphone = true;
    options.microphoneDeviceID = "mic.monitor";
    startRecording(desk, options);
    if (HasFatalFailure())
        return;
    const auto started = std::chrono::steady_clock::now();
    runFor(0.5);
    auto sinceStart = [&] { return std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count(); };
    double highAt = -1, lowAt = -1, highCall = 0, highDone = 0, lowCall = 0, lowDone = 0;
    std::thread player([&] {
        highCall = sinceStart();
        highAt = playTone("spk", 1000, started);
        highDone = sinceStart();
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        lowCall = sinceStart();
        lowAt = playTone("mic", 440, started);
        lowDone = sinceStart();
    });
    while (lowAt < 0 && player.joinable()) {
        runFor(0.1);
        if (lowAt >= 0)
            break;
    }
    player.join();
    runFor(0.4);
    ASSERT_GT(highAt, 0);
    std::optional<ScreenRecording::StopResult> result;
    recorder.stop([&](ScreenRecording::StopResult r) { result = r; });
    ASSERT_TRUE(waitFor([&] { return result.has_value(); }, 30));
    ASSERT_TRUE(std::holds_alternative<std::filesystem::path>(*result));
    const auto file = std::get<std::filesystem::path>(*result);

    auto movie = probeMovie(file);
    const ProbedStream* sound = movie.stream("audio");
    ASSERT_NE(sound, nullptr);
    EXPECT_EQ(sound->codecName, "aac");
    EXPECT_EQ(sound->sampleRate, 48000);
    EXPECT_EQ(sound->channels, 2);
    auto samples = decodeSound(file);
    // Each tone lies on the movie's timeline within the time in which it was played.
    const double high = firstWindow(samples, 0, true);
    ASSERT_GT(high, 0) << "the system tone is in the movie";
    EXPECT_GE(high, highCall - 0.1);
    EXPECT_LE(high, highDone);
    EXPECT_NEAR(toneFrequency(samples, high + 0.1, high + 0.4), 1000, 30);
    // Both tones whole, also where the microphone's starts: 0.6 s of steady tone,
    // every 20 ms of it loud, no piece of it cut out or moved apart by silence.
    const double low = firstWindow(samples, high + 0.75, true);
    ASSERT_GT(low, 0) << "the microphone tone is in the movie";
    EXPECT_GE(low, lowCall - 0.1);
    EXPECT_LE(low, lowDone);
    // (The first loud 50 ms window holds a millisecond of tone: the onset is at its end.)
    EXPECT_EQ(brokenToneAt(samples, low + 0.06, 0.5, 440), -1);
    EXPECT_EQ(brokenToneAt(samples, high + 0.06, 0.5, 1000), -1);
}

// A busy machine: every core taken by other work, the sound reader starved for
// 0.6 s, a pause in the middle. The movie, its pictures and its sound each last
// as long as the recording within two frames, and the tone played all along is
// whole: no silent hole where the reader starved, nothing pushed past the end.
TEST_F(RecordingSoundServer, AStarvedReaderOnABusyMachineLeavesNoHoleAndTheMovieLastsAsRecorded)
{
    ASSERT_TRUE(test::PrivateSoundServer::pactl({ "set-default-sink", "spk" }));
    test::SteadyTone tone("spk");
    test::X11TestRecorder desk([] { return true; }, [](AudioInputKind kind, const std::optional<std::string>& device) -> std::unique_ptr<AudioCaptureSource> {
        return std::make_unique<StarvedReaderSource>(makePulseAudioSource(kind, device));
    });
    ScreenRecorder& recorder = *desk.recorder;
    RecordingOptions options;
    options.systemAudio = true;
    std::optional<BusyCores> busy(std::in_place);
    startRecording(desk, options);
    if (HasFatalFailure())
        return;
    runFor(1.5);
    recorder.pause();
    runFor(0.5);
    recorder.resume();
    runFor(1.5);
    const auto file = stopAndWaitForMovie(recorder);
    busy.reset();
    ASSERT_FALSE(file.empty());
    const double recorded = recorder.lastCounters().recordedSeconds;
    EXPECT_GT(recorded, 2.9);

    const auto movie = probeMovie(file);
    const ProbedStream* video = movie.stream("video");
    const ProbedStream* sound = movie.stream("audio");
    ASSERT_TRUE(video && sound);
    const double twoFrames = 2.0 / 30;
    // MP4 keeps the movie's whole length in milliseconds, rounded up.
    EXPECT_NEAR(movie.duration, recorded, twoFrames + 0.001);
    EXPECT_NEAR(video->duration, recorded, twoFrames);
    EXPECT_NEAR(sound->duration, recorded, twoFrames);
    const auto samples = decodeSound(file);
    EXPECT_NEAR(static_cast<double>(samples.size()) / 48000, recorded, twoFrames);
    // The sound has no silent hole from where it begins (after the first
    // picture: the server's latency, and its late start on a busy machine) to
    // the end. (A sound server starved by the load may itself skip a few
    // hundredths of a second; a hole of 0.2 s or more is one the recorder made.)
    const double toneFrom = firstWindow(samples, 0, true);
    ASSERT_GE(toneFrom, 0);
    EXPECT_LT(longestQuiet(samples, toneFrom + 0.05, -1), 0.2);
}

// The sound server refuses the recording's input while it is not up (one
// starting after login, or started again): the input is asked for again,
// and a server that comes up meanwhile is recorded from; one that never
// comes is said in the app's words for the input, not as sound that could
// not be processed. (The server runs from the start, ready; it "comes up"
// where the recording looks for it as a link to its socket appears there.)
TEST(RecordingSoundInput, AServerThatComesUpLateIsRecordedFromAndOneThatNeverComesIsSaid)
{
    if (!test::PrivateSoundServer::toolsAvailable()) {
        if (inCI())
            FAIL() << "needs pulseaudio, pactl and dbus-run-session";
        GTEST_SKIP() << "no sound server tools";
    }
    test::TemporaryFolder folder;
    const auto late = folder / "late";
    std::filesystem::create_directories(late);
    test::ScopedEnvironment environment;
    environment.set("PULSE_SERVER", "unix:" + (late / "native").string());
    test::PrivateSoundServer server(folder / "runtime");
    ASSERT_TRUE(server.ready());
    environment.set("PULSE_SERVER", "unix:" + (late / "native").string());
    {
        const auto source = makePulseAudioSource(AudioInputKind::systemAudio, std::nullopt);
        try {
            source->start([](AudioSampleBuffer) { }, {});
            ADD_FAILURE() << "opened with no sound server";
        } catch (const RecordingError& error) {
            EXPECT_EQ(error.kind(), RecordingError::Case::systemSoundUnavailable);
        }
    }
    std::atomic<int> pieces { 0 };
    const auto source = makePulseAudioSource(AudioInputKind::systemAudio, std::nullopt);
    std::exception_ptr failure;
    std::thread opening([&] {
        try {
            source->start([&](AudioSampleBuffer) { ++pieces; }, {});
        } catch (...) {
            failure = std::current_exception();
        }
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    std::filesystem::create_symlink(folder / "runtime" / "pulse" / "native", late / "native");
    opening.join();
    ASSERT_FALSE(failure) << recordingFailureMessage(failure);
    EXPECT_TRUE(waitFor([&] { return pieces.load() > 10; }, 20)) << "no sound came";
    source->stop();
}

// The sound server dies mid-recording (killed, as a crash or a restart of the
// desktop's takes it) and comes back a second and a half later: the recording
// runs on, the stretch without sound is known at the recording's times (open
// while the server is away, closed once it gives the input again), and the
// movie's sound is the tone up to the kill, silence while the server was
// away, and the tone again from its return to the end, as long as the pictures.
TEST_F(RecordingSoundServer, AServerKilledMidRecordingLeavesAKnownGapAndTheSoundComesBackWithIt)
{
    test::X11TestRecorder desk;
    ScreenRecorder& recorder = *desk.recorder;
    startRecordingSystemSound(desk);
    if (HasFatalFailure())
        return;
    const auto started = std::chrono::steady_clock::now();
    // The tone plays once the input listens, before the kill as after the
    // return: with only the tone's stream, which holds two seconds, the server
    // renders the output seconds ahead, and an input opened then hears nothing
    // until the next of those renders (up to two seconds on).
    std::optional<test::SteadyTone> tone(std::in_place, "spk");
    runFor(3.0);
    const double killedAt = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    server->kill();
    tone.reset();
    runFor(1.5);
    const std::vector<RecordingSoundGap> whileAway = recorder.soundGaps();
    ASSERT_EQ(whileAway.size(), 1u) << "the loss is known while the server is away";
    EXPECT_EQ(whileAway[0].input, AudioInputKind::systemAudio);
    EXPECT_FALSE(whileAway[0].until.has_value());
    ASSERT_TRUE(server->startAgain());
    // (About the recording's time then: it began at most a little before `started`.)
    const double serverBack = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    ASSERT_TRUE(test::PrivateSoundServer::pactl({ "set-default-sink", "spk" }));
    // The input is asked again twice a second; beside busy programs the new
    // server takes a while to answer: the recording goes on until the sound
    // is back, then two seconds more with the tone.
    EXPECT_TRUE(waitFor([&] {
        const auto now = recorder.soundGaps();
        return now.size() == 1 && now[0].until.has_value();
    }, 20)) << "the sound never came back";
    tone.emplace("spk");
    const double toneAgain = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    runFor(2.0);
    const double stopAt = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    const auto file = stopAndWaitForMovie(recorder);
    tone.reset();
    ASSERT_FALSE(file.empty());
    const double recorded = recorder.lastCounters().recordedSeconds;
    // The movie's clock runs ahead of the test's by the time from its first
    // picture to the start's answer (which waits for the first sound).
    const double lead = recorded - stopAt;

    const std::vector<RecordingSoundGap> gaps = recorder.soundGaps();
    ASSERT_EQ(gaps.size(), 1u);
    ASSERT_TRUE(gaps[0].until.has_value()) << "the sound came back with the server";
    const double lost = gaps[0].from.seconds(), back = gaps[0].until->seconds();
    EXPECT_NEAR(lost, lead + killedAt, 0.5) << "not lost where the server was killed";
    EXPECT_GT(back, lost + 1.4) << "the server was away a second and a half";
    // Asked again twice a second; a server starved beside busy cores takes a
    // while to answer, and a new one, with nobody listening yet, renders its
    // output up to two seconds ahead: its first sound comes after that render.
    EXPECT_LT(back, lead + serverBack + 3.0) << "the sound came back late";

    const auto samples = decodeSound(file);
    EXPECT_NEAR(static_cast<double>(samples.size()) / 48000, recorded, 2.0 / 30);
    expectToneThenSilence(samples, lost, back);
    // The tone is heard again as soon as it plays on the new server.
    const double toneBack = firstWindow(samples, back - 0.05, true);
    ASSERT_GE(toneBack, 0) << "no sound after the server came back";
    EXPECT_LT(toneBack, lead + toneAgain + 0.5) << "the tone came back late";
    EXPECT_LT(longestQuiet(samples, toneBack + 0.05, -1), 0.2) << "the tone from the server's return to the end";
    EXPECT_NEAR(toneFrequency(samples, toneBack + 0.1, toneBack + 0.4), 1000, 30);
}

// The sound server stops answering mid-recording (its processes stopped, as
// a hung server stands): while it stays so, the loss is known as a server
// gone away, and Stop ends the recording at once, where it waited for the
// server with the app frozen; the movie keeps its pictures to the stop and
// its sound, the tone up to the freeze and silence after it.
TEST_F(RecordingSoundServer, AServerThatStopsAnsweringMidRecordingIsToldAsGoneAndStopEndsAtOnce)
{
    test::X11TestRecorder desk;
    ScreenRecorder& recorder = *desk.recorder;
    startRecordingSystemSound(desk);
    if (HasFatalFailure())
        return;
    const auto started = std::chrono::steady_clock::now();
    test::SteadyTone tone("spk");
    runFor(3.0);
    // (The tone's player waits for the server: the server goes on before the tone goes.)
    const double stalledAt = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::optional<StalledServer> stalled(std::in_place, *server, 15);
    runFor(2.0);
    const std::vector<RecordingSoundGap> whileStalled = recorder.soundGaps();
    EXPECT_EQ(whileStalled.size(), 1u) << "the server that stopped answering is not known as gone";
    const auto stopAsked = std::chrono::steady_clock::now();
    const double stopAt = std::chrono::duration<double>(stopAsked - started).count();
    const auto file = stopAndWaitForMovie(recorder);
    const auto took = std::chrono::steady_clock::now() - stopAsked;
    EXPECT_LT(took, std::chrono::seconds(2)) << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms: Stop waited for the server";
    stalled.reset();
    ASSERT_FALSE(file.empty());
    const double recorded = recorder.lastCounters().recordedSeconds;

    const std::vector<RecordingSoundGap> gaps = recorder.soundGaps();
    ASSERT_EQ(gaps.size(), 1u);
    EXPECT_EQ(gaps[0].input, AudioInputKind::systemAudio);
    EXPECT_FALSE(gaps[0].until.has_value());
    // (The movie's clock runs ahead of the test's, as above.)
    EXPECT_NEAR(gaps[0].from.seconds(), recorded - stopAt + stalledAt, 0.5) << "not lost where the server stopped answering";
    const auto movie = probeMovie(file);
    const ProbedStream* video = movie.stream("video");
    ASSERT_TRUE(video && movie.stream("audio"));
    EXPECT_NEAR(video->duration, recorded, 2.0 / 30);
    const auto samples = decodeSound(file);
    EXPECT_NEAR(static_cast<double>(samples.size()) / 48000, recorded, 2.0 / 30);
    expectToneThenSilence(samples, gaps[0].from.seconds(), -1);
}

// How a sound server asked for the recording's input leaves it unanswered:
// nobody at its socket yet (one starting after login refuses it for seconds),
// or stopped with its socket open (hung, or frozen by the user), where the
// input waited for its answer half a minute, beyond its patience.
enum class Unanswered { nobodyThere, stopped };

std::ostream& operator<<(std::ostream& out, Unanswered how)
{
    return out << (how == Unanswered::nobodyThere ? "nobody there" : "stopped");
}

class RecordingSoundInputUnanswered : public testing::TestWithParam<Unanswered> {
protected:
    void SetUp() override
    {
        if (!test::PrivateSoundServer::toolsAvailable()) {
            if (inCI())
                FAIL() << "needs pulseaudio, pactl and dbus-run-session";
            GTEST_SKIP() << "no sound server tools";
        }
        if (GetParam() == Unanswered::stopped) {
            server.emplace(folder / "runtime");
            ASSERT_TRUE(server->ready());
            stalled.emplace(*server, 40);
        } else {
            environment.set("PULSE_SERVER", "unix:" + (folder / "nobody" / "native").string());
        }
    }
    void TearDown() override
    {
        stalled.reset();
        server.reset();
    }

    test::TemporaryFolder folder;
    test::ScopedEnvironment environment;
    std::optional<test::PrivateSoundServer> server;
    std::optional<StalledServer> stalled;
};

// A start of the input gives up once its patience ends, telling the
// input unavailable in the app's words.
TEST_P(RecordingSoundInputUnanswered, TheInputIsSaidUnavailableOnceThePatienceEnds)
{
    const auto source = makePulseAudioSource(AudioInputKind::systemAudio, std::nullopt);
    auto started = std::async(std::launch::async, [&] { source->start([](AudioSampleBuffer) { }, {}); });
    ASSERT_EQ(started.wait_for(PulseAudioSource::openPatience + std::chrono::seconds(3)), std::future_status::ready)
        << "the start waited beyond its patience";
    try {
        started.get();
        ADD_FAILURE() << "opened with no server answering";
    } catch (const RecordingError& error) {
        EXPECT_EQ(error.kind(), RecordingError::Case::systemSoundUnavailable);
    }
}

INSTANTIATE_TEST_SUITE_P(Servers, RecordingSoundInputUnanswered, testing::Values(Unanswered::nobodyThere, Unanswered::stopped),
    [](const testing::TestParamInfo<Unanswered>& info) { return info.param == Unanswered::nobodyThere ? "NobodyThere" : "Stopped"; });

// A cancel while the sound server still refuses the recording's input (it
// is asked for seconds: one starting after login answers late): the movie
// file the recording opened meanwhile goes at once, not once the asking ends.
TEST(RecordingSoundInput, ACancelWhileTheServerIsAskedForRemovesTheMovieAtOnce)
{
    if (!std::getenv("DISPLAY") || !test::PrivateSoundServer::toolsAvailable()) {
        if (inCI())
            FAIL() << "needs the test display and the sound server tools";
        GTEST_SKIP() << "no display or no sound server tools";
    }
    test::TemporaryFolder folder;
    test::ScopedEnvironment environment;
    environment.set("PULSE_SERVER", "unix:" + (folder / "nobody" / "native").string());
    test::X11TestRecorder desk;
    RecordingOptions options;
    options.systemAudio = true;
    bool prepared = false;
    desk.recorder->prepare(bottomArea(desk), options, "", folder / "Recordings", std::nullopt, [&](std::exception_ptr error) {
        EXPECT_FALSE(error) << recordingFailureMessage(error);
        prepared = true;
    });
    ASSERT_TRUE(waitFor([&] { return prepared && !recordedMovies(folder / "Recordings").empty(); }, 30)) << "the movie file was opened";
    const auto cancelled = std::chrono::steady_clock::now();
    desk.recorder->cancel();
    ASSERT_TRUE(waitFor([&] { return recordedMovies(folder / "Recordings").empty(); }, 20)) << "the movie file stays";
    const auto took = std::chrono::steady_clock::now() - cancelled;
    EXPECT_LT(took, PulseAudioSource::openPatience / 2)
        << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms: it waited for the asking to end";
    EXPECT_EQ(desk.recorder->state().kind, RecordingState::Kind::idle);
}

// The sound server goes away mid-recording and its socket is taken again at
// once by one that has yet to answer: the input asks it again and waits for
// its answer, and a Stop meanwhile (the user's, or the app quitting) ends at
// once, where it waited for the answer with the app's window frozen.
TEST(RecordingSoundInput, AStopWhileAServerRestartingOnItsSocketHasYetToAnswerEndsAtOnce)
{
    if (!test::PrivateSoundServer::toolsAvailable()) {
        if (inCI())
            FAIL() << "needs pulseaudio, pactl and dbus-run-session";
        GTEST_SKIP() << "no sound server tools";
    }
    test::TemporaryFolder folder;
    test::PrivateSoundServer server(folder / "runtime");
    ASSERT_TRUE(server.ready());
    std::atomic<int> pieces { 0 }, losses { 0 };
    const auto source = makePulseAudioSource(AudioInputKind::systemAudio, std::nullopt);
    source->start([&](AudioSampleBuffer) { ++pieces; }, [&](const AudioInputChange& change) { losses += change.available ? 0 : 1; });
    ASSERT_TRUE(waitFor([&] { return pieces.load() > 10; }, 20)) << "no sound came";
    server.kill();
    ASSERT_TRUE(waitFor([&] { return losses.load() == 1; }, 20)) << "the loss was not told";
    UnansweredSocket restarting(folder / "runtime" / "pulse" / "native");
    ASSERT_TRUE(restarting.listening());
    ASSERT_TRUE(restarting.calledWithin(20)) << "the input was not asked for again";
    const int piecesBeforeStop = pieces.load();
    auto stopped = std::async(std::launch::async, [&] { source->stop(); });
    EXPECT_EQ(stopped.wait_for(std::chrono::seconds(5)), std::future_status::ready) << "Stop waited for the server's answer";
    EXPECT_EQ(pieces.load(), piecesBeforeStop) << "sound came after the stop";
}
