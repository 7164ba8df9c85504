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
