// What the recorder's key-frame interval costs and buys: for 1080p60 movies
// encoded as our recorder encodes them (libx264 `veryfast` `zerolatency`, no
// B-frames, our bit rate) with a key frame every 2 s and every 1 s, the file's
// bit rate and its SSIM against the source pictures, and the review player's
// exact seeks to random frames of a 10-minute movie made from it (request to
// frame delivered). Two kinds of picture: ffmpeg's `testsrc2` (everything moves)
// and a screen of app windows that scrolls for 2 s and rests for 2 s, as a
// screen recording of someone reading does. A third movie with B-frames (a
// camera's or an editor's file, not ours) shows what passing over the
// pictures nothing refers to saves.
//
//   taskset -c 0,1 build/bench/RecordingSeekBenchmark [fixture folder] [seeks]
//
// The fixtures are kept in the folder (default: the temporary folder's
// kivo-seek-bench) and made again only when missing.

#include "BenchEventWait.h"
#include "ReviewMovieFixture.h"

#include "KivoVesk/VideoEdit/FFmpegReviewPlayer.h"
#include "KivoVesk/VideoEdit/MovieFrameReader.h"
#include "Platform/Clock.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QRegularExpression>
#include <QtCore/QCoreApplication>

#include <algorithm>
#include <cstdio>
#include <random>

using namespace kivo;
using namespace kivo::recordingbench;
using namespace kivo::reviewbench;

namespace {

// The mean SSIM of the clip against the pictures it was made from.
double seekBenchSsim(const std::filesystem::path& clip, const FixtureContent& content)
{
    QStringList arguments { "-hide_banner", "-nostats", "-i", pathArgument(clip) };
    QString graph = content.graph;
    // The source's one picture input comes after the clip.
    graph.replace(QStringLiteral("[0:v]"), QStringLiteral("[1:v]"));
    arguments << content.inputs << "-filter_complex" << graph + ";[0:v][src]ssim" << "-f" << "null" << "-";
    const test::HelperRun run = test::runHelperProcess("ffmpeg", arguments, QProcessEnvironment::systemEnvironment(), 1800000);
    const auto match = QRegularExpression("All:([0-9.]+)").match(QString::fromStdString(run.error + run.output));
    return match.hasMatch() ? match.captured(1).toDouble() : -1;
}

double seekBenchPercentile(std::vector<double> values, double fraction)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, static_cast<std::size_t>(fraction * static_cast<double>(values.size())))];
}

// Exact seeks to the same random frames in every movie, paused, as a far scrub does.
std::vector<double> seekBenchSeeks(const std::filesystem::path& movie, int seeks)
{
    FFmpegReviewPlayer player(movie, Clock::system());
    bool shown = false;
    player.setFrameObserver([&](const QImage&, const MediaTime&) { shown = true; });
    bench::sleepingWait([&] { return shown; }, 60000);
    std::mt19937 random(7);
    std::uniform_int_distribution<int> frame(0, fixtureMovieMinutes * 60 * fixtureFps - 1);
    std::vector<double> times;
    for (int i = 0; i < seeks; ++i) {
        QElapsedTimer timer;
        timer.start();
        std::optional<bool> finished;
        player.seek(MediaTime(frame(random), fixtureFps), [&](bool done) { finished = done; });
        bench::sleepingWait([&] { return finished.has_value(); }, 60000);
        times.push_back(timer.nsecsElapsed() / 1e6);
    }
    return times;
}

// Decoding from the key frame before each target to the target, as an exact
// seek does, with every picture decoded or with those nothing refers to passed
// over: the median in milliseconds.
double seekBenchDecodeToTargets(const std::filesystem::path& movie, bool passOver, int seeks)
{
    MovieFrameReader reader(movie, MovieFrameReader::Kind::video, 3);
    std::mt19937 random(11);
    std::uniform_real_distribution<double> target(0, fixtureMovieMinutes * 60.0 - 1);
    std::vector<double> times;
    for (int i = 0; i < seeks; ++i) {
        const double seconds = target(random);
        const auto started = std::chrono::steady_clock::now();
        reader.seek(seconds, passOver);
        while (auto time = reader.decodeVideo())
            if (*time > seconds)
                break;
        times.push_back(wallSince(started) * 1000);
    }
    return seekBenchPercentile(times, 0.5);
}

// Decoding only, as a seek does between the key frame and its target: pictures a second.
double seekBenchDecodeRate(const std::filesystem::path& clip)
{
    MovieFrameReader reader(clip, MovieFrameReader::Kind::video, 3);
    const auto started = std::chrono::steady_clock::now();
    int pictures = 0;
    while (reader.decodeVideo() && pictures < 600)
        ++pictures;
    return pictures / wallSince(started);
}

}

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const std::filesystem::path folder = argc > 1 ? std::filesystem::path(argv[1]) : std::filesystem::temp_directory_path() / "kivo-seek-bench";
    const int seeks = argc > 2 ? std::atoi(argv[2]) : 40;
    std::filesystem::create_directories(folder);
    std::printf("machine: %ld cores, load %s at the start\n", sysconf(_SC_NPROCESSORS_ONLN), loadAverage().c_str());

    struct Row {
        std::string content;
        std::string encoding;
        std::filesystem::path clip, movie;
        bool ssim = true;
    };
    std::vector<Row> rows;
    const FixtureContent contents[] = { fixturePattern(), fixtureScreen(folder) };
    if (contents[1].inputs.isEmpty())
        return 1;
    for (const FixtureContent& content : contents) {
        for (int gop : { 2 * fixtureFps, fixtureFps, fixtureFps / 2 }) {
            char encoding[64];
            std::snprintf(encoding, sizeof encoding, "ours, key frame every %.1f s", double(gop) / fixtureFps);
            rows.push_back({ content.name, encoding, fixtureClip(folder, content, gop), fixtureRecording(folder, content, gop) });
            if (rows.back().movie.empty())
                return 1;
        }
    }
    rows.push_back({ "pattern", "B-frames, key frame every 2 s", folder / "pattern-bframes.mp4", folder / "pattern-bframes-10min.mp4", false });
    if (!fixtureMakeClip(rows.back().clip, contents[0], fixtureBFrameEncoder()) || !fixtureLoop(rows.back().clip, rows.back().movie))
        return 1;

    for (const Row& row : rows) {
        const FixtureContent& content = row.content == "pattern" ? contents[0] : contents[1];
        const double megabits = fileMegabytes(row.clip) * 8 / fixtureClipSeconds;
        const double ssim = row.ssim ? seekBenchSsim(row.clip, content) : -1;
        const double rate = seekBenchDecodeRate(row.clip);
        const std::string loadBefore = loadAverage();
        const std::vector<double> times = seekBenchSeeks(row.movie, seeks);
        std::printf("%-8s %-32s %6.2f Mbit/s  SSIM %.4f  decode %5.0f pictures/s  exact seek median %4.0f ms, p95 %4.0f ms, max %4.0f ms "
                    "(load %s)\n",
            row.content.c_str(), row.encoding.c_str(), megabits, ssim, rate, seekBenchPercentile(times, 0.5), seekBenchPercentile(times, 0.95),
            seekBenchPercentile(times, 1.0), loadBefore.c_str());
        std::printf("         decoding from the key frame to the target: every picture %.0f ms, passing over unreferenced ones %.0f ms (medians)\n",
            seekBenchDecodeToTargets(row.movie, false, seeks), seekBenchDecodeToTargets(row.movie, true, seeks));
        std::fflush(stdout);
    }
    return 0;
}
