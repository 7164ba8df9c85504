// The review window as a user runs it, timed by what reaches the X server,
// beside peers in the same run (turns alternating, the load printed beside
// each figure):
// - play at 1x from a press of play (the model's, as Space): the CPU of this
//   whole process (the player, the view's paint, the timeline's and time's
//   repaints, the flush to the server) against `ffmpeg -re -i M -vf
//   scale=W:H,format=bgra -f null -` at the view's size in pixels; the
//   pictures painted and the longest the picture stood once playing;
// - far exact seeks (a click on the timeline: the model's seek to a random
//   frame of the 10-minute movie, paused), from the request to the exact
//   frame's pixels at the server (a 64 x 32 patch of the window read back
//   every millisecond), against mpv `--hr-seek=yes` seeking exactly to the
//   same times through its IPC socket, timed to its window's pixels changing.
// Run it on the test desktop, pinned:
//   scripts/test-session taskset -c 0,1 build/bench/ReviewWindowBenchmark [pattern|screen] [play seconds] [play turns] [seeks] [fixture folder]
//   scripts/test-session taskset -c 0,1 build/bench/ReviewWindowBenchmark [pattern|screen] starts [count] [fixture folder] [sound]
//   scripts/test-session taskset -c 0,1 build/bench/ReviewWindowBenchmark pattern peerstarts [count] [fixture folder] [sound]
// 0 play seconds: seeks only; 0 seeks: play only; "starts": play pressed as
// the first frame shows, `count` times, the first picture after the press and
// the longest stand after it; "sound" last: the movie's sound played to a
// private sound server's null sink; "peerstarts": Space pressed by xdotool
// in the review window and in mpv (X11 output at the size of our view's
// pictures, the same movie and sound server) in turns, `count` each, both
// timed by the window's pixels read back from the X server on a thread of
// their own: from the key's arrival to the first new picture, and the
// longest stand between new pictures in the 2.4 s after; KIVO_BENCH_TRACE set: each start also
// prints the movie times either side of its longest stand, the CPU of the
// process's threads and of the X server in it and how long they waited for a
// core (as the kernel counts a wait: when it ends), and the main
// thread's events over 15 ms within it (each one's CPU and wait for a core;
// the rest of its time asleep, as in a wait for the X server). The movies are ReviewOpenBenchmark's
// fixture with a key frame every second (our recorder's interval), kept in
// the folder (default: the temporary folder's kivo-seek-bench).

#include "BenchEventWait.h"
#include "DisplayPaint.h"
#include "ReviewMovieFixture.h"
#include "WindowPixelWatch.h"

#include "KivoVesk/VideoEdit/ReviewPlayer.h"
#include "KivoVeskApp/RecordingTimeline/RecordingTimeline.h"
#include "KivoVeskApp/Review/RecordingPlayerView.h"
#include "KivoVeskApp/Review/RecordingReviewCoordinator.h"
#include "KivoVeskApp/Review/RecordingReviewModel.h"
#include "KivoVeskApp/Review/RecordingReviewWindow.h"
#include "Platform/Defaults.h"
#include "Platform/MainThread.h"
#include "testsupport/CoreWaits.h"
#include "testsupport/PrivateSoundServer.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QProcess>
#include <QtWidgets/QApplication>

#include <xcb/xcb.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <random>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

using namespace kivo;
using namespace kivo::recordingbench;
using namespace kivo::reviewbench;

namespace {

constexpr int windowBenchPatchWidth = 64;
constexpr int windowBenchPatchHeight = 32;
constexpr int windowBenchFrames = fixtureMovieMinutes * 60 * fixtureFps;

double windowBenchPercentile(std::vector<double> values, double fraction)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, static_cast<std::size_t>(fraction * static_cast<double>(values.size())))];
}

// A patch of a window (none: the screen) as the X server holds it now (BGRX bytes), empty when it cannot be read.
QByteArray windowBenchPatch(WId window, const QPoint& at)
{
    auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
    return bench::windowPixels(x11 ? x11->connection() : nullptr, static_cast<xcb_window_t>(window), at,
        QSize(windowBenchPatchWidth, windowBenchPatchHeight));
}

// The same patch of a picture drawn at `origin` of the window, as the server holds it.
QByteArray windowBenchPicturePatch(const QImage& picture, const QPoint& at)
{
    const QImage patch = picture.copy(QRect(at, QSize(windowBenchPatchWidth, windowBenchPatchHeight))).convertToFormat(QImage::Format_RGB32);
    QByteArray bytes;
    for (int y = 0; y < patch.height(); ++y)
        bytes.append(reinterpret_cast<const char*>(patch.constScanLine(y)), patch.width() * 4);
    return bytes;
}

// The X server's process, from the other end of the connection (none: 0).
pid_t windowBenchServerProcess()
{
    auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11 || !x11->connection())
        return 0;
    ucred peer {};
    socklen_t length = sizeof peer;
    if (::getsockopt(xcb_get_file_descriptor(x11->connection()), SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0)
        return 0;
    return peer.pid;
}

// The main thread's events that took long, for the stands at play start
// (KIVO_BENCH_TRACE set): each one's start and end, the thread's CPU in it,
// the time it was ready to run but waited for a core (the scheduler's run
// queue), its receiver's class and the event's type. Wall time beyond the
// two was spent asleep: waiting for a lock or for the X server's answer.
class WindowBenchApplication : public QApplication {
public:
    struct LongEvent {
        std::chrono::steady_clock::time_point start, end;
        double cpuMs = 0;
        double queuedMs = 0;
        std::string receiver;
        int type = 0;
    };
    using QApplication::QApplication;
    bool tracing = std::getenv("KIVO_BENCH_TRACE") != nullptr;
    std::vector<LongEvent> longEvents;
    bool notify(QObject* receiver, QEvent* event) override
    {
        if (!tracing || ++m_depth > 1) {
            const bool handled = QApplication::notify(receiver, event);
            m_depth -= tracing ? 1 : 0;
            return handled;
        }
        const int type = event->type();
        const std::string name = receiver ? receiver->metaObject()->className() : "";
        const auto before = test::threadCoreTimes("/proc/thread-self/schedstat");
        const auto start = std::chrono::steady_clock::now();
        const bool handled = QApplication::notify(receiver, event);
        const auto end = std::chrono::steady_clock::now();
        --m_depth;
        if (end - start >= std::chrono::milliseconds(15)) {
            const auto after = test::threadCoreTimes("/proc/thread-self/schedstat");
            longEvents.push_back({ start, end, after.first - before.first, after.second - before.second, name, type });
        }
        return handled;
    }

private:
    int m_depth = 0;
};

// Notes when a widget paints.
class WindowBenchPaints : public QObject {
public:
    std::vector<std::chrono::steady_clock::time_point> times;
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            times.push_back(std::chrono::steady_clock::now());
        return false;
    }
};

// The review window of a movie, opened as the coordinator opens it, its
// player's pictures noted on their way to the view, and the view's paints.
class BenchReviewWindow {
public:
    BenchReviewWindow(RecordingReviewCoordinator& coordinator, const std::filesystem::path& movie)
    {
        std::optional<std::exception_ptr> answer;
        coordinator.open(movie, [&](std::exception_ptr error) { answer = error; });
        if (!bench::sleepingWait([&] { return answer.has_value(); }) || *answer) {
            std::fprintf(stderr, "the movie did not open\n");
            std::exit(1);
        }
        m_controller = coordinator.controllers().back();
        RecordingPlayerView* view = m_controller->playerView();
        m_controller->player()->setFrameObserver([this, view](const QImage& frame, const MediaTime& time) {
            m_latest = { frame, time.seconds() };
            ++m_delivered;
            m_pictures.push_back({ std::chrono::steady_clock::now(), time.seconds() });
            if (m_tracing)
                m_threadTimes.push_back({ test::processCoreTimes(),
                    test::threadCoreTimes(std::filesystem::path("/proc") / std::to_string(m_server) / "schedstat") });
            view->showFrame(frame);
        });
        view->installEventFilter(&m_paints);
        bench::sleepingWait([&] { return !m_paints.times.empty() && !view->currentFrame().isNull(); });
        bench::sleepingWait([&] { return m_controller->model().history().has_value(); }, 20000, 5);
    }
    ~BenchReviewWindow()
    {
        m_controller->playerView()->removeEventFilter(&m_paints);
        m_controller->model().close();
        m_controller->window()->close();
        for (int i = 0; i < 3; ++i) {
            QCoreApplication::processEvents();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            MainThread::drainForTesting();
        }
    }

    RecordingReviewModel& model() { return m_controller->model(); }
    ReviewPlayer& player() { return *m_controller->player(); }
    // The picture handed to the view last and its movie time.
    const std::pair<QImage, double>& latest() const { return m_latest; }
    std::uint64_t delivered() const { return m_delivered; }
    const std::vector<std::chrono::steady_clock::time_point>& paints() const { return m_paints.times; }
    // Each picture handed to the view: when, and its movie time.
    const std::vector<std::pair<std::chrono::steady_clock::time_point, double>>& pictures() const { return m_pictures; }
    // With KIVO_BENCH_TRACE set, the CPU and wait for a core of the process's
    // threads and of the X server as each picture was handed over.
    struct ThreadTimes {
        std::pair<double, double> process, server;
    };
    const std::vector<ThreadTimes>& threadTimes() const { return m_threadTimes; }
    QSize windowSize() const { return m_controller->window()->size(); }
    // Waits for the filmstrip's thumbnails, which decode beside the first
    // frames (about 30 pictures of the movie for each tile).
    void waitForThumbnails() const
    {
        auto* timeline = m_controller->window()->findChild<RecordingTimeline*>();
        bench::sleepingWait([&] { return !timeline || (timeline->filmstrip().currentRequest() && !timeline->filmstrip().isLoadingThumbnails()); },
            60000, 20);
    }
    QSize viewSize() const { return m_controller->playerView()->size(); }
    // The size the player converts pictures to: the video's rectangle in the view.
    QSize pictureSize() const
    {
        const QRectF video = m_controller->playerView()->videoRect();
        return QSize(int(std::lround(video.width())), int(std::lround(video.height())));
    }
    // The top left corner of the video in the window (the test picture's
    // clock, which every frame changes), and the window, for reading its pixels back.
    WId windowId() const { return m_controller->window()->winId(); }
    QPoint patchInWindow() const
    {
        RecordingPlayerView* view = m_controller->playerView();
        return view->mapTo(m_controller->window(), view->videoRect().topLeft().toPoint());
    }
    // Where that patch lies in a picture as the view copies it.
    QPoint patchInPicture() const
    {
        RecordingPlayerView* view = m_controller->playerView();
        const QPointF origin = view->videoRect().topLeft();
        return view->mapTo(m_controller->window(), origin.toPoint()) * -1 + patchInWindow();
    }

private:
    RecordingReviewWindowController* m_controller = nullptr;
    WindowBenchPaints m_paints;
    std::pair<QImage, double> m_latest;
    std::uint64_t m_delivered = 0;
    std::vector<std::pair<std::chrono::steady_clock::time_point, double>> m_pictures;
    bool m_tracing = std::getenv("KIVO_BENCH_TRACE") != nullptr;
    pid_t m_server = m_tracing ? windowBenchServerProcess() : 0;
    std::vector<ThreadTimes> m_threadTimes;
};

// What one play in the window gave: the process's CPU, and from the press of
// play the first picture painted and the longest stand after it (ms).
struct WindowBenchPlayed {
    double cpu = 0;
    double firstPicture = 0;
    double longestStand = 0;
    double longestStandEnd = 0; // when it ended, after the press
};

// Plays `seconds` from the start in the window: pressed as soon as the first
// frame shows (`atOnce`, the filmstrip still loading), or once the filmstrip
// is in. The process's CPU, the pictures painted, the first new picture
// handed to the view after the press, and in the first 2.4 s the longest time
// between two new pictures after it and how many such gaps were over 50 ms.
WindowBenchPlayed windowBenchPlay(RecordingReviewCoordinator& coordinator, const std::filesystem::path& movie, double seconds, bool atOnce)
{
    BenchReviewWindow window(coordinator, movie);
    if (!atOnce)
        window.waitForThumbnails();
    const std::size_t paintsBefore = window.paints().size();
    const std::size_t picturesBefore = window.pictures().size();
    const double shownBefore = window.latest().second;
    const double cpuBefore = cpuSeconds(RUSAGE_SELF);
    // The main thread alone (the view's paint, the bars' and timeline's
    // repaints at the playhead's reports, the flush): the window's own part.
    const double windowCpuBefore = cpuSeconds(RUSAGE_THREAD);
    const auto started = std::chrono::steady_clock::now();
    const std::string load = loadAverage();
    window.model().togglePlayback();
    // Looked at every 50 ms: the CPU of this process is the window's figure.
    bench::sleepingWait([&] { return wallSince(started) >= seconds; }, static_cast<int>(seconds * 1000 + 30000), 50);
    window.model().pause();
    const double cpu = cpuSeconds(RUSAGE_SELF) - cpuBefore;
    const double windowCpu = cpuSeconds(RUSAGE_THREAD) - windowCpuBefore;
    const double wall = wallSince(started);
    const auto& paints = window.paints();
    WindowBenchPlayed played;
    played.cpu = cpu;
    int over50 = 0;
    // The pictures after the one showing at the press: the first, and the
    // longest between two of them.
    std::optional<std::chrono::steady_clock::time_point> previous;
    std::chrono::steady_clock::time_point standStart {};
    double standFrom = 0, standTo = 0; // the movie times of the pictures either side of the longest stand
    std::size_t standIndex = 0;
    const auto& pictures = window.pictures();
    for (std::size_t i = picturesBefore; i < pictures.size() && pictures[i].first - started < std::chrono::milliseconds(2400); ++i) {
        if (pictures[i].second <= shownBefore + 1e-6)
            continue;
        if (!previous) {
            played.firstPicture = std::chrono::duration<double, std::milli>(pictures[i].first - started).count();
        } else {
            const double gap = std::chrono::duration<double, std::milli>(pictures[i].first - *previous).count();
            if (gap > played.longestStand) {
                played.longestStandEnd = std::chrono::duration<double, std::milli>(pictures[i].first - started).count();
                standStart = *previous;
                standFrom = pictures[i - 1].second;
                standIndex = i;
                standTo = pictures[i].second;
            }
            played.longestStand = std::max(played.longestStand, gap);
            over50 += gap > 50 ? 1 : 0;
        }
        previous = pictures[i].first;
    }
    std::printf("play %.1f s in the review window%s: CPU %.2f s (%.0f %% of one core; the main thread %.2f s), %zu paints; the first "
                "new picture %.0f ms after the press; first 2.4 s: the longest between new pictures after it %.0f ms (ending %.0f ms after the press), %d over 50 ms; load %s\n",
        seconds, atOnce ? " at once" : " after the filmstrip", cpu, 100 * cpu / wall, windowCpu, paints.size() - paintsBefore,
        played.firstPicture, played.longestStand, played.longestStandEnd, over50, load.c_str());
    // The main thread's long events in the longest stand (or before the first picture).
    auto* application = static_cast<WindowBenchApplication*>(qApp);
    if (application->tracing && standIndex > 0 && standIndex < window.threadTimes().size()) {
        const auto& before = window.threadTimes()[standIndex - 1];
        const auto& after = window.threadTimes()[standIndex];
        std::printf("  the longest stand from the picture at %.3f s to the one at %.3f s of the movie; in it the process's threads ran %.0f "
                    "ms and waited %.0f ms for a core, the X server ran %.0f ms and waited %.0f ms for a core\n",
            standFrom, standTo, after.process.first - before.process.first, after.process.second - before.process.second,
            after.server.first - before.server.first, after.server.second - before.server.second);
    }
    const auto ms = [&](std::chrono::steady_clock::time_point at) { return std::chrono::duration<double, std::milli>(at - started).count(); };
    const double from = played.longestStand > played.firstPicture ? ms(standStart) : 0;
    const double to = played.longestStand > played.firstPicture ? played.longestStandEnd : played.firstPicture;
    for (const auto& event : application->longEvents)
        if (ms(event.end) > from && ms(event.start) < to)
            std::printf("  main thread: event %d to %s from %.0f to %.0f ms (%.0f ms CPU, %.0f ms waiting for a core)\n", event.type,
                event.receiver.c_str(), ms(event.start), ms(event.end), event.cpuMs, event.queuedMs);
    application->longEvents.clear();
    std::fflush(stdout);
    return played;
}

// Exact seeks to `targets` (frames), each from the request to its exact frame's pixels at the server; in ms.
std::vector<double> windowBenchSeeks(RecordingReviewCoordinator& coordinator, const std::filesystem::path& movie, const std::vector<int>& targets)
{
    BenchReviewWindow window(coordinator, movie);
    const QPoint inWindow = window.patchInWindow(), inPicture = window.patchInPicture();
    std::vector<double> times;
    for (const int frame : targets) {
        const double asked = static_cast<double>(frame) / fixtureFps;
        QElapsedTimer timer;
        timer.start();
        window.model().seek(MediaTime(frame, fixtureFps));
        // The exact frame: the picture showing at the time asked for (the
        // movie's pictures lie a little after the frame times, its clock
        // starting with the sound's priming).
        const auto exact = [&] {
            const double time = window.latest().second;
            return time <= asked + 1e-6 && asked < time + 1.0 / fixtureFps - 1e-6;
        };
        QByteArray expected;
        const bool reached = bench::sleepingWait([&] {
            if (expected.isEmpty() && exact())
                expected = windowBenchPicturePatch(window.latest().first, inPicture);
            return !expected.isEmpty() && bench::windowSamePixels(windowBenchPatch(window.windowId(), inWindow), expected);
        }, 20000);
        times.push_back(reached ? timer.nsecsElapsed() / 1e6 : 20000);
    }
    return times;
}

// mpv showing the movie paused in a 960 x 540 window at the screen's top
// left corner, seeking through its IPC socket.
class BenchMpv {
public:
    BenchMpv(const std::filesystem::path& movie, const std::filesystem::path& folder)
    {
        const auto socket = folder / "mpv-socket";
        m_process.start("mpv", { "--no-config", "--really-quiet", "--pause", "--hr-seek=yes", "--keep-open=always", "--osc=no", "--osd-level=0",
                                   "--vo=x11", "--ao=null", "--hwdec=no", "--geometry=960x540+0+0", "--no-border", "--ontop",
                                   "--input-ipc-server=" + pathArgument(socket), pathArgument(movie) });
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socket.c_str());
        bench::sleepingWait([&] {
            if (m_socket < 0)
                m_socket = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            if (::connect(m_socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0)
                m_connected = true;
            return m_connected;
        }, 20000, 20);
        // Its first picture up before the first seek.
        const auto started = std::chrono::steady_clock::now();
        bench::sleepingWait([&] { return wallSince(started) > 2; }, 20000, 20);
    }
    ~BenchMpv()
    {
        command(R"({"command":["quit"]})");
        if (!m_process.waitForFinished(5000))
            m_process.kill();
        if (m_socket >= 0)
            ::close(m_socket);
    }
    bool ready() const { return m_connected; }
    void command(const std::string& json)
    {
        const std::string line = json + "\n";
        if (m_connected && ::write(m_socket, line.data(), line.size()) != static_cast<ssize_t>(line.size()))
            std::fprintf(stderr, "mpv did not take a command\n");
    }
    // An exact seek to `seconds`, from the request to the patch's first
    // change; in ms, none when it did not change within 5 s (the same picture there).
    std::optional<double> seek(double seconds)
    {
        const QByteArray before = windowBenchPatch(0, QPoint());
        QElapsedTimer timer;
        timer.start();
        command(QStringLiteral(R"({"command":["seek",%1,"absolute+exact"]})").arg(seconds, 0, 'f', 6).toStdString());
        const bool changed = bench::sleepingWait([&] {
            char answers[4096];
            while (::recv(m_socket, answers, sizeof answers, MSG_DONTWAIT) > 0) { }
            return !bench::windowSamePixels(windowBenchPatch(0, QPoint()), before);
        }, 5000);
        return changed ? std::optional(timer.nsecsElapsed() / 1e6) : std::nullopt;
    }

private:
    QProcess m_process;
    int m_socket = -1;
    bool m_connected = false;
};

// xdotool run as a user runs it, the event loop turning meanwhile (the
// window under measurement takes the key on this thread); its output, none
// when it failed or took over 10 s.
std::optional<QByteArray> windowBenchXdotool(const QStringList& arguments)
{
    QProcess tool;
    tool.start("xdotool", arguments);
    if (!bench::sleepingWait([&] { return tool.state() == QProcess::NotRunning; }, 10000, 2)) {
        tool.kill();
        tool.waitForFinished(1000);
        return std::nullopt;
    }
    if (tool.exitStatus() != QProcess::NormalExit || tool.exitCode() != 0)
        return std::nullopt;
    return tool.readAllStandardOutput();
}

// Space pressed by xdotool on a window showing the movie paused at its start,
// made active first, as a user presses it; timed by the window's pixels at
// the X server (a patch with the test picture's clock, which every frame
// changes), from the key's arrival at the window.
bench::PixelPlayStart windowBenchPressPlay(xcb_window_t window, const QPoint& patch)
{
    windowBenchXdotool({ "windowactivate", "--sync", QString::number(window) });
    bench::WindowPixelWatch watch(window, patch, QSize(windowBenchPatchWidth, windowBenchPatchHeight));
    const auto asked = std::chrono::steady_clock::now();
    if (!watch.watching() || !windowBenchXdotool({ "key", "space" }))
        std::printf("  xdotool did not press Space\n");
    bench::sleepingWait([&] { return wallSince(asked) >= 2.6; }, 30000, 20);
    watch.stop();
    if (!watch.press())
        std::printf("  the key was not seen at the window: timed from xdotool's start\n");
    return bench::pixelPlayStart(watch.press().value_or(asked), watch.changes());
}

// A start in the review window, from Space as its first frame shows (the
// filmstrip still loading); beside it the same start as the pictures were
// handed to the view, so that a stand is placed before or after the paint.
std::pair<bench::PixelPlayStart, bench::PixelPlayStart> windowBenchPixelStart(RecordingReviewCoordinator& coordinator, const std::filesystem::path& movie)
{
    BenchReviewWindow window(coordinator, movie);
    const bench::PixelPlayStart shown = windowBenchPressPlay(static_cast<xcb_window_t>(window.windowId()), window.patchInWindow());
    std::vector<std::chrono::steady_clock::time_point> handed;
    for (const auto& picture : window.pictures())
        handed.push_back(picture.first);
    return { shown, bench::pixelPlayStart(shown.press, handed) };
}

// A start in mpv with the same movie: its X11 output at the size our view
// shows the pictures, its sound to the same server, opened paused, Space
// pressed as its first frame shows.
std::optional<bench::PixelPlayStart> windowBenchMpvStart(const std::filesystem::path& movie, const QSize& size, bool sound)
{
    QProcess mpv;
    mpv.start("mpv", { "--no-config", "--really-quiet", "--pause", "--keep-open=always", "--osc=no", "--osd-level=0", "--vo=x11",
                         sound ? "--ao=pulse" : "--ao=null", "--hwdec=no",
                         QStringLiteral("--geometry=%1x%2+0+0").arg(size.width()).arg(size.height()), "--no-border", "--ontop",
                         pathArgument(movie) });
    const auto found = windowBenchXdotool({ "search", "--sync", "--onlyvisible", "--pid", QString::number(mpv.processId()) });
    const xcb_window_t window = found ? found->split('\n').first().toUInt() : 0;
    auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
    // Its first picture: the clock's orange digits over the black of an empty window.
    const bool shown = window && bench::sleepingWait([&] {
        const QByteArray pixels = bench::windowPixels(x11->connection(), window, QPoint(), QSize(windowBenchPatchWidth, windowBenchPatchHeight));
        return std::any_of(pixels.begin(), pixels.end(), [](char byte) { return static_cast<unsigned char>(byte) > 64; });
    }, 20000, 2);
    std::optional<bench::PixelPlayStart> start;
    if (shown)
        start = windowBenchPressPlay(window, QPoint());
    mpv.terminate();
    if (!mpv.waitForFinished(5000))
        mpv.kill();
    mpv.waitForFinished(1000);
    return start;
}

void windowBenchPrintStarts(const char* who, const std::vector<double>& firsts, const std::vector<double>& stands)
{
    const auto over = [](const std::vector<double>& values) { return std::count_if(values.begin(), values.end(), [](double v) { return v > 300; }); };
    std::printf("%-20s %zu starts: first picture median %4.0f ms, p95 %4.0f, max %4.0f, %td over 300; longest stand median %4.0f ms, p95 %4.0f, "
                "max %4.0f, %td over 300; load %s\n",
        who, firsts.size(), windowBenchPercentile(firsts, 0.5), windowBenchPercentile(firsts, 0.95), windowBenchPercentile(firsts, 1),
        over(firsts), windowBenchPercentile(stands, 0.5), windowBenchPercentile(stands, 0.95), windowBenchPercentile(stands, 1), over(stands),
        loadAverage().c_str());
    std::fflush(stdout);
}

void windowBenchPrintSeeks(const char* who, const std::vector<double>& times)
{
    std::printf("%-40s median %6.1f ms, p95 %6.1f ms, max %6.1f ms (%zu; load %s)\n", who, windowBenchPercentile(times, 0.5),
        windowBenchPercentile(times, 0.95), windowBenchPercentile(times, 1), times.size(), loadAverage().c_str());
    std::fflush(stdout);
}

}

int main(int argc, char** argv)
{
    WindowBenchApplication app(argc, argv);
    // "sound" after the other arguments: a private sound server (a null
    // sink, the default output), so that the window plays the movie's sound.
    std::optional<test::PrivateSoundServer> soundServer;
    if (argc > 1 && std::string(argv[argc - 1]) == "sound") {
        --argc;
        soundServer.emplace(std::filesystem::temp_directory_path() / ("kivo-review-bench-sound-" + std::to_string(::getpid())));
        if (!soundServer->ready() || !test::PrivateSoundServer::pactl({ "set-default-sink", "spk" })) {
            std::fprintf(stderr, "no sound server\n");
            return 1;
        }
    }
    const std::string kind = argc > 1 ? argv[1] : "pattern";
    // "starts" in place of the play seconds: only the start of play, as many
    // times as the next argument says.
    // "peerstarts": the same, Space pressed by xdotool in the review window
    // and in mpv in turns, both timed by their pixels at the X server.
    const bool peer = argc > 2 && std::string(argv[2]) == "peerstarts";
    const bool startsOnly = peer || (argc > 2 && std::string(argv[2]) == "starts");
    const int count = argc > 3 ? std::max(1, std::atoi(argv[3])) : 10;
    const int starts = startsOnly && !peer ? count : 0;
    const int peerStarts = peer ? count : 0;
    const double playSeconds = argc > 2 && !startsOnly ? std::atof(argv[2]) : 30;
    const int turns = argc > 3 ? std::max(1, std::atoi(argv[3])) : 2;
    const int seeks = startsOnly ? 0 : argc > 4 ? std::atoi(argv[4]) : 40;
    const int folderArgument = startsOnly ? 4 : 5;
    const std::filesystem::path folder = argc > folderArgument ? std::filesystem::path(argv[folderArgument])
                                                               : std::filesystem::temp_directory_path() / "kivo-seek-bench";
    const FixtureContent content = kind == "screen" ? fixtureScreen(folder) : fixturePattern();
    const std::filesystem::path movie = fixtureRecording(folder, content, fixtureFps);
    if (movie.empty())
        return 1;
    std::printf("%s movie, platform %s, %ld cores, load %s at the start\n", content.name, qPrintable(QGuiApplication::platformName()),
        sysconf(_SC_NPROCESSORS_ONLN), loadAverage().c_str());
    auto defaults = Defaults::inMemory();
    RecordingReviewCoordinator coordinator;
    coordinator.defaults = defaults.get();

    if (peerStarts > 0) {
        // Ours and mpv's in turns, the order alternating, both timed by their pixels.
        QSize size;
        {
            BenchReviewWindow window(coordinator, movie);
            size = window.pictureSize();
        }
        // Ours by its pixels, mpv by its pixels, ours as handed to the view.
        std::vector<double> firsts[3], stands[3];
        for (int start = 0; start < peerStarts; ++start) {
            for (int side = 0; side < 2; ++side) {
                const bool ours = (side == 0) == (start % 2 == 0);
                const std::string load = loadAverage();
                std::optional<bench::PixelPlayStart> played;
                if (ours) {
                    const auto [shown, handed] = windowBenchPixelStart(coordinator, movie);
                    played = shown;
                    firsts[2].push_back(handed.firstPicture);
                    stands[2].push_back(handed.longestStand);
                    std::printf("  handed to the view: the first new picture %4.0f ms, the longest stand %4.0f ms\n", handed.firstPicture,
                        handed.longestStand);
                } else {
                    played = windowBenchMpvStart(movie, size, soundServer.has_value());
                }
                if (!played) {
                    std::printf("mpv did not show its first picture\n");
                    continue;
                }
                std::printf("%-12s Space to the first new picture %4.0f ms, the longest stand in 2.4 s %4.0f ms (%d pictures); load %s\n",
                    ours ? "review window" : "mpv", played->firstPicture, played->longestStand, played->pictures, load.c_str());
                firsts[ours ? 0 : 1].push_back(played->firstPicture);
                stands[ours ? 0 : 1].push_back(played->longestStand);
            }
        }
        windowBenchPrintStarts("the review window:", firsts[0], stands[0]);
        windowBenchPrintStarts("mpv --vo=x11:", firsts[1], stands[1]);
        windowBenchPrintStarts("ours, handed over:", firsts[2], stands[2]);
        std::printf("the review window / mpv: first picture median %.2fx, p95 %.2fx; longest stand median %.2fx, p95 %.2fx\n",
            windowBenchPercentile(firsts[0], 0.5) / windowBenchPercentile(firsts[1], 0.5),
            windowBenchPercentile(firsts[0], 0.95) / windowBenchPercentile(firsts[1], 0.95),
            windowBenchPercentile(stands[0], 0.5) / windowBenchPercentile(stands[1], 0.5),
            windowBenchPercentile(stands[0], 0.95) / windowBenchPercentile(stands[1], 0.95));
        return 0;
    }

    if (starts > 0) {
        // Play pressed as each window's first frame shows, `starts` times.
        std::vector<double> firsts, stands;
        for (int start = 0; start < starts; ++start) {
            const WindowBenchPlayed played = windowBenchPlay(coordinator, movie, 2.5, true);
            firsts.push_back(played.firstPicture);
            stands.push_back(played.longestStand);
        }
        std::printf("%d starts%s: the first picture after the press median %.0f ms, max %.0f; the longest stand after it median %.0f ms, max "
                    "%.0f; load %s\n",
            starts, soundServer ? " with sound" : "", median(firsts), windowBenchPercentile(firsts, 1), median(stands),
            windowBenchPercentile(stands, 1), loadAverage().c_str());
        return 0;
    }

    if (playSeconds > 0) {
        // Played as soon as the window shows (the stands at play start), and
        // the pictures' size, as the player converts them for the view.
        QSize view;
        for (int turn = 0; turn < turns; ++turn) {
            windowBenchPlay(coordinator, movie, 2.5, true);
            BenchReviewWindow window(coordinator, movie);
            view = window.pictureSize();
            if (turn == 0)
                std::printf("the window %dx%d, its view %dx%d, pictures %dx%d\n", window.windowSize().width(), window.windowSize().height(),
                    window.viewSize().width(), window.viewSize().height(), view.width(), view.height());
        }
        const std::vector<std::string> ffmpeg { "-v", "error", "-re", "-i", movie.string(), "-t", std::to_string(playSeconds), "-vf",
            "scale=" + std::to_string(view.width()) + ":" + std::to_string(view.height()) + ",format=bgra", "-f", "null", "-" };
        std::vector<double> ours, peer;
        for (int turn = 0; turn < turns; ++turn) {
            for (int side = 0; side < 2; ++side) {
                if ((side == 0) == (turn % 2 == 0)) {
                    ours.push_back(windowBenchPlay(coordinator, movie, playSeconds, false).cpu);
                    continue;
                }
                const std::string load = loadAverage();
                const ProcessRun run = measureProcess("ffmpeg", ffmpeg, static_cast<int>(playSeconds * 1000 + 60000));
                peer.push_back(run.cpuSeconds);
                std::printf("play %.0f s: ffmpeg -re to %dx%d BGRA CPU %.2f s (%.0f %% of one core), load %s%s\n", playSeconds, view.width(), view.height(),
                    run.cpuSeconds, 100 * run.cpuSeconds / run.wallSeconds, load.c_str(), run.succeeded ? "" : " (failed)");
                std::fflush(stdout);
            }
        }
        std::printf("play CPU, the review window / ffmpeg: %.2fx (medians %.2f s, %.2f s over %zu turns each, order alternating)\n",
            median(ours) / median(peer), median(ours), median(peer), ours.size());
    }

    if (seeks > 0) {
        std::mt19937 random(11);
        std::uniform_int_distribution<int> pick(0, windowBenchFrames - 2);
        std::vector<int> targets;
        for (int i = 0; i < seeks; ++i)
            targets.push_back(pick(random));
        // Two turns each, the order alternating; a turn is every target once.
        std::vector<double> ours, mpv;
        for (int turn = 0; turn < 2; ++turn) {
            for (int side = 0; side < 2; ++side) {
                if ((side == 0) == (turn % 2 == 0)) {
                    const auto times = windowBenchSeeks(coordinator, movie, targets);
                    windowBenchPrintSeeks("far exact seeks, the review window:", times);
                    ours.insert(ours.end(), times.begin(), times.end());
                    continue;
                }
                BenchMpv peer(movie, folder);
                if (!peer.ready()) {
                    std::printf("mpv did not start\n");
                    continue;
                }
                std::vector<double> times;
                for (const int frame : targets)
                    if (const auto time = peer.seek((frame + 0.5) / fixtureFps))
                        times.push_back(*time);
                windowBenchPrintSeeks("far exact seeks, mpv --hr-seek=yes:", times);
                mpv.insert(mpv.end(), times.begin(), times.end());
            }
        }
        windowBenchPrintSeeks("far exact seeks, the review window, all:", ours);
        windowBenchPrintSeeks("far exact seeks, mpv --hr-seek=yes, all:", mpv);
    }
    return 0;
}
