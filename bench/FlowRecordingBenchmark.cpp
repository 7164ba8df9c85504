// The recording flow's costs on the test desktop, in one run:
// 1. The recording panels cost no frames: two recordings of the first display
//    (1920 x 1080, 60 fps, H.264) of the same animation, one with the control
//    bar and the recording border on screen and one without; frames appended
//    and CPU of this process for each.
// 2. The flow's latencies (countdown off, no sound): from the click on Record
//    to the recorder's first fragment in the file, and from the stop (what the
//    stop hot key calls) to the finished, playable movie, after `long` seconds
//    of a whole 1080p display.
// Run: scripts/test-session taskset -c 0,1 build/bench/FlowRecordingBenchmark [seconds] [long seconds]

#include "KivoVesk/Recording/RecordingCapabilities.h"
#include "KivoVesk/Recording/ScreenRecorder.h"
#include "KivoVeskApp/CaptureFlow/CaptureOverlayController.h"
#include "KivoVeskApp/CaptureFlow/ScrollingCaptureHud.h"
#include "KivoVeskApp/Editor/VeskBarButton.h"
#include "KivoVeskApp/Recording/VeskRecordingControlBar.h"
#include "KivoVeskApp/Recording/VeskRecordingControlModel.h"
#include "KivoVeskApp/Recording/VeskRecordingOverlay.h"
#include "KivoVeskApp/Recording/VeskRecordingPanels.h"
#include "KivoVeskApp/Recording/VeskRecordingPreferences.h"
#include "KivoVeskApp/Recording/VeskRecordingSetup.h"
#include "Platform/Defaults.h"
#include "Platform/MainThread.h"
#include "PlissaCore/PlissaChrome.h"
#include "bench/RecordingBenchAnimation.h"
#include "bench/RecordingBenchSupport.h"
#include "testsupport/X11TestRecorder.h"

#include <QtCore/QProcess>
#include <QtWidgets/QApplication>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <thread>

using namespace kivo;
using namespace kivo::recordingbench;

namespace {

void flowBenchSpin(double seconds)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < until) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        MainThread::drainForTesting();
    }
}

template <class Condition>
bool flowBenchWait(Condition condition, double seconds = 30)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > until)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        MainThread::drainForTesting();
        // Asleep between looks: on two pinned cores a spinning driver takes
        // the recorder's time and lengthens what it measures.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Whether an MP4 under `folder` holds a movie fragment yet (a 'moof' box).
bool flowBenchHasFragment(const std::filesystem::path& folder)
{
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        std::ifstream in(entry.path(), std::ios::binary);
        unsigned char header[8];
        while (in.read(reinterpret_cast<char*>(header), 8)) {
            const std::uint32_t size = (std::uint32_t(header[0]) << 24) | (header[1] << 16) | (header[2] << 8) | header[3];
            if (std::string(reinterpret_cast<char*>(header) + 4, 4) == "moof")
                return true;
            if (size < 8)
                break;
            in.seekg(std::streamoff(size) - 8, std::ios::cur);
        }
    }
    return false;
}

struct FlowBenchRun {
    long appended = 0;
    long skipped = 0;
    double cpuPercent = 0;
};

FlowBenchRun flowBenchRecord(test::X11TestRecorder& desk, std::uint32_t display, double seconds, const std::filesystem::path& folder)
{
    RecordingOptions options;
    options.frameRate = RecordingFrameRate::fps60;
    options.systemAudio = false;
    options.microphone = false;
    const double cpuBefore = cpuSeconds(RUSAGE_SELF);
    bool answered = false, started = false;
    desk.recorder->start(RecordingTarget::display(display), options, "", folder, std::nullopt, [&](std::exception_ptr e) {
        started = !e;
        answered = true;
    });
    flowBenchWait([&] { return answered; });
    if (!started)
        return {};
    flowBenchSpin(seconds);
    std::optional<ScreenRecording::StopResult> result;
    desk.recorder->stop([&](ScreenRecording::StopResult r) { result = r; });
    flowBenchWait([&] { return result.has_value(); });
    const auto counters = desk.recorder->lastCounters();
    return { counters.appended, counters.skippedSlots, 100 * (cpuSeconds(RUSAGE_SELF) - cpuBefore) / seconds };
}

}

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const double seconds = argc > 1 ? std::atof(argv[1]) : 20;
    const double longSeconds = argc > 2 ? std::atof(argv[2]) : 60;
    const auto folder = std::filesystem::temp_directory_path() / ("kivo-flow-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    RecordingCapabilities::current(); // probed before anything is timed
    RecordingBenchAnimation animation;
    flowBenchSpin(0.3);

    // 1. Panels shown and not shown.
    {
        test::X11TestRecorder desk;
        std::optional<std::uint32_t> display;
        for (const auto& screen : desk.service->screens())
            if (screen.displayID && screen.appKitFrame.x() == 0)
                display = screen.displayID;
        if (!display) {
            std::cerr << "no display\n";
            return 1;
        }
        const FlowBenchRun bare = flowBenchRecord(desk, *display, seconds, folder);
        VeskRecordingControlModel model(VeskRecordingControlModel::Setup {});
        QWidget* barPanel = VeskRecordingPanels::makeKeyPanel();
        barPanel->setGeometry(606, 900, 708, 60);
        new VeskRecordingControlBar(model, barPanel);
        barPanel->show();
        ScrollingCaptureBorder border(QRect(200, 150, 1520, 700), PlissaChrome::dangerStrong().color());
        border.show();
        flowBenchSpin(0.3);
        const FlowBenchRun panels = flowBenchRecord(desk, *display, seconds, folder);
        delete barPanel;
        std::printf("panels off: %.0f s at 60 fps, %ld frames appended, %ld slots skipped, CPU %.0f%%\n", seconds, bare.appended,
            bare.skipped, bare.cpuPercent);
        std::printf("panels on:  %.0f s at 60 fps, %ld frames appended, %ld slots skipped, CPU %.0f%%\n", seconds, panels.appended,
            panels.skipped, panels.cpuPercent);
    }

    // 2. Click on Record to the first fragment, stop to the finished movie.
    auto defaults = Defaults::inMemory();
    defaults->setBool(VeskRecordingPreferences::countdownKey, false);
    defaults->setBool(VeskRecordingPreferences::systemAudioKey, false);
    defaults->setString(VeskRecordingPreferences::codecKey, "h264");
    VeskRecordingSetup::Options options;
    options.directory = folder / "Recordings";
    std::optional<std::filesystem::path> movie;
    std::chrono::steady_clock::time_point finished;
    options.review = [&](const std::filesystem::path& file) {
        finished = std::chrono::steady_clock::now();
        movie = file;
    };
    options.presentError = [](std::exception_ptr) { std::cerr << "the recording failed\n"; };
    VeskRecordingSetup setup(*defaults, options);
    bool overlayUp = false;
    QObject::connect(&setup.captureOverlay(), &CaptureOverlayController::overlayReady, [&] { overlayUp = true; });
    setup.flow().requestRecording();
    if (!flowBenchWait([&] { return overlayUp; })) {
        std::cerr << "no capture overlay\n";
        return 1;
    }
    QProcess::execute("xdotool", { "mousemove", "400", "300", "mousedown", "1", "mousemove", "600", "450", "mousemove", "800", "600", "mouseup", "1" });
    if (!flowBenchWait([&] { return setup.overlay().controlBar() && setup.overlay().controlBar()->isVisible(); })) {
        std::cerr << "no control bar\n";
        return 1;
    }
    setup.overlay().controlBar()->fullScreenButton()->click(); // the whole display under the area
    flowBenchSpin(0.5);
    const auto clicked = std::chrono::steady_clock::now();
    setup.overlay().controlBar()->recordButton()->click();
    flowBenchWait([&] { return setup.flow().phase() == VeskRecordingFlow::Phase::active; });
    const double toActive = wallSince(clicked);
    flowBenchWait([&] { return flowBenchHasFragment(folder / "Recordings"); });
    const double toFragment = wallSince(clicked);
    flowBenchSpin(longSeconds);
    const auto stopped = std::chrono::steady_clock::now();
    setup.flow().stop();
    flowBenchWait([&] { return movie.has_value(); }, 60);
    const double toMovie = movie ? std::chrono::duration<double>(finished - stopped).count() : -1;
    const std::string probe = movie ? "ffprobe -v error -show_entries format=duration -of csv=p=0 '" + movie->string() + "'" : "true";
    std::printf("click on Record to recording: %.0f ms; to the first fragment in the file: %.0f ms (fragments are 0.25 s)\n",
        1000 * toActive, 1000 * toFragment);
    std::printf("stop after %.0f s to the finished movie: %.0f ms; ffprobe duration: ", longSeconds, 1000 * toMovie);
    std::fflush(stdout);
    std::system(probe.c_str());
    std::filesystem::remove_all(folder);
    return 0;
}
