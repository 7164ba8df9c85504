// The review timeline's filmstrip of a one-hour recording: from the request to
// the last thumbnail, with a fresh window cache each run (the file itself is in
// the page cache after the first). The movie is 1920 x 1080 at 30 fps at a small
// bit rate: 30 s made by ffmpeg, repeated without re-encoding to one hour. By
// default it is encoded as our recorder writes (libx264 `zerolatency`: no
// B-frames, a key frame every second); `2s` makes the earlier fixture (x264's
// defaults with B-frames, a key frame every 2 s) to compare with older figures.
// Run pinned: taskset -c 0,1 build/bench/FilmstripBenchmark [runs] [track width] [recorder | 2s]

#include "KivoVesk/VideoEdit/VideoEditList.h"
#include "KivoVesk/VideoEdit/VideoSourceInfo.h"
#include "KivoVeskApp/RecordingTimeline/RecordingFilmstrip.h"
#include "KivoVeskApp/RecordingTimeline/RecordingTimelineLayout.h"
#include "testsupport/EventLoopWait.h"

#include <QtCore/QThread>
#include <QtGui/QGuiApplication>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

using namespace kivo;

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const double trackWidth = argc > 2 ? std::atof(argv[2]) : 1232; // a 1280-point window
    const auto folder = std::filesystem::temp_directory_path() / "kivo-filmstrip-bench";
    std::filesystem::create_directories(folder);
    const bool earlierFixture = argc > 3 && std::string(argv[3]) == "2s";
    const std::string name = earlierFixture ? "2s" : "recorder";
    const auto piece = folder / ("piece-" + name + ".mp4");
    const auto hour = folder / ("hour-" + name + ".mp4");
    if (!std::filesystem::exists(hour)) {
        const std::string encoding = earlierFixture ? "-g 60" : "-tune zerolatency -g 30";
        const std::string makePiece = "ffmpeg -v error -y -f lavfi -i testsrc2=size=1920x1080:rate=30 -t 30 -c:v libx264 -preset veryfast "
                                      "-b:v 400k "
            + encoding + " -pix_fmt yuv420p '" + piece.string() + "'";
        const std::string makeHour = "ffmpeg -v error -y -stream_loop 119 -i '" + piece.string() + "' -c copy '" + hour.string() + "'";
        if (std::system(makePiece.c_str()) != 0 || std::system(makeHour.c_str()) != 0) {
            std::fprintf(stderr, "ffmpeg could not make the movie\n");
            return 1;
        }
    }
    const VideoEditList edit(VideoSourceInfo::load(hour));
    const RecordingTimelineLayout layout(edit, trackWidth + 2 * RecordingTimelineLayout::inset);
    const int count = layout.filmstripTileCount();
    std::printf("movie (%s): %.0f s, %.0f x %.0f, %.1f MB; %d tiles on a %.0f-point track; %d cores seen, %d decoders\n",
        name.c_str(), edit.source().duration.seconds(), edit.source().size.width(), edit.source().size.height(),
        double(std::filesystem::file_size(hour)) / 1e6, count, trackWidth, QThread::idealThreadCount(),
        std::clamp(QThread::idealThreadCount(), 1, 4));

    std::vector<double> times;
    for (int run = 0; run < runs; ++run) {
        RecordingFilmstrip filmstrip;
        const auto start = std::chrono::steady_clock::now();
        filmstrip.request(RecordingFilmstripRequest::make(hour, layout.duration(), count), edit);
        if (!test::waitWithEvents([&] { return !filmstrip.isLoadingThumbnails(); }, 120000)) {
            std::fprintf(stderr, "the load did not end\n");
            return 1;
        }
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        times.push_back(seconds);
        std::printf("run %d: %zu of %d thumbnails in %.0f ms\n", run + 1, filmstrip.thumbnails().size(), count, seconds * 1000);
    }
    std::sort(times.begin(), times.end());
    std::printf("median %.0f ms, worst %.0f ms (goal: all thumbnails under 1000 ms)\n", times[times.size() / 2] * 1000, times.back() * 1000);
    return 0;
}
