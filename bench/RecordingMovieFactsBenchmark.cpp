// Reading a movie's facts as the review does before its window opens
// (VideoSourceInfo::load: the container opened, its length, and whether the
// file is cut short), for a movie given: each open's time and their median.
// The file is read once first, so that every open finds it in the page cache.
//
//   taskset -c 4,5 build/bench/RecordingMovieFactsBenchmark MOVIE [opens]

#include "KivoVesk/VideoEdit/VideoSourceInfo.h"

#include <QtCore/QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <vector>

using namespace kivo;

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s MOVIE [opens]\n", argv[0]);
        return 2;
    }
    const std::filesystem::path movie(argv[1]);
    const int opens = argc > 2 ? std::max(1, std::atoi(argv[2])) : 9;
    {
        std::ifstream warm(movie, std::ios::binary);
        std::vector<char> block(1 << 20);
        while (warm.read(block.data(), static_cast<std::streamsize>(block.size())) || warm.gcount() > 0) { }
    }
    std::vector<double> times;
    for (int open = 0; open < opens; ++open) {
        QElapsedTimer timer;
        timer.start();
        const VideoSourceInfo info = VideoSourceInfo::load(movie);
        times.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);
        std::printf("open %d: %.1f ms (%.3f s%s)\n", open + 1, times.back(), info.duration.seconds(), info.cutShort ? ", cut short" : "");
    }
    std::sort(times.begin(), times.end());
    std::printf("median %.1f ms, least %.1f ms, most %.1f ms\n", times[times.size() / 2], times.front(), times.back());
    return 0;
}
