// A recording's software encoder runs without helper threads where one
// thread keeps up with ease: on a busy machine every hand-over of a picture
// between the encoder's threads waits for a core. Larger recordings keep the
// encoder's threads, without which a lone thread's share of a busy core runs short.
// The threads are counted from the system's own list of the process's tasks:
// the writer is made on a thread with a name of its own, which the threads it
// starts (its encode queue, the encoder's helpers) inherit.

#include "KivoVesk/Recording/RecordingEncoder.h"
#include "KivoVesk/Recording/RecordingWriter.h"
#include "RecordingTestSupport.h"
#include "testsupport/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <pthread.h>
#include <sched.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

using namespace kivo;
using namespace kivo::recordingtest;

namespace {

// The process's threads whose name is `name`.
int encoderThreadsNamed(const std::string& name)
{
    int count = 0;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm");
        std::string taskName;
        std::getline(comm, taskName);
        count += taskName == name;
    }
    return count;
}

int encoderCoresAvailable()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    return sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 1;
}

struct EncoderThreadsCase {
    int width;
    int height;
    RecordingFrameRate rate;
    bool helpers; // the encoder's own choice: helpers on a machine of two cores or more
};

}

TEST(RecordingEncoderThreads, SmallRecordingsEncodeOnTheirQueueAloneLargeOnesKeepTheEncodersThreads)
{
    const std::vector<EncoderThreadsCase> cases {
        { 320, 240, RecordingFrameRate::fps30, false },
        { 320, 240, RecordingFrameRate::fps60, false },
        { 640, 480, RecordingFrameRate::fps30, false },
        { 640, 480, RecordingFrameRate::fps60, true },
        { 1280, 720, RecordingFrameRate::fps30, true },
        { 1920, 1080, RecordingFrameRate::fps60, true },
    };
    for (const auto& c : cases) {
        RecordingOptions options;
        options.frameRate = c.rate;
        options.systemAudio = false;
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " at " + std::to_string(options.fps()) + " fps");
        test::TemporaryFolder folder;
        std::string encoder;
        int named = 0;
        std::thread probe([&] {
            pthread_setname_np(pthread_self(), "kivo-enc-probe");
            RecordingWriter::Settings settings;
            settings.file = folder / "threads.mp4";
            settings.width = c.width;
            settings.height = c.height;
            settings.options = options;
            RecordingWriter writer(settings);
            encoder = writer.videoEncoder().encoder;
            named = encoderThreadsNamed("kivo-enc-probe");
            writer.cancel();
        });
        probe.join();
        if (encoder != "libx264")
            continue; // a hardware encoder: no software threads to choose
        // This thread and the writer's encode queue; any more are the encoder's helpers.
        const int helpers = named - 2;
        if (c.helpers && encoderCoresAvailable() > 1)
            EXPECT_GT(helpers, 0);
        else
            EXPECT_EQ(helpers, 0);
    }
}

// The faster preset an encoder that fell behind switches to keeps its single thread.
TEST(RecordingEncoderThreads, TheFasterPresetKeepsASingleThread)
{
    SKIP_OR_FAIL_WITHOUT_PEER(haveFFmpegTools(), "ffmpeg and ffprobe");
    test::TemporaryFolder folder;
    int afterOpen = 0, afterStep = 0;
    std::optional<std::string> stepped;
    std::thread probe([&] {
        pthread_setname_np(pthread_self(), "kivo-step-probe");
        RecordingEncoder::Settings settings;
        settings.file = folder / "stepped.mp4";
        settings.width = CounterWindow::width;
        settings.height = CounterWindow::height;
        settings.threads = 1;
        settings.probe.renderNodes = [] { return std::vector<std::string> {}; };
        settings.probe.hasEncoder = [](const std::string& name) { return name == "libx264"; };
        RecordingEncoder encoder(settings);
        afterOpen = encoderThreadsNamed("kivo-step-probe");
        for (int frame = 0; frame < 10; ++frame) {
            if (frame == 5) {
                stepped = encoder.stepDownPreset();
                afterStep = encoderThreadsNamed("kivo-step-probe");
            }
            encoder.encodeVideo(counterPicture(frame), frame);
        }
        encoder.finish(10);
    });
    probe.join();
    EXPECT_EQ(stepped, std::optional<std::string>("superfast"));
    EXPECT_EQ(afterOpen, 1);
    EXPECT_EQ(afterStep, 1);
    const CounterRun run = readCounters(folder / "stepped.mp4");
    EXPECT_EQ(run.unreadable, 0);
    EXPECT_EQ(run.values, (std::vector<int> { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9 }));
}

// On cores other programs kept busy as the recording started, a large
// recording's encoder gets two threads a core where it has few cores: each
// thread shares its core equally with each busy program. The encoder's own
// choice (a thread a core) elsewhere, and a single thread for a small one.
TEST(RecordingEncoderThreads, ABusyStartOnFewCoresGivesTheEncoderTwoThreadsACore)
{
    struct Case {
        int width, height, fps, cores;
        bool busy;
        std::optional<int> threads;
    };
    const std::vector<Case> cases {
        { 1920, 1080, 60, 2, false, std::nullopt },
        { 1920, 1080, 60, 2, true, 4 },
        { 1920, 1080, 60, 1, true, 4 },
        { 1280, 720, 30, 3, true, 4 },
        { 1920, 1080, 60, 4, true, std::nullopt },
        { 3840, 2160, 60, 8, true, std::nullopt },
        { 320, 240, 30, 2, true, 1 },
        { 640, 480, 30, 2, false, 1 },
    };
    for (const Case& c : cases)
        EXPECT_EQ(RecordingEncoder::liveEncoderThreads(c.width, c.height, c.fps, c.cores, c.busy), c.threads)
            << c.width << "x" << c.height << " at " << c.fps << " fps on " << c.cores << (c.busy ? " busy" : " free") << " cores";
}

// The writer decides it from the cores free at the start that it is given
// and the cores its thread may run on: on two of them, a busy start's
// encoder runs more helper threads than a quiet start's.
TEST(RecordingEncoderThreads, TheWriterGivesABusyStartsEncoderMoreThreads)
{
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    ASSERT_EQ(sched_getaffinity(0, sizeof allowed, &allowed), 0);
    cpu_set_t two;
    CPU_ZERO(&two);
    for (int core = 0, taken = 0; core < CPU_SETSIZE && taken < 2; ++core)
        if (CPU_ISSET(core, &allowed)) {
            CPU_SET(core, &two);
            ++taken;
        }
    const auto helpersWith = [&](std::optional<double> freeCores, const char* name) {
        test::TemporaryFolder folder;
        std::string encoder;
        int named = 0;
        std::thread probe([&] {
            pthread_setname_np(pthread_self(), name);
            sched_setaffinity(0, sizeof two, &two);
            RecordingWriter::Settings settings;
            settings.file = folder / "threads.mp4";
            settings.width = 1920;
            settings.height = 1080;
            settings.options.frameRate = RecordingFrameRate::fps60;
            settings.options.systemAudio = false;
            settings.freeCoresAtStart = freeCores;
            RecordingWriter writer(settings);
            encoder = writer.videoEncoder().encoder;
            named = encoderThreadsNamed(name);
            writer.cancel();
        });
        probe.join();
        return std::pair(encoder, named - 2); // less this thread and the encode queue's
    };
    const auto [quietEncoder, quiet] = helpersWith(2.0, "kivo-enc-quiet");
    const auto [busyEncoder, busy] = helpersWith(0.0, "kivo-enc-busy");
    if (quietEncoder != "libx264" || busyEncoder != "libx264")
        GTEST_SKIP() << "a hardware encoder: no software threads to choose";
    EXPECT_GE(busy, RecordingEncoder::busyStartEncoderThreads);
    EXPECT_GT(busy, quiet);
}
