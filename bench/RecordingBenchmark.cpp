// Records the first display of the session at 1920 x 1080, 60 fps, H.264, while
// a full-screen window animates, then lets ffmpeg's x11grab record the same for
// the same time; prints frames, dropped/duplicated frames and CPU use of each.
// Run under scripts/test-session, pinned: taskset -c 0,1 build/bench/RecordingBenchmark [seconds]

#include "Platform/MainThread.h"
#include "bench/RecordingBenchAnimation.h"
#include "bench/RecordingBenchSupport.h"
#include "testsupport/X11TestRecorder.h"

#include <QCoreApplication>

#include <sys/time.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <thread>

using namespace kivo;
using namespace kivo::recordingbench;

namespace {

double recordedMegabytes(const ScreenRecording::StopResult& result)
{
    const auto* file = std::get_if<std::filesystem::path>(&result);
    return file ? fileMegabytes(*file) : 0;
}

}

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const double seconds = argc > 1 ? std::atof(argv[1]) : 20;
    const auto folder = std::filesystem::temp_directory_path() / ("kivo-recording-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    RecordingBenchAnimation animation;
    std::this_thread::sleep_for(std::chrono::milliseconds(300));

    test::X11TestRecorder desk;
    auto service = desk.service;
    ScreenRecorder& recorder = *desk.recorder;
    RecordingOptions options;
    options.frameRate = RecordingFrameRate::fps60;
    auto screens = service->screens();
    const ScreenDescription* first = nullptr;
    for (const auto& s : screens)
        if (s.displayID && s.appKitFrame.x() == 0)
            first = &s;
    if (!first) {
        std::cerr << "no display\n";
        return 1;
    }
    const double cpuBefore = cpuSeconds(RUSAGE_SELF);
    bool started = false, answered = false;
    recorder.start(RecordingTarget::display(*first->displayID), options, "", folder, std::nullopt, [&](std::exception_ptr e) {
        started = !e;
        answered = true;
    });
    // The recording opens on the recorder's start worker; its answer comes through the main thread.
    while (!answered) {
        MainThread::drainForTesting();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (!started)
        return 1;
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < until) {
        MainThread::drainForTesting();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::optional<ScreenRecording::StopResult> result;
    recorder.stop([&](ScreenRecording::StopResult r) { result = r; });
    while (!result) {
        MainThread::drainForTesting();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    const double ownCpu = cpuSeconds(RUSAGE_SELF) - cpuBefore;
    auto counters = recorder.lastCounters();
    std::printf("kivo:   %.0f s, %ld frames appended of %.0f slots, %ld slots skipped by capture, %ld frames dropped by the encoder queue, "
                "CPU %.0f%%\n",
        seconds, counters.appended, seconds * 60, counters.skippedSlots, counters.droppedByWriter, 100 * ownCpu / seconds);
    std::printf("kivo:   encoder %s, capture %.2f ms a frame on its thread, file %.1f MB\n", counters.videoEncoder.c_str(),
        counters.captureMilliseconds, recordedMegabytes(*result));
    if (counters.frameBuffersMade)
        std::printf("kivo:   %ld frame buffers made for %ld captured frames\n", *counters.frameBuffersMade, counters.captured);

    const std::string display = std::getenv("DISPLAY") ? std::getenv("DISPLAY") : ":0";
    const std::string command = "ffmpeg -hide_banner -nostats -loglevel info -y -f x11grab -framerate 60 -video_size 1920x1080 -i " + display
        + "+0,0 -t " + std::to_string(seconds) + " -c:v libx264 -preset veryfast " + (folder / "ffmpeg.mp4").string()
        + " 2>&1 | grep -E 'dup=|drop=|frame=' | tail -1";
    const double childBefore = cpuSeconds(RUSAGE_CHILDREN);
    std::fflush(stdout);
    std::system(command.c_str());
    const double ffmpegCpu = cpuSeconds(RUSAGE_CHILDREN) - childBefore;
    std::printf("ffmpeg: CPU %.0f%%, file %.1f MB\n", 100 * ffmpegCpu / seconds, fileMegabytes(folder / "ffmpeg.mp4"));
    std::filesystem::remove_all(folder);
    return 0;
}
