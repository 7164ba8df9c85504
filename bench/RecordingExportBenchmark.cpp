// Exports a 1920 x 1080, 30 fps movie with sound, cut twice (two 5 s stretches
// removed), cropped to 90 % and with one blur region over most of it, then lets
// ffmpeg do the same with the equivalent filter graph and the same encoder
// settings; prints wall time and CPU of each and their ratio.
// Run pinned: taskset -c 0,1 build/bench/RecordingExportBenchmark [seconds]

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

    const auto ours = folder / "kivo.mp4";
    const double cpuBefore = cpuSeconds(RUSAGE_SELF);
    const auto started = std::chrono::steady_clock::now();
    exportEditedMovie(source, list, ours, [](double) {});
    const double ourWall = wallSince(started);
    const double ourCpu = cpuSeconds(RUSAGE_SELF) - cpuBefore;

    // The same edit as one filter graph: the blurred patch (three box passes, as
    // our blur) laid over its place while the region is active, the crop, then
    // the two stretches left out of picture and sound; the same encoder settings.
    const QSizeF size = list.outputSize();
    const int width = static_cast<int>(size.width()), height = static_cast<int>(size.height());
    const std::string cuts = "not(between(t\\," + std::to_string(firstCut) + "\\," + std::to_string(firstCut + 5) + ")+between(t\\,"
        + std::to_string(secondCut) + "\\," + std::to_string(secondCut + 5) + "))";
    const std::string graph = "[0:v]split[base][patch];[patch]crop=576:324:576:324,boxblur=9:3[blurred];"
                              "[base][blurred]overlay=576:324:enable='between(t\\,5\\,"
        + std::to_string(seconds - 5) + ")',crop=" + std::to_string(width) + ":" + std::to_string(height) + ":96:54,select='" + cuts
        + "',setpts=N/30/TB[v];[0:a]aselect='" + cuts + "',asetpts=N/SR/TB[a]";
    const auto theirs = folder / "ffmpeg.mp4";
    const QStringList ffmpegArguments { QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-y"), QStringLiteral("-i"),
        pathArgument(source), QStringLiteral("-filter_complex"), QString::fromStdString(graph), QStringLiteral("-map"),
        QStringLiteral("[v]"), QStringLiteral("-map"), QStringLiteral("[a]"), QStringLiteral("-c:v"), QStringLiteral("libx264"),
        QStringLiteral("-preset"), QStringLiteral("veryfast"), QStringLiteral("-tune"), QStringLiteral("zerolatency"),
        QStringLiteral("-b:v"), QString::number(RecordingEncoder::bitRate(RecordingCodec::h264, width, height, 30)),
        QStringLiteral("-g"), QStringLiteral("60"), QStringLiteral("-bf"), QStringLiteral("0"), QStringLiteral("-pix_fmt"),
        QStringLiteral("yuv420p"), QStringLiteral("-c:a"), QStringLiteral("aac"), QStringLiteral("-b:a"), QStringLiteral("192k"),
        pathArgument(theirs) };
    const double childBefore = cpuSeconds(RUSAGE_CHILDREN);
    const auto ffmpegStarted = std::chrono::steady_clock::now();
    const bool ffmpegDone = runTool(QStringLiteral("ffmpeg"), ffmpegArguments, 1'800'000);
    const double ffmpegWall = wallSince(ffmpegStarted);
    const double ffmpegCpu = cpuSeconds(RUSAGE_CHILDREN) - childBefore;

    auto duration = [](const std::filesystem::path& file) {
        QByteArray out;
        runTool(QStringLiteral("ffprobe"),
            { QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-show_entries"), QStringLiteral("format=duration"),
                QStringLiteral("-of"), QStringLiteral("csv=p=0"), pathArgument(file) },
            60'000, &out);
        return out.trimmed().toDouble();
    };
    std::printf("export of %.0f s 1080p30 with two 5 s cuts, crop to %d x %d and a blur region:\n", seconds, width, height);
    std::printf("kivo:   %.2f s wall, %.2f s CPU, movie %.2f s\n", ourWall, ourCpu, duration(ours));
    std::printf("ffmpeg: %.2f s wall, %.2f s CPU, movie %.2f s%s\n", ffmpegWall, ffmpegCpu, duration(theirs),
        ffmpegDone ? "" : " (ffmpeg failed)");
    std::printf("ratio kivo/ffmpeg: %.2fx wall, %.2fx CPU\n", ourWall / ffmpegWall, ourCpu / ffmpegCpu);
    std::printf("load average at the end: %s\n", loadAverage().c_str());
    std::filesystem::remove_all(folder);
    return 0;
}
