// The recording flow's costs on the test desktop, in one run:
// 1. The recording panels cost no frames: two recordings of the first display
//    (1920 x 1080, 60 fps, H.264) of the same animation, one with the control
//    bar and the recording border on screen and one without; frames appended
//    and CPU of this process for each.
// 2. The flow's latencies (countdown off, no sound): from the click on Record
//    to the recorder's first fragment in the file, and from the stop (what the
//    stop hot key calls) to the finished, playable movie, after `long` seconds
//    of a whole 1080p display.
// 3. With `start [rounds]` instead, only the start as the user meets it, the
//    countdown on and off in turn (the first round, the process's first
//    recording, on unless `off` follows the rounds): from the countdown's end (off: the click on Record) to the
//    movie's first frame, read from outside: the animation's frame number the
//    first picture shows, against when the X server had drawn that frame and
//    the next (the picture was taken between the two); the recorder's own
//    stamp of its first capture beside it. Countdown off, the whole opening
//    of the recorder lies before the first frame, as it lay after the
//    countdown's end when the recorder opened only then: the peer in the run.
//    Each round's movie (1.5 s at 60 fps) is read back too: the slots it holds
//    no frame for in its first half second, where a cold encoder loses them,
//    and after.
// Run: scripts/test-session taskset -c 0,1 build/bench/FlowRecordingBenchmark [seconds] [long seconds]
//      scripts/test-session taskset -c 0,1 build/bench/FlowRecordingBenchmark start [rounds] [off]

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
#include "bench/MovieFrameCount.h"
#include "bench/RecordingBenchSupport.h"
#include "testsupport/X11TestRecorder.h"

#include <QtCore/QEvent>
#include <QtCore/QProcess>
#include <QtWidgets/QApplication>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <thread>

using namespace kivo;
using namespace kivo::recordingbench;

namespace {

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

// The app's event loop while it records, which sleeps between events: a
// driver that spun here took one of the two pinned cores from the recorder
// for the whole recording, and its capture passed over slots no user's
// recording loses.
void flowBenchSpin(double seconds)
{
    flowBenchWait([] { return false; }, seconds);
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

// Notes when a widget hides: the countdown's panel, as its last step ends it.
class FlowBenchHideStamp final : public QObject {
public:
    std::optional<std::chrono::steady_clock::time_point> hiddenAt;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Hide && !hiddenAt)
            hiddenAt = std::chrono::steady_clock::now();
        return false;
    }
};

// Drags an area on the overlay of a new request and takes the whole display
// under it on the bar; false when the overlay or the bar did not come.
bool flowBenchPrepareWholeDisplay(VeskRecordingSetup& setup)
{
    bool overlayUp = false;
    const auto connection
        = QObject::connect(&setup.captureOverlay(), &CaptureOverlayController::overlayReady, [&] { overlayUp = true; });
    setup.flow().requestRecording();
    const bool up = flowBenchWait([&] { return overlayUp; });
    QObject::disconnect(connection);
    if (!up)
        return false;
    QProcess::execute("xdotool", { "mousemove", "400", "300", "mousedown", "1", "mousemove", "600", "450", "mousemove", "800", "600", "mouseup", "1" });
    if (!flowBenchWait([&] { return setup.overlay().controlBar() && setup.overlay().controlBar()->isVisible(); }))
        return false;
    setup.overlay().controlBar()->fullScreenButton()->click();
    flowBenchSpin(0.5);
    return true;
}

// Where a round's first half second lost its slots: the capture passing
// over them, the frames past the bound that waited for the writer's opening,
// or the frames that found the encoder's queue full.
void flowBenchPrintLosses(const ScreenRecorder::Counters& counters)
{
    long missedEarly = 0;
    // A gap that runs past the half second counts up to it.
    for (std::size_t i = 1; i < counters.captureStamps.size(); ++i)
        if (counters.captureStamps[i - 1].slot < 30)
            missedEarly += std::max(0L, std::min(30L, counters.captureStamps[i].slot) - counters.captureStamps[i - 1].slot - 1);
    const long droppedEarly = std::count_if(counters.droppedSeconds.begin(), counters.droppedSeconds.end(), [](double s) { return s < 0.5; });
    std::printf("\n    the capture missed %ld slots (%ld in the first 0.5 s); %ld frames dropped at the opening (at most %d waited for it), "
                "%ld behind the encoder (%ld in the first 0.5 s; at most %d waited for it, %.0f MiB, and %d for room in its queue at the start)",
        counters.skippedSlots, missedEarly, counters.droppedWhileOpening, counters.deepestWhileOpening, counters.droppedByWriter,
        droppedEarly, counters.deepestEncodeBacklog, counters.largestEncodeBacklogMegabytes, counters.deepestStartHeld);
    // Whether a slot passed over in the first half second was the capture
    // waking late for it or a capture that took long.
    const auto ms = [](auto span) { return std::chrono::duration<double, std::milli>(span).count(); };
    double latest = 0, longest = 0;
    long latestSlot = 0;
    const ScreenFramePacer::CaptureStamp* longestStamp = nullptr;
    for (const auto& stamp : counters.captureStamps) {
        if (stamp.slot >= 30)
            break;
        if (ms(stamp.began - stamp.due) > latest)
            latest = ms(stamp.began - stamp.due), latestSlot = stamp.slot;
        if (ms(stamp.ended - stamp.began) > longest)
            longest = ms(stamp.ended - stamp.began), longestStamp = &stamp;
    }
    if (!counters.captureStamps.empty())
        std::printf("; the first slot's capture began %.1f ms after it", ms(counters.captureStamps.front().began - counters.captureStamps.front().due));
    std::printf("; in the first 0.5 s the latest capture began %.1f ms after its slot (slot %ld)", latest, latestSlot);
    if (longestStamp)
        std::printf(", the longest took %.1f ms (slot %ld: %.1f ms on a core; it waited %ld times, was preempted %ld times, faulted in %ld pages)",
            longest, longestStamp->slot, ms(longestStamp->onCore), longestStamp->waits, longestStamp->preemptions, longestStamp->pageFaults);
    if (counters.frameBuffersMade)
        std::printf("; %ld frame buffers made", *counters.frameBuffersMade);
    if (counters.presetStepSeconds)
        std::printf("; a faster preset at %.2f s", *counters.presetStepSeconds);
}

int flowBenchStart(int rounds, bool countdownFirst, const std::filesystem::path& folder)
{
    RecordingBenchAnimation animation;
    flowBenchSpin(0.3);
    auto defaults = Defaults::inMemory();
    defaults->setBool(VeskRecordingPreferences::systemAudioKey, false);
    defaults->setString(VeskRecordingPreferences::codecKey, "h264");
    defaults->setString(VeskRecordingPreferences::frameRateKey, "fps60");
    VeskRecordingSetup::Options options;
    options.directory = folder / "Recordings";
    std::optional<std::filesystem::path> movie;
    options.review = [&](const std::filesystem::path& file) { movie = file; };
    options.presentError = [](std::exception_ptr) { std::cerr << "the recording failed\n"; };
    VeskRecordingSetup setup(*defaults, options);
    auto* recorder = dynamic_cast<ScreenRecorder*>(&setup.engine());
    const auto ms = [](auto span) { return std::chrono::duration<double, std::milli>(span).count(); };
    std::printf("load %s\n", loadAverage().c_str());
    for (int round = 0; round < rounds; ++round) {
        const bool countdown = (round % 2 == 0) == countdownFirst;
        defaults->setBool(VeskRecordingPreferences::countdownKey, countdown);
        if (!flowBenchPrepareWholeDisplay(setup)) {
            std::cerr << "no overlay or no control bar\n";
            return 1;
        }
        FlowBenchHideStamp countdownEnd;
        const auto clicked = std::chrono::steady_clock::now();
        setup.overlay().controlBar()->recordButton()->click();
        if (countdown) {
            if (!flowBenchWait([&] { return setup.overlay().isCountingDown() || setup.flow().phase() == VeskRecordingFlow::Phase::idle; })
                || !setup.overlay().countdownPanel()) {
                std::cerr << "no countdown\n";
                return 1;
            }
            setup.overlay().countdownPanel()->installEventFilter(&countdownEnd);
        }
        flowBenchWait([&] { return setup.flow().phase() == VeskRecordingFlow::Phase::active; }, 60);
        const auto shown = countdown ? countdownEnd.hiddenAt : std::optional(clicked);
        flowBenchSpin(1.5);
        movie.reset();
        setup.flow().stop();
        flowBenchWait([&] { return movie.has_value(); }, 60);
        const auto numbers = movie ? readFrameNumbers(*movie, RecordingBenchAnimation::blocks, RecordingBenchAnimation::blockSize)
                                   : std::nullopt;
        const auto drawn = animation.drawnAt();
        const auto stamps = recorder ? recorder->lastCounters().captureStamps : std::vector<ScreenFramePacer::CaptureStamp> {};
        if (!shown || !numbers || numbers->empty() || numbers->front() + 1 >= static_cast<long>(drawn.size()) || stamps.empty()) {
            std::printf("round %d: unreadable\n", round + 1);
            continue;
        }
        const long first = numbers->front();
        std::printf("round %d, countdown %s%s: %s to the first frame between %.0f and %.0f ms (the screen showed its picture "
                    "then); the recorder's first capture began at %.0f ms",
            round + 1, countdown ? "on" : "off", round == 0 ? " (the process's first recording)" : "",
            countdown ? "the countdown's end" : "the click on Record", ms(drawn[first] - *shown), ms(drawn[first + 1] - *shown),
            ms(stamps.front().began - *shown));
        if (countdown)
            std::printf("; the countdown began %.0f ms after the click (its three seconds before the end)",
                ms(*shown - clicked) - 3000);
        if (const auto counted = countMovieFrames(*movie)) {
            const auto gaps = counted->slotGaps(60, 0.5);
            std::printf("; slots without a frame: %ld in the first 0.5 s, %ld in the %.2f s after", gaps.early, gaps.later,
                std::max(0.0, counted->seconds - 0.5));
        }
        if (recorder)
            flowBenchPrintLosses(recorder->lastCounters());
        std::printf("\n");
        std::error_code ignored;
        std::filesystem::remove(*movie, ignored);
    }
    return 0;
}

}

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (argc > 1 && std::string(argv[1]) == "start") {
        const auto folder = std::filesystem::temp_directory_path() / ("kivo-flow-start-bench-" + std::to_string(::getpid()));
        const int result = flowBenchStart(argc > 2 ? std::atoi(argv[2]) : 6, argc <= 3 || std::string(argv[3]) != "off", folder);
        std::filesystem::remove_all(folder);
        return result;
    }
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
    if (!flowBenchPrepareWholeDisplay(setup)) {
        std::cerr << "no capture overlay or no control bar\n";
        return 1;
    }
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
