// What a recording's stop costs as the movie grows: the rewrite of the
// fragmented movie into a regular MP4 with its index in front
// (moveMovieIndexToFront), the last step of every stop, and the same for a
// movie a killed app left (InterruptedRecording::finish, at the next start).
// The movie is made by ffmpeg: ten seconds of 1080p at 30 fps and about the
// recorder's bit rate with sound, stream-copied into quarter-second fragments
// for the length asked.
//   RecordingStopBenchmark [minutes=10] [rounds=3] [folder=/tmp]

#include "KivoVesk/Recording/InterruptedRecording.h"
#include "KivoVesk/Recording/RecordingEncoder.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace {

bool stopBenchRun(const std::string& command)
{
    return std::system(command.c_str()) == 0;
}

double stopBenchSeconds(const std::function<void()>& step)
{
    const auto start = std::chrono::steady_clock::now();
    step();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}

int main(int argc, char** argv)
{
    const int minutes = argc > 1 ? std::atoi(argv[1]) : 10;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 3;
    const std::filesystem::path folder = std::filesystem::path(argc > 3 ? argv[3] : "/tmp") / "kivo-stop-bench";
    std::filesystem::create_directories(folder);
    const auto piece = folder / "piece.mp4";
    const auto list = folder / "pieces.txt";
    const auto fragmented = folder / "fragmented.mp4";
    if (!stopBenchRun("ffmpeg -v error -y -f lavfi -i testsrc2=size=1920x1080:rate=30 -f lavfi -i sine=frequency=440:sample_rate=48000 "
                      "-t 10 -c:v libx264 -preset veryfast -b:v 10M -maxrate 10M -bufsize 20M -pix_fmt yuv420p -c:a aac -b:a 192k '"
            + piece.string() + "'"))
        return 1;
    {
        std::ofstream pieces(list);
        for (int i = 0; i < minutes * 6; ++i)
            pieces << "file '" << piece.string() << "'\n";
    }
    if (!stopBenchRun("ffmpeg -v error -y -f concat -safe 0 -i '" + list.string()
            + "' -c copy -movflags empty_moov+default_base_moof+frag_discont -frag_duration 250000 '" + fragmented.string() + "'"))
        return 1;
    const double megabytes = double(std::filesystem::file_size(fragmented)) / 1e6;
    std::printf("movie: %d min of 1080p30 with sound, %.0f MB in quarter-second fragments\n", minutes, megabytes);
    const int priming = kivo::RecordingEncoder::audioPrimingSamples();
    std::vector<double> stops, recoveries;
    for (int round = 0; round < rounds; ++round) {
        const auto movie = folder / "movie.mp4";
        std::filesystem::copy_file(fragmented, movie, std::filesystem::copy_options::overwrite_existing);
        stops.push_back(stopBenchSeconds([&] { kivo::moveMovieIndexToFront(movie, priming); }));
        std::filesystem::copy_file(fragmented, movie, std::filesystem::copy_options::overwrite_existing);
        recoveries.push_back(stopBenchSeconds([&] { kivo::InterruptedRecording::finish(movie); }));
        std::printf("round %d: stop's rewrite %.3f s, killed movie's finish %.3f s\n", round + 1, stops.back(), recoveries.back());
    }
    std::sort(stops.begin(), stops.end());
    std::sort(recoveries.begin(), recoveries.end());
    std::printf("median: stop's rewrite %.3f s (%.0f MB/s), killed movie's finish %.3f s\n", stops[stops.size() / 2],
        megabytes / stops[stops.size() / 2], recoveries[recoveries.size() / 2]);
    std::filesystem::remove_all(folder);
    return 0;
}
