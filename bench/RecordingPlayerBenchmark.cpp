// The review player against peers doing the same work in the same run, in
// turns whose order alternates, the load printed beside each figure:
// - opening a long 1080p60 movie to its first frame's pixels at the X server
//   in a 960 x 540 window (in this process; and as a whole process, started,
//   showing the frame and ended, against ffplay's whole process doing that);
// - playing 1080p60 at 1x (frames late by more than one frame period), its CPU
//   against ffmpeg decoding at 1x (-re) to 960 x 540 BGRA pictures, as ours
//   hands the view, and the sound; ffplay's lag behind its sound beside ours;
// - exact seeks (request to frame shown).
// Run it on the test desktop, pinned (ffplay needs a display):
//   scripts/test-session taskset -c 0,1 build/bench/RecordingPlayerBenchmark [seconds] [seeks] [play turns]
// With 0 seconds only the seeks are measured; with play turns, only the play
// beside ffmpeg, that many turns each (order alternating), nothing else. A seek is timed twice: to the
// first picture shown after the request (a far seek shows its key frame
// first) and to the exact frame (the seek's completion).
// These are the player's own figures, without the window: the review window
// as a user runs it (its paint, its timeline, the flush to the server, the
// pixels there) is ReviewWindowBenchmark's, and its figures are the ones
// that count.

#include "BenchEventWait.h"
#include "DisplayPaint.h"
#include "RecordingBenchSupport.h"

#include "KivoVesk/VideoEdit/FFmpegReviewPlayer.h"
#include "Platform/Clock.h"
#include "Platform/MainThread.h"
#include "testsupport/EventLoopWait.h"
#include "testsupport/PrivateSoundServer.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QProcess>
#include <QtCore/QRegularExpression>
#include <QtCore/QTimer>
#include <QtGui/QGuiApplication>
#include <QtGui/QPainter>
#include <QtGui/QRasterWindow>

#include <algorithm>
#include <cstdio>
#include <random>
#include <unistd.h>

using namespace kivo;
using namespace kivo::recordingbench;

namespace {

bool playerBenchRun(const QString& program, const QStringList& arguments, int timeoutMs, QString* errors = nullptr)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForStarted(10000))
        return false;
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished(3000);
        return false;
    }
    if (errors)
        *errors = QString::fromUtf8(process.readAllStandardError());
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

double playerBenchPercentile(std::vector<double> values, double fraction)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, static_cast<std::size_t>(fraction * static_cast<double>(values.size())))];
}

double playerBenchLoad()
{
    double load[1] = { 0 };
    return getloadavg(load, 1) == 1 ? load[0] : -1;
}

// The view the frames are shown in, as a 960 x 540 window's player view: the
// player is told its size, as the view tells it.
const QSize playerBenchView(960, 540);

// What the view does with each frame: draw it into the window, scaled when it
// does not come at the window's size.
void playerBenchPaint(QImage& window, const QImage& frame)
{
    QPainter painter(&window);
    if (frame.size() == window.size()) {
        painter.drawImage(QPointF(0, 0), frame);
        return;
    }
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    painter.drawImage(QRectF(window.rect()), frame);
}

// A 960 x 540 window showing the player's frames as the view does; notes
// when it has painted one.
class PlayerBenchWindow : public QRasterWindow {
public:
    PlayerBenchWindow()
    {
        resize(playerBenchView);
        show();
    }
    void showFrame(const QImage& frame)
    {
        m_frame = frame;
        update();
    }
    bool painted = false;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        if (m_frame.isNull()) {
            painter.fillRect(QRect(QPoint(), size()), Qt::black);
            return;
        }
        painter.setRenderHint(QPainter::SmoothPixmapTransform, m_frame.size() != size());
        painter.drawImage(QRectF(QPoint(), size()), m_frame);
        painted = true;
    }

private:
    QImage m_frame;
};

// From nothing to the movie's first frame at the X server: a window shown,
// the player opened on the movie, its first frame painted into the window,
// then one round trip (the server has done the put once it answers). In ms.
double playerBenchOpenToPixels(const std::filesystem::path& movie)
{
    QElapsedTimer timer;
    timer.start();
    PlayerBenchWindow window;
    FFmpegReviewPlayer player(movie, Clock::system());
    player.setDisplaySize(playerBenchView);
    player.setFrameObserver([&](const QImage& frame, const MediaTime&) {
        if (!window.painted)
            window.showFrame(frame);
    });
    bench::sleepingWait([&] { return window.painted; }, 20000);
    QCoreApplication::processEvents();
    bench::serverRoundTrip();
    return window.painted ? timer.nsecsElapsed() / 1e6 : -1;
}

}

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    // The whole-process open: this program again, as ffplay is started.
    if (argc > 2 && std::string(argv[1]) == "--open-once")
        return playerBenchOpenToPixels(argv[2]) < 0 ? 1 : 0;
    const double playSeconds = argc > 1 ? std::atof(argv[1]) : 60;
    const int seeks = argc > 2 ? std::atoi(argv[2]) : 60;
    const bool seeksOnly = playSeconds <= 0;
    const int playTurns = argc > 3 ? std::max(1, std::atoi(argv[3])) : 0;
    const bool playOnly = playTurns > 0 && !seeksOnly;
    const auto folder = std::filesystem::temp_directory_path() / ("kivo-player-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    test::PrivateSoundServer server(folder / "runtime");
    if (!server.ready() || !test::PrivateSoundServer::pactl({ "set-default-sink", "spk" })) {
        std::fprintf(stderr, "the private sound server did not start\n");
        return 1;
    }

    // A 10 s 1080p60 clip encoded as our recordings are (libx264, zerolatency: no
    // B-frames, a key frame every second), looped into
    // the 10-minute movie and the movie played.
    const auto clip = folder / "clip.mp4", longMovie = folder / "long.mp4", played = folder / "played.mp4";
    const QString clipPath = QString::fromStdString(clip.string());
    if (!playerBenchRun("ffmpeg",
            { "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc2=size=1920x1080:rate=60:duration=10", "-f", "lavfi", "-i",
                "sine=frequency=440:sample_rate=48000:duration=10", "-c:v", "libx264", "-preset", "veryfast", "-tune", "zerolatency", "-g", "60", "-pix_fmt",
                "yuv420p", "-c:a", "aac", clipPath },
            600000)
        || (!playOnly
            && !playerBenchRun("ffmpeg", { "-v", "error", "-y", "-stream_loop", "59", "-i", clipPath, "-c", "copy", QString::fromStdString(longMovie.string()) }, 600000))
        || (!seeksOnly
            && !playerBenchRun("ffmpeg",
            { "-v", "error", "-y", "-stream_loop", QString::number(static_cast<int>(playSeconds / 10)), "-i", clipPath, "-t",
                QString::number(playSeconds), "-c", "copy", QString::fromStdString(played.string()) },
            600000))) {
        std::fprintf(stderr, "ffmpeg could not make the movies\n");
        return 1;
    }
    std::printf("machine: %ld cores, load average %.1f at the start\n", sysconf(_SC_NPROCESSORS_ONLN), playerBenchLoad());

    // Opening the 10-minute movie to its first frame's pixels at the server,
    // five times in this process; then five turns of whole processes, ours
    // (this program with --open-once) and ffplay (start, window, first frame,
    // exit), the order alternating.
    if (!seeksOnly) {
    if (!playOnly) {
    std::vector<double> opens;
    for (int run = 0; run < 5; ++run)
        opens.push_back(playerBenchOpenToPixels(longMovie));
    std::printf("open 10 min 1080p60 to first frame at the server, in process: kivo median %.0f ms (max %.0f), load %s\n",
        playerBenchPercentile(opens, 0.5), playerBenchPercentile(opens, 1), loadAverage().c_str());
    const std::string self = QCoreApplication::applicationFilePath().toStdString();
    std::vector<double> ourWholeWall, ourWholeCpu, ffplayWholeWall, ffplayWholeCpu;
    for (int turn = 0; turn < 6; ++turn) {
        const bool ours = (turn % 2 == 0) == (turn / 2 % 2 == 0); // ours, ffplay; ffplay, ours; ...
        const ProcessRun run = ours ? measureProcess(self, { "--open-once", longMovie.string() }, 30000)
                                    : measureProcess("ffplay", { "-v", "error", "-autoexit", "-an", "-t", "0.017", "-x", "960", "-y", "540", longMovie.string() },
                                        30000);
        if (!run.succeeded)
            continue;
        (ours ? ourWholeWall : ffplayWholeWall).push_back(run.wallSeconds * 1000);
        (ours ? ourWholeCpu : ffplayWholeCpu).push_back(run.cpuSeconds * 1000);
    }
    std::printf("open to first frame as a whole process (start to exit): kivo median %.0f ms (CPU %.0f ms), ffplay %.0f ms (CPU %.0f ms): "
                "%.2fx wall, %.2fx CPU; load %s\n",
        median(ourWholeWall), median(ourWholeCpu), median(ffplayWholeWall), median(ffplayWholeCpu), median(ourWholeWall) / median(ffplayWholeWall),
        median(ourWholeCpu) / median(ffplayWholeCpu), loadAverage().c_str());
    }

    // Playing at 1x with sound into the private server's null sink. The lag
    // of the picture behind the sound (the clock) is taken as each frame is
    // shown, and every 30 ms of the picture showing then (as ffplay's status
    // line samples its A-V difference), with the longest a picture stood while
    // the clock ran (looked at every 30 ms; not while the sound starts).
    const auto playOurs = [&] {
        FFmpegReviewPlayer player(played, Clock::system());
        player.setDisplaySize(playerBenchView);
        QImage window(playerBenchView, QImage::Format_RGB32);
        int shown = 0, late = 0;
        std::vector<double> lags, sampledLags;
        std::optional<double> showing; // the movie time of the picture showing
        QElapsedTimer sinceShown;
        double longestGap = 0;
        bool first = true;
        player.setFrameObserver([&](const QImage& frame, const MediaTime& time) {
            if (first) {
                first = false;
                return;
            }
            ++shown;
            const double lateBy = player.currentTime().seconds() - time.seconds();
            lags.push_back(lateBy);
            if (lateBy > 1.0 / 60)
                ++late;
            showing = time.seconds();
            sinceShown.start();
            playerBenchPaint(window, frame);
        });
        test::waitWithEvents([&] { return !first; }, 20000);
        const double cpuBefore = cpuSeconds(RUSAGE_SELF);
        const auto started = std::chrono::steady_clock::now();
        const double loadBefore = playerBenchLoad();
        QTimer sampler;
        QObject::connect(&sampler, &QTimer::timeout, [&] {
            if (showing && player.status() == ReviewPlayerStatus::playing) {
                sampledLags.push_back(player.currentTime().seconds() - *showing);
                longestGap = std::max(longestGap, sinceShown.nsecsElapsed() / 1e6);
            }
        });
        sampler.start(30);
        player.play();
        // Looked at every 50 ms: the CPU of this process is the player's figure.
        bench::sleepingWait([&] { return player.rate() == 0; }, static_cast<int>(playSeconds * 1000 + 30000), 50);
        sampler.stop();
        const double wall = wallSince(started);
        const double cpu = cpuSeconds(RUSAGE_SELF) - cpuBefore;
        std::printf("play %.0f s 1080p60 at 1x: kivo %.1f s wall, %d frames shown, %d later than one period, %llu dropped, "
                    "CPU %.1f s (%.0f %% of one core), load %.1f\n",
            playSeconds, wall, shown, late, static_cast<unsigned long long>(player.droppedFrames()), cpu, 100 * cpu / wall, loadBefore);
        std::printf("  kivo lag behind the sound: as shown median %.0f ms, worst %.0f ms; every 30 ms median %.0f ms, p95 %.0f ms, worst %.0f "
                    "ms; longest a picture stood while playing %.0f ms\n",
            playerBenchPercentile(lags, 0.5) * 1000, playerBenchPercentile(lags, 1) * 1000, playerBenchPercentile(sampledLags, 0.5) * 1000,
            playerBenchPercentile(sampledLags, 0.95) * 1000, playerBenchPercentile(sampledLags, 1) * 1000, longestGap);
        return cpu;
    };
    // The same decoding work in ffmpeg: at 1x, every picture scaled to the
    // view's size as BGRA (what ours hands the view), the sound decoded.
    const std::vector<std::string> ffmpegPlay { "-v", "error", "-re", "-i", played.string(), "-vf",
        "scale=" + std::to_string(playerBenchView.width()) + ":" + std::to_string(playerBenchView.height()) + ",format=bgra", "-f", "null", "-" };
    std::vector<double> ourPlayCpu, ffmpegPlayCpu;
    for (int turn = 0; turn < std::max(2, playTurns); ++turn) {
        for (int side = 0; side < 2; ++side) {
            if ((side == 0) == (turn % 2 == 0)) {
                ourPlayCpu.push_back(playOurs());
                continue;
            }
            const std::string load = loadAverage();
            const ProcessRun run = measureProcess("ffmpeg", ffmpegPlay, static_cast<int>(playSeconds * 1000 + 60000));
            ffmpegPlayCpu.push_back(run.cpuSeconds);
            std::printf("play %.0f s 1080p60 at 1x: ffmpeg -re to %dx%d BGRA %.1f s wall, CPU %.1f s (%.0f %% of one core), load %s%s\n", playSeconds,
                playerBenchView.width(), playerBenchView.height(), run.wallSeconds, run.cpuSeconds, 100 * run.cpuSeconds / run.wallSeconds,
                load.c_str(), run.succeeded ? "" : " (failed)");
        }
    }
    std::printf("play CPU kivo / ffmpeg decoding to the view's pictures: %.2fx (medians %.1f s, %.1f s over %zu turns, order alternating)\n",
        median(ourPlayCpu) / median(ffmpegPlayCpu), median(ourPlayCpu), median(ffmpegPlayCpu), ourPlayCpu.size());
    if (playOnly) {
        std::filesystem::remove_all(folder);
        return 0;
    }
    // ffplay plays with its display and sound: its lag behind its sound beside
    // ours; its CPU is not our work (it draws through its own window and mixer).
    {
        const double childBefore = cpuSeconds(RUSAGE_CHILDREN);
        const auto started = std::chrono::steady_clock::now();
        const double loadBefore = playerBenchLoad();
        QString errors;
        playerBenchRun("ffplay", { "-v", "info", "-stats", "-autoexit", "-x", "960", "-y", "540", QString::fromStdString(played.string()) },
            static_cast<int>(playSeconds * 1000 + 60000), &errors);
        const double wall = wallSince(started);
        const double cpu = cpuSeconds(RUSAGE_CHILDREN) - childBefore;
        // ffplay's status line counts the frames it dropped: "fd=   N", and
        // says how far the picture lies behind the sound: "A-V: x.xxx" (every 30 ms).
        const qsizetype at = errors.lastIndexOf("fd=");
        const int dropped = at < 0 ? -1 : errors.mid(at + 3, 8).trimmed().section(' ', 0, 0).toInt();
        std::vector<double> lags;
        static const QRegularExpression behind("A-V:\\s*(-?[0-9.]+)");
        for (auto match = behind.globalMatch(errors); match.hasNext();)
            lags.push_back(match.next().captured(1).toDouble());
        std::printf("play %.0f s 1080p60 at 1x: ffplay %.1f s wall, %d frames dropped, CPU with display and sound %.1f s (%.0f %% of one core), load %.1f\n", playSeconds,
            wall, dropped, cpu, 100 * cpu / wall, loadBefore);
        std::printf("  ffplay lag behind the sound (A-V every 30 ms): median %.0f ms, p95 %.0f ms, worst %.0f ms (%zu samples)\n",
            playerBenchPercentile(lags, 0.5) * 1000, playerBenchPercentile(lags, 0.95) * 1000, playerBenchPercentile(lags, 1) * 1000, lags.size());
    }

    }

    // Exact seeks to random frames of the 10-minute movie, paused, as a scrub does.
    {
        FFmpegReviewPlayer player(longMovie, Clock::system());
        player.setDisplaySize(playerBenchView);
        QElapsedTimer timer;
        double firstShown = -1;
        player.setFrameObserver([&](const QImage&, const MediaTime&) {
            if (firstShown < 0)
                firstShown = timer.nsecsElapsed() / 1e6;
        });
        timer.start();
        test::waitWithEvents([&] { return firstShown >= 0; }, 20000);
        // Each seek: to the first picture shown, to the exact frame.
        std::vector<double> firstTimes, exactTimes;
        const auto timedSeek = [&](int frame) {
            firstShown = -1;
            std::optional<bool> finished;
            timer.restart();
            player.seek(MediaTime(frame, 60), [&](bool done) { finished = done; });
            test::waitWithEvents([&] { return finished.has_value(); }, 20000);
            exactTimes.push_back(timer.nsecsElapsed() / 1e6);
            firstTimes.push_back(firstShown);
        };
        std::mt19937 random(7);
        std::uniform_int_distribution<int> frame(0, 600 * 60 - 1);
        for (int i = 0; i < seeks; ++i)
            timedSeek(frame(random));
        std::printf("seek, random frames of 10 min 1080p60 (key frame every second): first picture median %.0f ms, p95 %.0f ms; exact frame "
                    "median %.0f ms, p95 %.0f ms over %d\n",
            playerBenchPercentile(firstTimes, 0.5), playerBenchPercentile(firstTimes, 0.95), playerBenchPercentile(exactTimes, 0.5),
            playerBenchPercentile(exactTimes, 0.95), seeks);
        // Scrubbing near the playhead: steps within the same two seconds.
        firstTimes.clear();
        exactTimes.clear();
        for (int i = 0; i < seeks; ++i)
            timedSeek(30 * 60 + (i * 7) % 120);
        std::printf("seek, back and forth within 2 s: first picture median %.0f ms, p95 %.0f ms; exact frame median %.0f ms, p95 %.0f ms; load "
                    "%.1f at the end\n",
            playerBenchPercentile(firstTimes, 0.5), playerBenchPercentile(firstTimes, 0.95), playerBenchPercentile(exactTimes, 0.5),
            playerBenchPercentile(exactTimes, 0.95), playerBenchLoad());

        // A drag of the playhead: a seek every 16 ms (a pointer moving at 60 Hz),
        // each 0.1 s of movie further on, 100 of them; then the pointer rests.
        // Counted: the pictures shown during the drag, of them the exact frames
        // (the seeks that finished before the next replaced them: all a drag
        // showed before key frames were shown on the way), the longest wait for
        // a new picture, and from the last move to its exact frame.
        int pictures = 0, exactFrames = 0;
        double lastPicture = 0, longestWait = 0;
        QElapsedTimer drag;
        player.setFrameObserver([&](const QImage&, const MediaTime&) {
            const double now = drag.nsecsElapsed() / 1e6;
            ++pictures;
            longestWait = std::max(longestWait, now - lastPicture);
            lastPicture = now;
        });
        const int moves = 100;
        std::optional<bool> rested;
        drag.start();
        for (int i = 0; i < moves; ++i) {
            const bool last = i == moves - 1;
            player.seek(MediaTime(3 * 3600 + i * 6, 60), [&, last](bool done) {
                exactFrames += done ? 1 : 0;
                if (last)
                    rested = done;
            });
            if (!last)
                bench::sleepingWait([&] { return drag.nsecsElapsed() >= (i + 1) * 16'000'000LL; }, 1000);
        }
        const double restAt = drag.nsecsElapsed() / 1e6;
        const int duringDrag = pictures, exactDuringDrag = exactFrames;
        test::waitWithEvents([&] { return rested.has_value(); }, 20000);
        std::printf("drag of 100 moves over 10 s of movie in %.0f ms: %d pictures shown during it, %d of them exact frames; longest wait for a "
                    "new picture %.0f ms; rest to exact frame %.0f ms; load %.1f\n",
            restAt, duringDrag, exactDuringDrag, longestWait, drag.nsecsElapsed() / 1e6 - restAt, playerBenchLoad());
    }
    std::filesystem::remove_all(folder);
    return 0;
}
