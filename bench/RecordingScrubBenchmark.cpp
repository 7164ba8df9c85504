// Exact seeks as a user scrubbing meets them, in the review player of a
// 10-minute 1080p60 movie encoded as our recorder encodes (libx264 `veryfast`
// `zerolatency`, a key frame every second, our bit rate), shown in a 960 x 540
// view whose picture every frame is drawn into as the view draws it:
//  - clicks on the timeline: jumps to random frames, each waited for;
//  - frame steps back and forth from where a click landed (the arrow keys);
//  - steps back and forth within two seconds (a short scrub near the playhead);
//  - drags of the playhead forward and back: a move every 16 ms (a pointer at
//    60 Hz), each 0.1 s of movie further on, none waited for.
// Each is timed from the request to its exact frame drawn (median and 95th
// percentile; for a drag, each move to the first exact frame of it or of a
// later move drawn). Beside them, where a far seek's time goes: the same
// decoder alone on the same targets (seek and decode to the target, then the
// conversion at the view's size); ffmpeg's exact seek to the same frames (`-ss`
// before the input: decoded from the key frame, same file, same cores), with
// its own frame threads and with slice threads as ours; and the decode rate of
// both thread kinds.
//
//   taskset -c 0,1 build-bench/bench/RecordingScrubBenchmark [fixture folder] [pattern|screen] [clicks] [player]
//
// With `player`, only the player's figures (clicks, steps, drags): quick
// enough to alternate two builds several times in one run.
// The movies are kept in the folder (default: the temporary folder's
// kivo-seek-bench, shared with RecordingSeekBenchmark) and made only when missing.

#include "BenchEventWait.h"
#include "ReviewMovieFixture.h"

#include "KivoVesk/VideoEdit/FFmpegReviewPlayer.h"
#include "KivoVesk/VideoEdit/MovieFrameReader.h"
#include "Platform/Clock.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QRegularExpression>
#include <QtGui/QGuiApplication>
#include <QtGui/QPainter>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>
#include <unistd.h>

using namespace kivo;
using namespace kivo::recordingbench;
using namespace kivo::reviewbench;

namespace {

const QSize scrubBenchViewSize(960, 540);
constexpr int scrubBenchFrames = fixtureMovieMinutes * 60 * fixtureFps;

double scrubBenchPercentile(std::vector<double> values, double fraction)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, static_cast<std::size_t>(fraction * static_cast<double>(values.size())))];
}

void scrubBenchPrint(const char* what, const std::vector<double>& times)
{
    std::printf("%-52s median %5.1f ms, p95 %5.1f ms, max %5.1f ms (%zu; load %s)\n", what, scrubBenchPercentile(times, 0.5),
        scrubBenchPercentile(times, 0.95), scrubBenchPercentile(times, 1.0), times.size(), loadAverage().c_str());
    std::fflush(stdout);
}

double scrubBenchSeconds(int frame)
{
    return static_cast<double>(frame) / fixtureFps;
}

// Whether a picture of movie time `time` is the one showing at frame `frame`'s
// time: the movie's clock starts with its earliest stream (the sound's
// priming), so pictures lie a little after the frame times asked for.
bool scrubBenchShowsFrame(double time, int frame)
{
    const double asked = scrubBenchSeconds(frame);
    return time <= asked + 1e-6 && asked < time + 1.0 / fixtureFps - 1e-6;
}

// The review player in a view: each frame is drawn into the view's picture
// (scaled when it does not come at the view's size, as the view draws it), and
// the time it was drawn is noted with the movie time it shows.
class ScrubBenchView {
public:
    struct Shown {
        double at = 0; // milliseconds since the view was made
        double time = 0; // the frame's movie time
    };

    explicit ScrubBenchView(const std::filesystem::path& movie)
        : m_player(movie, Clock::system())
        , m_window(scrubBenchViewSize, QImage::Format_RGB32)
    {
        m_clock.start();
        m_player.setDisplaySize(scrubBenchViewSize);
        m_player.setFrameObserver([this](const QImage& frame, const MediaTime& time) {
            QPainter painter(&m_window);
            if (frame.size() == m_window.size()) {
                painter.drawImage(QPointF(0, 0), frame);
            } else {
                painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
                painter.drawImage(QRectF(m_window.rect()), frame);
            }
            painter.end();
            m_shown.push_back({ now(), time.seconds() });
        });
        bench::sleepingWait([&] { return !m_shown.empty(); }, 60000);
    }

    FFmpegReviewPlayer& player() { return m_player; }
    double now() const { return static_cast<double>(m_clock.nsecsElapsed()) / 1e6; }
    const std::vector<Shown>& shown() const { return m_shown; }

    // Seeks to a frame and waits for the seek to finish: from the request to
    // the first picture drawn, and to the exact frame drawn.
    std::pair<double, double> seekAndWait(int frame)
    {
        const std::size_t from = m_shown.size();
        auto finished = std::make_shared<bool>(false);
        const double asked = now();
        m_player.seek(MediaTime(frame, fixtureFps), [finished](bool) { *finished = true; });
        bench::sleepingWait([&] { return *finished; }, 60000);
        double first = -1, exact = -1;
        for (std::size_t i = from; i < m_shown.size(); ++i) {
            if (first < 0)
                first = m_shown[i].at - asked;
            if (exact < 0 && scrubBenchShowsFrame(m_shown[i].time, frame))
                exact = m_shown[i].at - asked;
        }
        return { first, exact };
    }

private:
    FFmpegReviewPlayer m_player;
    QImage m_window;
    QElapsedTimer m_clock;
    std::vector<Shown> m_shown;
};

// A drag of the playhead from frame `from`, `moves` pointer moves 16 ms apart,
// each `step` frames on (back when negative), none waited for; then the
// pointer rests. For each move: from its request to the first exact frame of
// it or of a later move drawn (the last move's is the rest). Also counted: the
// pictures drawn during the drag.
std::vector<double> scrubBenchDrag(ScrubBenchView& view, int from, int step, int moves, int* picturesDuringDrag)
{
    std::vector<std::pair<double, int>> requests; // when asked, the frame asked for
    const std::size_t firstShown = view.shown().size();
    auto rested = std::make_shared<bool>(false);
    const double start = view.now();
    for (int i = 0; i < moves; ++i) {
        bench::sleepingWait([&] { return view.now() >= start + i * 16.0; }, 1000);
        const int target = from + i * step;
        requests.emplace_back(view.now(), target);
        const bool last = i == moves - 1;
        view.player().seek(MediaTime(target, fixtureFps), [rested, last](bool) {
            if (last)
                *rested = true;
        });
    }
    *picturesDuringDrag = static_cast<int>(view.shown().size() - firstShown);
    bench::sleepingWait([&] { return *rested; }, 60000);
    std::vector<double> waits;
    for (std::size_t i = 0; i < requests.size(); ++i) {
        for (std::size_t k = firstShown; k < view.shown().size(); ++k) {
            const auto& shown = view.shown()[k];
            if (shown.at < requests[i].first)
                continue;
            bool exact = false;
            for (std::size_t j = i; j < requests.size() && !exact; ++j)
                exact = scrubBenchShowsFrame(shown.time, requests[j].second);
            if (exact) {
                waits.push_back(shown.at - requests[i].first);
                break;
            }
        }
    }
    return waits;
}

// The same decoder alone on the same targets, as a far seek uses it: a seek
// to the key picture, the pictures decoded up to the target (not converted),
// then the target converted at the view's size.
void scrubBenchParts(const std::filesystem::path& movie, const std::vector<int>& targets, int threads,
    MovieFrameReader::Threading threading = MovieFrameReader::Threading::slicesWhenCut)
{
    MovieFrameReader reader(movie, MovieFrameReader::Kind::video, threads, nullptr, threading);
    reader.setPictureLimit(scrubBenchViewSize);
    std::vector<double> decode, perPicture, pictures, convert;
    for (const int frame : targets) {
        const double seconds = scrubBenchSeconds(frame);
        const auto started = std::chrono::steady_clock::now();
        reader.seek(seconds, true);
        int count = 0;
        while (auto time = reader.decodeVideo()) {
            ++count;
            if (*time >= seconds - 1e-6)
                break;
        }
        const double decoded = wallSince(started) * 1000;
        const auto converting = std::chrono::steady_clock::now();
        reader.decodedVideo();
        convert.push_back(wallSince(converting) * 1000);
        decode.push_back(decoded);
        pictures.push_back(count);
        perPicture.push_back(decoded / std::max(1, count));
    }
    std::printf("the decoder alone (%d threads, %s):\n", threads,
        reader.threadsShareEachPicture() ? "each picture's slices shared" : "several pictures at once");
    scrubBenchPrint("  seek and decode to the target", decode);
    std::printf("  pictures decoded per seek: median %.0f, p95 %.0f\n", scrubBenchPercentile(pictures, 0.5), scrubBenchPercentile(pictures, 0.95));
    scrubBenchPrint("  decode per picture", perPicture);
    scrubBenchPrint("  the target converted at 960 x 540", convert);
}

// ffmpeg's exact seek to a frame (`-ss` before the input: it seeks to the key
// frame and decodes on, dropping the pictures before the time): its own
// figure for decoding up to the first frame out, process start and file open
// left out. `threads` are its input options (none: its defaults).
std::optional<double> scrubBenchFfmpegSeek(const std::filesystem::path& movie, double seconds, const QStringList& threads)
{
    QStringList arguments { "-hide_banner", "-nostats", "-benchmark" };
    arguments << threads << "-ss" << QString::number(seconds, 'f', 6) << "-i" << pathArgument(movie) << "-map" << "0:v"
              << "-frames:v" << "1" << "-f" << "null" << "-";
    const test::HelperRun run = test::runHelperProcess("ffmpeg", arguments, QProcessEnvironment::systemEnvironment(), 120000);
    const auto match = QRegularExpression("rtime=([0-9.]+)s").match(QString::fromStdString(run.error + run.output));
    if (!run.succeeded || !match.hasMatch())
        return std::nullopt;
    return match.captured(1).toDouble() * 1000;
}

// `firstPicture`: the movie time of the first picture (the key pictures lie
// that far after whole seconds).
void scrubBenchFfmpegSeeks(const std::filesystem::path& movie, double firstPicture, const std::vector<int>& targets, const char* name,
    const QStringList& threads)
{
    std::vector<double> times, keyFrames;
    // Half a frame early: the picture showing at the frame's time is the first at or after it.
    for (const int frame : targets)
        if (auto time = scrubBenchFfmpegSeek(movie, (frame - 0.5) / fixtureFps, threads))
            times.push_back(*time);
    // Just after a key picture (two pictures decoded): what the figure holds beside the decoding.
    for (int second = 17; second < 600; second += 61)
        if (auto time = scrubBenchFfmpegSeek(movie, second + firstPicture + 1e-4, threads))
            keyFrames.push_back(*time);
    char what[96];
    std::snprintf(what, sizeof what, "ffmpeg exact seek, %s", name);
    scrubBenchPrint(what, times);
    std::snprintf(what, sizeof what, "  the same just after key frames (two pictures)");
    scrubBenchPrint(what, keyFrames);
}

// Pictures a second decoding the whole clip with the given thread options.
std::optional<double> scrubBenchFfmpegRate(const std::filesystem::path& clip, const QStringList& threads)
{
    QStringList arguments { "-hide_banner", "-nostats", "-benchmark" };
    arguments << threads << "-i" << pathArgument(clip) << "-map" << "0:v" << "-f" << "null" << "-";
    const test::HelperRun run = test::runHelperProcess("ffmpeg", arguments, QProcessEnvironment::systemEnvironment(), 600000);
    const auto match = QRegularExpression("rtime=([0-9.]+)s").match(QString::fromStdString(run.error + run.output));
    if (!run.succeeded || !match.hasMatch() || match.captured(1).toDouble() <= 0)
        return std::nullopt;
    return fixtureClipSeconds * fixtureFps / match.captured(1).toDouble();
}

double scrubBenchOurRate(const std::filesystem::path& clip, int threads, MovieFrameReader::Threading threading)
{
    MovieFrameReader reader(clip, MovieFrameReader::Kind::video, threads, nullptr, threading);
    const auto started = std::chrono::steady_clock::now();
    int pictures = 0;
    while (reader.decodeVideo())
        ++pictures;
    return pictures / wallSince(started);
}

}

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen"); // the view's picture is drawn in memory
    QGuiApplication app(argc, argv);
    const std::filesystem::path folder = argc > 1 ? std::filesystem::path(argv[1]) : std::filesystem::temp_directory_path() / "kivo-seek-bench";
    const bool screen = argc > 2 && std::string(argv[2]) == "screen";
    const int clicks = argc > 3 ? std::atoi(argv[3]) : 60;
    const bool playerOnly = argc > 4 && std::string(argv[4]) == "player";
    const FixtureContent content = screen ? fixtureScreen(folder) : fixturePattern();
    const auto movie = content.inputs.isEmpty() ? std::filesystem::path() : fixtureRecording(folder, content, fixtureFps);
    if (movie.empty()) {
        std::fprintf(stderr, "ffmpeg could not make the movie\n");
        return 1;
    }
    const auto clip = fixtureClip(folder, content, fixtureFps);
    std::printf("machine: %ld cores online, load %s at the start; movie: %s, 10 min 1080p60, a key frame every second\n",
        sysconf(_SC_NPROCESSORS_ONLN), loadAverage().c_str(), content.name);

    std::mt19937 random(7);
    std::uniform_int_distribution<int> anyFrame(0, scrubBenchFrames - 1);
    std::vector<int> targets;
    for (int i = 0; i < clicks; ++i)
        targets.push_back(anyFrame(random));

    {
        ScrubBenchView view(movie);
        std::vector<double> firsts, exacts;
        for (const int frame : targets) {
            const auto [first, exact] = view.seekAndWait(frame);
            firsts.push_back(first);
            exacts.push_back(exact);
        }
        scrubBenchPrint("click, a far jump: first picture drawn", firsts);
        scrubBenchPrint("click, a far jump: exact frame drawn", exacts);

        // Ten frame steps back, then ten forward, from five clicks' frames.
        std::vector<double> back, forward;
        std::uniform_int_distribution<int> landing(fixtureFps, scrubBenchFrames - fixtureFps);
        for (int round = 0; round < 5; ++round) {
            const int landed = landing(random);
            view.seekAndWait(landed);
            for (int step = 1; step <= 10; ++step)
                back.push_back(view.seekAndWait(landed - step).second);
            for (int step = 9; step >= 0; --step)
                forward.push_back(view.seekAndWait(landed - step).second);
        }
        scrubBenchPrint("frame steps back: exact frame drawn", back);
        scrubBenchPrint("frame steps forward: exact frame drawn", forward);

        std::vector<double> near;
        for (int i = 0; i < 60; ++i)
            near.push_back(view.seekAndWait(30 * fixtureFps + (i * 7) % (2 * fixtureFps)).second);
        scrubBenchPrint("back and forth within 2 s: exact frame drawn", near);

        // Drags over 10 s of movie (100 moves of 0.1 s), forward from 3 min, then back to it.
        const int moves = 100, step = fixtureFps / 10, from = 3 * 60 * fixtureFps;
        int pictures = 0;
        const auto forwardDrag = scrubBenchDrag(view, from, step, moves, &pictures);
        std::printf("drag forward, %d moves in 1.6 s: %d pictures drawn during it; rest to exact frame %.0f ms\n", moves, pictures,
            forwardDrag.empty() ? -1.0 : forwardDrag.back());
        scrubBenchPrint("drag forward: each move to an exact frame", forwardDrag);
        const auto backDrag = scrubBenchDrag(view, from + (moves - 1) * step, -step, moves, &pictures);
        std::printf("drag back, %d moves in 1.6 s: %d pictures drawn during it; rest to exact frame %.0f ms\n", moves, pictures,
            backDrag.empty() ? -1.0 : backDrag.back());
        scrubBenchPrint("drag back: each move to an exact frame", backDrag);
    }

    if (playerOnly)
        return 0;
    // Our decoder's threads both ways, on the same targets.
    scrubBenchParts(movie, targets, 3);
    scrubBenchParts(movie, targets, 2, MovieFrameReader::Threading::pictures);
    scrubBenchParts(movie, targets, 3, MovieFrameReader::Threading::pictures);
    const std::vector<int> peerTargets(targets.begin(), targets.begin() + std::min<std::size_t>(targets.size(), 30));
    const double firstPicture = MovieFrameReader(movie, MovieFrameReader::Kind::video).nextVideo().value_or(MovieFrameReader::VideoFrame {}).time;
    scrubBenchFfmpegSeeks(movie, firstPicture, peerTargets, "its frame threads (default)", {});
    scrubBenchFfmpegSeeks(movie, firstPicture, peerTargets, "3 slice threads (as ours)", { "-threads", "3", "-thread_type", "slice" });

    std::printf("decode rate of the 20 s clip (pictures a second):");
    if (auto rate = scrubBenchFfmpegRate(clip, { "-threads", "1" }))
        std::printf(" ffmpeg one thread: %.0f;", *rate);
    for (const char* kind : { "slice", "frame" })
        for (const char* threads : { "2", "3" })
            if (auto rate = scrubBenchFfmpegRate(clip, { "-threads", threads, "-thread_type", kind }))
                std::printf(" ffmpeg %s %s: %.0f;", kind, threads, *rate);
    std::printf(" ours: 3 slice threads %.0f, 2 picture threads %.0f, 3 picture threads %.0f (load %s)\n",
        scrubBenchOurRate(clip, 3, MovieFrameReader::Threading::slicesWhenCut), scrubBenchOurRate(clip, 2, MovieFrameReader::Threading::pictures),
        scrubBenchOurRate(clip, 3, MovieFrameReader::Threading::pictures), loadAverage().c_str());
    return 0;
}
