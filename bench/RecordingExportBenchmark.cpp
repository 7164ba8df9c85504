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
    const std::string length = std::to_string(seconds);
    const std::string make = "ffmpeg -v error -y -f lavfi -i testsrc2=size=1920x1080:rate=30 -f lavfi -i sine=frequency=440:sample_rate=48000 -t "
        + length + " -c:v libx264 -preset veryfast -g 60 -pix_fmt yuv420p -c:a aac " + source.string();
    if (std::system(make.c_str()) != 0) {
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
    const std::string theirs = (folder / "ffmpeg.mp4").string();
    const std::string command = "ffmpeg -v error -y -i " + source.string() + " -filter_complex \"" + graph
        + "\" -map [v] -map [a] -c:v libx264 -preset veryfast -tune zerolatency -b:v "
        + std::to_string(RecordingEncoder::bitRate(RecordingCodec::h264, width, height, 30))
        + " -g 60 -bf 0 -pix_fmt yuv420p -c:a aac -b:a 192k " + theirs;
    const double childBefore = cpuSeconds(RUSAGE_CHILDREN);
    const auto ffmpegStarted = std::chrono::steady_clock::now();
    const int ffmpegStatus = std::system(command.c_str());
    const double ffmpegWall = wallSince(ffmpegStarted);
    const double ffmpegCpu = cpuSeconds(RUSAGE_CHILDREN) - childBefore;

    auto duration = [](const std::filesystem::path& file) {
        const std::string probe = "ffprobe -v error -show_entries format=duration -of csv=p=0 " + file.string();
        std::string out;
        if (FILE* pipe = ::popen(probe.c_str(), "r")) {
            char line[128];
            while (std::fgets(line, sizeof line, pipe))
                out += line;
            ::pclose(pipe);
        }
        return std::atof(out.c_str());
    };
    std::printf("export of %.0f s 1080p30 with two 5 s cuts, crop to %d x %d and a blur region:\n", seconds, width, height);
    std::printf("kivo:   %.2f s wall, %.2f s CPU, movie %.2f s\n", ourWall, ourCpu, duration(ours));
    std::printf("ffmpeg: %.2f s wall, %.2f s CPU, movie %.2f s%s\n", ffmpegWall, ffmpegCpu, duration(theirs),
        ffmpegStatus == 0 ? "" : " (ffmpeg failed)");
    std::printf("ratio kivo/ffmpeg: %.2fx wall, %.2fx CPU\n", ourWall / ffmpegWall, ourCpu / ffmpegCpu);
    std::filesystem::remove_all(folder);
    return 0;
}
