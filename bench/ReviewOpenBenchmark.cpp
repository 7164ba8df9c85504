// Opening a 10-minute 1080p60 recording in the review window, from the
// coordinator's open to the first frame's pixels at the X server, and where
// the time goes: reading the movie's facts, building and showing the window,
// the player's first decoded frame, and the filmstrip thumbnails (which must
// not hold the first frame back). Run it on the test desktop:
//   scripts/test-session taskset -c 0,1 build/bench/ReviewOpenBenchmark [runs] [fixture folder] [movie]
// A movie given is opened instead of the fixture (a 1 GB MPEG-TS file, say).
// The movie is made once by ffmpeg with our recorder's settings and kept in the
// folder (default: the temporary folder's kivo-seek-bench, shared with
// RecordingSeekBenchmark).

#include "BenchEventWait.h"
#include "DisplayPaint.h"
#include "ReviewMovieFixture.h"

#include "KivoVesk/VideoEdit/FFmpegReviewPlayer.h"
#include "KivoVesk/VideoEdit/MovieContainerHandoff.h"
#include "KivoVesk/VideoEdit/VideoSourceInfo.h"
#include "KivoVeskApp/RecordingTimeline/RecordingTimeline.h"
#include "KivoVeskApp/Review/RecordingPlayerView.h"
#include "KivoVeskApp/Review/RecordingReviewCoordinator.h"
#include "KivoVeskApp/Review/RecordingReviewModel.h"
#include "KivoVeskApp/Review/RecordingReviewWindow.h"
#include "Platform/Clock.h"
#include "Platform/Defaults.h"

#include <QtCore/QDateTime>
#include <QtCore/QElapsedTimer>
#include <QtWidgets/QApplication>

#include <algorithm>
#include <cstdio>

#include <sys/resource.h>

using namespace kivo;

namespace {

double openBenchMs(const QElapsedTimer& timer)
{
    return double(timer.nsecsElapsed()) / 1e6;
}

double openBenchMedian(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Notes the player view's first paint that shows a frame.
class OpenBenchFrameProbe : public QObject {
public:
    explicit OpenBenchFrameProbe(RecordingPlayerView& view) : m_view(view) { }
    bool painted = false;
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && !m_view.currentFrame().isNull())
            painted = true;
        return false;
    }

private:
    RecordingPlayerView& m_view;
};

// The process's CPU time and minor page faults, and the wall clock, now.
struct OpenBenchUsage {
    double wallMs = 0;
    double cpuMs = 0;
    long faults = 0;

    static OpenBenchUsage now()
    {
        rusage usage {};
        getrusage(RUSAGE_SELF, &usage);
        const auto ms = [](const timeval& t) { return double(t.tv_sec) * 1e3 + double(t.tv_usec) / 1e3; };
        return { double(QDateTime::currentMSecsSinceEpoch()), ms(usage.ru_utime) + ms(usage.ru_stime), usage.ru_minflt };
    }
};

// One way of getting to the first frame, over several runs.
struct OpenBenchPart {
    std::vector<double> wall, cpu, faults;

    void add(const OpenBenchUsage& from, const OpenBenchUsage& to)
    {
        wall.push_back(to.wallMs - from.wallMs);
        cpu.push_back(to.cpuMs - from.cpuMs);
        faults.push_back(double(to.faults - from.faults));
    }
    void print(const char* what) const
    {
        std::printf("%-52s median %6.1f ms, CPU %6.1f ms, %5.0f page faults\n", what, openBenchMedian(wall), openBenchMedian(cpu),
            openBenchMedian(faults));
    }
};

struct OpenBenchRun {
    double windowShown = 0; // the movie's facts read, the window built and shown
    double framePainted = 0; // the first frame's pixels at the server
    double thumbnailsStarted = -1; // the filmstrip's load began
    double thumbnailsDone = -1; // every tile in
    double cpuToPainted = 0; // the process's CPU time from the open to the painted frame
    double faultsToPainted = 0;
};

OpenBenchRun openBenchOnce(RecordingReviewCoordinator& coordinator, const std::filesystem::path& movie)
{
    OpenBenchRun run;
    const OpenBenchUsage before = OpenBenchUsage::now();
    QElapsedTimer timer;
    timer.start();
    std::optional<std::exception_ptr> answer;
    coordinator.open(movie, [&](std::exception_ptr error) {
        answer = error;
        run.windowShown = openBenchMs(timer);
    });
    if (!bench::sleepingWait([&] { return answer.has_value(); }) || *answer) {
        std::fprintf(stderr, "the movie did not open\n");
        std::exit(1);
    }
    RecordingReviewWindowController& controller = *coordinator.controllers().back();
    OpenBenchFrameProbe probe(*controller.playerView());
    controller.playerView()->installEventFilter(&probe);
    auto* timeline = controller.window()->findChild<RecordingTimeline*>();
    const auto noteThumbnails = [&] {
        if (!timeline)
            return;
        if (run.thumbnailsStarted < 0 && timeline->filmstrip().currentRequest())
            run.thumbnailsStarted = openBenchMs(timer);
        if (run.thumbnailsDone < 0 && timeline->filmstrip().currentRequest() && !timeline->filmstrip().isLoadingThumbnails())
            run.thumbnailsDone = openBenchMs(timer);
    };
    bench::sleepingWait([&] {
        noteThumbnails();
        return probe.painted;
    });
    // The backing store is flushed right after the paint; one round trip later the server has the pixels.
    QCoreApplication::processEvents();
    bench::serverRoundTrip();
    run.framePainted = openBenchMs(timer);
    const OpenBenchUsage painted = OpenBenchUsage::now();
    run.cpuToPainted = painted.cpuMs - before.cpuMs;
    run.faultsToPainted = double(painted.faults - before.faults);
    controller.playerView()->removeEventFilter(&probe);
    bench::sleepingWait([&] {
        noteThumbnails();
        return run.thumbnailsDone >= 0;
    });
    controller.model().close();
    controller.window()->close();
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        MainThread::drainForTesting();
    }
    return run;
}

}

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(2, std::atoi(argv[1])) : 6;
    const std::filesystem::path folder = argc > 2 ? std::filesystem::path(argv[2]) : std::filesystem::temp_directory_path() / "kivo-seek-bench";
    const std::filesystem::path movie = argc > 3 ? std::filesystem::path(argv[3]) : reviewbench::fixtureRecording(folder, reviewbench::fixturePattern());
    if (movie.empty())
        return 1;
    std::printf("platform %s, %ld cores, load %s at the start\n", qPrintable(QGuiApplication::platformName()), sysconf(_SC_NPROCESSORS_ONLN),
        recordingbench::loadAverage().c_str());

    // The parts alone, in the same process: the facts alone; then, from nothing
    // to the first frame, the facts read and a player that opens and indexes the
    // file again (as the review window did before) against the facts read and
    // their container handed to the player (as it does now), in turns that
    // alternate which goes first (the second finds memory the first freed).
    // Wall time moves with the shared machine's load; the CPU time and the fresh
    // pages touched (minor faults: costly on this virtual machine) do not.
    std::vector<double> facts;
    OpenBenchPart again, handed;
    const auto firstFrameOf = [](FFmpegReviewPlayer& player) {
        bool shown = false;
        player.setFrameObserver([&](const QImage&, const MediaTime&) { shown = true; });
        bench::sleepingWait([&] { return shown; });
    };
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer timer;
        timer.start();
        (void)VideoSourceInfo::load(movie);
        facts.push_back(openBenchMs(timer));
        for (int turn = 0; turn < 2; ++turn) {
            const bool handOver = (turn == 0) == (i % 2 == 0);
            OpenBenchPart& part = handOver ? handed : again;
            const OpenBenchUsage before = OpenBenchUsage::now();
            std::unique_ptr<FFmpegReviewPlayer> player;
            if (handOver) {
                OpenedMovie opened = OpenedMovie::open(movie);
                player = std::make_unique<FFmpegReviewPlayer>(movie, Clock::system(), ReviewPlayerStart { opened.container, opened.info.duration });
            } else {
                (void)VideoSourceInfo::load(movie);
                player = std::make_unique<FFmpegReviewPlayer>(movie, Clock::system());
            }
            firstFrameOf(*player);
            part.add(before, OpenBenchUsage::now());
            player.reset();
        }
    }

    auto defaults = Defaults::inMemory();
    RecordingReviewCoordinator coordinator;
    coordinator.defaults = defaults.get();
    std::vector<OpenBenchRun> opens;
    for (int i = 0; i < runs; ++i)
        opens.push_back(openBenchOnce(coordinator, movie));
    // The first open in the process pays for fonts, styles and the first window.
    const OpenBenchRun first = opens.front();
    std::vector<double> shown, painted, started, done, cpu, faults;
    for (std::size_t i = 1; i < opens.size(); ++i) {
        shown.push_back(opens[i].windowShown);
        painted.push_back(opens[i].framePainted);
        started.push_back(opens[i].thumbnailsStarted);
        done.push_back(opens[i].thumbnailsDone);
        cpu.push_back(opens[i].cpuToPainted);
        faults.push_back(opens[i].faultsToPainted);
    }
    // What the process learnt of the file in its first open (a movie's
    // pieces, its last picture's verdict) serves the later ones.
    std::printf("movie's facts alone (VideoSourceInfo::load)          median %6.1f ms  (first in process %6.1f ms)\n", openBenchMedian(facts),
        facts.front());
    again.print("facts, then a player opening the file again");
    handed.print("facts, then the player on their container");
    std::printf("open -> window shown                                 median %6.1f ms  (first in process %6.1f ms)\n", openBenchMedian(shown),
        first.windowShown);
    std::printf("open -> first frame at the server (goal < 300 ms)    median %6.1f ms  (first in process %6.1f ms)  max %6.1f ms\n",
        openBenchMedian(painted), first.framePainted, *std::max_element(painted.begin(), painted.end()));
    std::printf("open -> first frame at the server: CPU, page faults   median %6.1f ms, %5.0f\n", openBenchMedian(cpu), openBenchMedian(faults));
    std::printf("open -> filmstrip load begun                         median %6.1f ms\n", openBenchMedian(started));
    std::printf("open -> filmstrip complete                           median %6.1f ms\n", openBenchMedian(done));
    std::printf("load %s at the end\n", recordingbench::loadAverage().c_str());
    return 0;
}
