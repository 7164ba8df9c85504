// Plays a movie at 1x with sound into a private null sink and writes a line for
// each picture shown: its movie time, the wall time since play, the player's
// time then, and the page faults taken since play. The longest a picture stood says where a stall is.
//   scripts/test-session taskset -c 0,1 build/bench/RecordingPlayTrace MOVIE [seconds] [trace file] [seconds before play]

#include "BenchEventWait.h"
#include "RecordingBenchSupport.h"

#include "KivoVesk/VideoEdit/FFmpegReviewPlayer.h"
#include "Platform/Clock.h"
#include "testsupport/EventLoopWait.h"
#include "testsupport/PrivateSoundServer.h"

#include <QtGui/QGuiApplication>

#include <cstdio>
#include <sys/resource.h>
#include <unistd.h>

using namespace kivo;

namespace {

// Page faults this process took so far: fresh memory touched first costs one per page.
long playTracePageFaults()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt + usage.ru_majflt;
}

}

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    if (argc < 2)
        return 2;
    const std::filesystem::path movie = argv[1];
    const double playSeconds = argc > 2 ? std::atof(argv[2]) : 30;
    FILE* trace = argc > 3 ? std::fopen(argv[3], "w") : stdout;
    const auto folder = std::filesystem::temp_directory_path() / ("kivo-play-trace-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    test::PrivateSoundServer server(folder / "runtime");
    if (!server.ready() || !test::PrivateSoundServer::pactl({ "set-default-sink", "spk" }))
        return 1;
    FFmpegReviewPlayer player(movie, Clock::system());
    player.setDisplaySize(QSize(960, 540));
    bool first = true;
    long faultsAtPlay = 0;
    auto started = std::chrono::steady_clock::now();
    double previous = -1, previousWall = 0, longest = 0, longestAt = 0;
    player.setFrameObserver([&](const QImage&, const MediaTime& time) {
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        if (!first) {
            std::fprintf(trace, "%.4f %.4f %.4f %ld\n", time.seconds(), wall, player.currentTime().seconds(), playTracePageFaults() - faultsAtPlay);
            if (previous >= 0 && wall - previousWall > longest) {
                longest = wall - previousWall;
                longestAt = previous;
            }
            previous = time.seconds();
            previousWall = wall;
        }
        first = false;
    });
    test::waitWithEvents([&] { return !first; }, 20000);
    // A user looks at the first frame before pressing play.
    const double before = argc > 4 ? std::atof(argv[4]) : 0;
    const auto waited = std::chrono::steady_clock::now();
    bench::sleepingWait([] { return false; }, static_cast<int>(before * 1000));
    std::printf("looked at the first frame for %.0f ms before play\n",
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - waited).count());
    double load[1] = { 0 };
    getloadavg(load, 1);
    faultsAtPlay = playTracePageFaults();
    started = std::chrono::steady_clock::now();
    player.play();
    bench::sleepingWait([&] { return player.currentTime().seconds() >= playSeconds || player.rate() == 0; }, static_cast<int>(playSeconds * 1000 + 30000), 10);
    player.pause();
    std::printf("longest a picture stood %.0f ms (the picture at %.3f s), %llu dropped, %ld page faults while playing, load %.1f\n", longest * 1000,
        longestAt, static_cast<unsigned long long>(player.droppedFrames()), playTracePageFaults() - faultsAtPlay, load[0]);
    if (trace != stdout)
        std::fclose(trace);
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    return 0;
}
