// Exports a 1920 x 1080, 30 fps movie with sound, cut twice (two 5 s stretches
// removed), cropped to 90 % and with one blur region over most of it, then lets
// ffmpeg do the same with the equivalent filter graph and the same encoder
// settings, in turns whose order alternates; prints wall time and CPU of each,
// their ratio, the load, and whether both movies hold the same streams.
// Run pinned: taskset -c 0,1 build/bench/RecordingExportBenchmark [seconds] [turns]

#include "KivoVesk/Recording/RecordingEncoder.h"
#include "KivoVesk/VideoEdit/VideoEditExport.h"
#include "KivoVesk/VideoEdit/VideoEditList.h"
#include "KivoVesk/VideoEdit/VideoSourceInfo.h"
#include "bench/RecordingBenchSupport.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

using namespace kivo;
using namespace kivo::recordingbench;

namespace {

MediaTime at(double seconds)
{
    return MediaTime::fromSeconds(seconds, 600);
}

}

int main(int argc, char** argv)
{
    const double seconds = argc > 1 ? std::atof(argv[1]) : 60;
    const int turns = argc > 2 ? std::max(2, std::atoi(argv[2])) : 4;
    const auto folder = std::filesystem::temp_directory_path() / ("kivo-export-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    const auto source = folder / "source.mp4";
    if (!runTool(QStringLiteral("ffmpeg"),
            { QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-y"), QStringLiteral("-f"), QStringLiteral("lavfi"),
                QStringLiteral("-i"), QStringLiteral("testsrc2=size=1920x1080:rate=30"), QStringLiteral("-f"), QStringLiteral("lavfi"),
                QStringLiteral("-i"), QStringLiteral("sine=frequency=440:sample_rate=48000"), QStringLiteral("-t"),
                QString::number(seconds), QStringLiteral("-c:v"), QStringLiteral("libx264"), QStringLiteral("-preset"),
                QStringLiteral("veryfast"), QStringLiteral("-g"), QStringLiteral("60"), QStringLiteral("-pix_fmt"),
                QStringLiteral("yuv420p"), QStringLiteral("-c:a"), QStringLiteral("aac"), pathArgument(source) },
            600'000)) {
        std::fprintf(stderr, "ffmpeg could not make the source movie\n");
        return 1;
    }

    // Cuts a third and two thirds of the way in, 5 s each; crop to the middle 90 %;
    // a blur over the middle of the picture from 5 s to 5 s before the end.
    const double firstCut = seconds / 3, secondCut = 2 * seconds / 3;
    VideoEditList list(VideoSourceInfo::load(source));
    for (double t : { firstCut, firstCut + 5, secondCut, secondCut + 5 })
        list.split(at(t));
    list.removeSegment(at(firstCut + 2.5));
    list.removeSegment(at(secondCut + 2.5));
    list.setCropRect(QRectF(0.05, 0.05, 0.9, 0.9));
    const QUuid blur = list.addBlurRegion(QRectF(0.3, 0.3, 0.3, 0.3), at(5));
    list.updateBlurRegion(blur, std::nullopt, MediaTimeRange::fromTo(at(5), at(seconds - 5)));

    // The same edit in ffmpeg, doing our work: each kept stretch read from a
    // seek to its start (as our export seeks past what is cut away), the
    // blurred patch (three box passes, as our blur) laid over its place while
    // the region is active (in source time), the crop, then the stretches
    // joined; the same encoder settings.
    const QSizeF size = list.outputSize();
    const int width = static_cast<int>(size.width()), height = static_cast<int>(size.height());
    const double kept[3][2] = { { 0, firstCut }, { firstCut + 5, secondCut }, { secondCut + 5, seconds } };
    QStringList ffmpegArguments { QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-y") };
    std::string graph, joined;
    for (int k = 0; k < 3; ++k) {
        ffmpegArguments << QStringLiteral("-ss") << QString::number(kept[k][0], 'f', 3) << QStringLiteral("-t")
                        << QString::number(kept[k][1] - kept[k][0], 'f', 3) << QStringLiteral("-i") << pathArgument(source);
        const std::string n = std::to_string(k);
        graph += "[" + n + ":v]split[base" + n + "][patch" + n + "];[patch" + n + "]crop=576:324:576:324,boxblur=9:3[blurred" + n + "];[base" + n
            + "][blurred" + n + "]overlay=576:324:enable='between(t+" + std::to_string(kept[k][0]) + "\\,5\\," + std::to_string(seconds - 5)
            + ")',crop=" + std::to_string(width) + ":" + std::to_string(height) + ":96:54,setpts=PTS-STARTPTS[v" + n + "];[" + n
            + ":a]asetpts=PTS-STARTPTS[a" + n + "];";
        joined += "[v" + n + "][a" + n + "]";
    }
    graph += joined + "concat=n=3:v=1:a=1[v][a]";
    const auto theirs = folder / "ffmpeg.mp4";
    ffmpegArguments << QStringLiteral("-filter_complex") << QString::fromStdString(graph) << QStringLiteral("-map") << QStringLiteral("[v]")
                    << QStringLiteral("-map") << QStringLiteral("[a]") << QStringLiteral("-c:v") << QStringLiteral("libx264")
                    << QStringLiteral("-preset") << QStringLiteral("veryfast") << QStringLiteral("-tune") << QStringLiteral("zerolatency")
                    << QStringLiteral("-b:v") << QString::number(RecordingEncoder::bitRate(RecordingCodec::h264, width, height, 30))
                    << QStringLiteral("-g") << QStringLiteral("60") << QStringLiteral("-bf") << QStringLiteral("0") << QStringLiteral("-pix_fmt")
                    << QStringLiteral("yuv420p") << QStringLiteral("-c:a") << QStringLiteral("aac") << QStringLiteral("-b:a")
                    << QStringLiteral("192k") << pathArgument(theirs);
    std::vector<std::string> ffmpegArgv;
    for (const QString& argument : ffmpegArguments)
        ffmpegArgv.push_back(argument.toStdString());

    // Ours is an in-process call, ffmpeg a whole process (its start is a
    // tenth of a second of a run of many seconds). Turns alternate which goes first.
    const auto ours = folder / "kivo.mp4";
    std::vector<double> ourWall, ourCpu, ffmpegWall, ffmpegCpu;
    std::printf("export of %.0f s 1080p30 with two 5 s cuts, crop to %d x %d and a blur region; ffmpeg seeks to each kept stretch\n", seconds,
        width, height);
    for (int turn = 0; turn < turns; ++turn) {
        for (int side = 0; side < 2; ++side) {
            const std::string load = loadAverage();
            if ((side == 0) == (turn % 2 == 0)) {
                std::filesystem::remove(ours); // the export will not overwrite
                const double cpuBefore = cpuSeconds(RUSAGE_SELF);
                const auto started = std::chrono::steady_clock::now();
                exportEditedMovie(source, list, ours, [](double) {});
                ourWall.push_back(wallSince(started));
                ourCpu.push_back(cpuSeconds(RUSAGE_SELF) - cpuBefore);
                std::printf("  turn %d kivo:   %.2f s wall, %.2f s CPU (load %s)\n", turn, ourWall.back(), ourCpu.back(), load.c_str());
            } else {
                const ProcessRun run = measureProcess("ffmpeg", ffmpegArgv, 1'800'000);
                ffmpegWall.push_back(run.wallSeconds);
                ffmpegCpu.push_back(run.cpuSeconds);
                std::printf("  turn %d ffmpeg: %.2f s wall, %.2f s CPU (load %s)%s\n", turn, run.wallSeconds, run.cpuSeconds, load.c_str(),
                    run.succeeded ? "" : " (ffmpeg failed)");
            }
        }
    }
    const std::string ourMovie = movieSummary(ours), theirMovie = movieSummary(theirs);
    std::printf("kivo:   median %.2f s wall, %.2f s CPU; movie %s\n", median(ourWall), median(ourCpu), ourMovie.c_str());
    std::printf("ffmpeg: median %.2f s wall, %.2f s CPU; movie %s\n", median(ffmpegWall), median(ffmpegCpu), theirMovie.c_str());
    std::printf("ratio kivo/ffmpeg: %.2fx wall, %.2fx CPU; the movies %s\n", median(ourWall) / median(ffmpegWall),
        median(ourCpu) / median(ffmpegCpu), ourMovie == theirMovie ? "hold the same streams and duration" : "DIFFER");
    std::printf("load average at the end: %s\n", loadAverage().c_str());
    std::filesystem::remove_all(folder);
    return 0;
}
