// A movie's read stopped from another thread (its review window closed) ends
// within a few reads of the disk, whatever part of the read it is in, and
// leaves nothing half-learnt behind: the next read of the same file is whole.
// The fixture is a movie joined with cat from many copies of one piece, which
// the read goes through whole for its pieces.

#include "KivoVesk/VideoEdit/MovieContainerHandoff.h"
#include "KivoVesk/VideoEdit/MovieReadStop.h"
#include "KivoVesk/tests/RecordingTestSupport.h"
#include "KivoVesk/tests/ThreadBytesRead.h"
#include "Platform/CancelledError.h"
#include "testsupport/FileContents.h"
#include "testsupport/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include <unistd.h>

using namespace kivo;
using namespace kivo::recordingtest;

namespace movieReadStopTestLocal {

constexpr int movieReadStopCopies = 24;
constexpr double movieReadStopPieceSeconds = 1;

}

using namespace movieReadStopTestLocal;

TEST(MovieReadStop, AReadStoppedPartWayEndsAtOnceAndTheNextReadOfTheFileIsWhole)
{
    SKIP_OR_FAIL_WITHOUT_PEER(haveFFmpegTools(), "ffmpeg and ffprobe");
    test::TemporaryFolder folder;
    // Pictures that barely compress, so that a second of them is megabytes.
    const auto piece = ffmpegMakes(folder.path(),
        "-f lavfi -i 'nullsrc=s=320x240:r=30:d=" + std::to_string(movieReadStopPieceSeconds)
            + ",geq=random(1)*255:128:128' -c:v libx264 -preset ultrafast -qp 0 -g 30 -pix_fmt yuv420p -f mpegts",
        "piece.ts");
    const std::string bytes = test::readFile(piece);
    ASSERT_FALSE(bytes.empty());
    std::string joined;
    for (int copy = 0; copy < movieReadStopCopies; ++copy)
        joined += bytes;
    const auto whole = folder.write("joined.ts", joined);
    // A file of its own: what a read learns of a file is kept for it.
    const auto stopped = folder.write("stopped.ts", joined);
    const double length = movieReadStopCopies * movieReadStopPieceSeconds;

    // What a whole read costs.
    const std::int64_t before = threadBytesRead();
    EXPECT_NEAR(OpenedMovie::open(whole).info.duration.seconds(), length, 0.2);
    const std::int64_t wholeRead = threadBytesRead() - before;
    ASSERT_GT(wholeRead, std::int64_t(joined.size())) << "the pieces were not read whole";

    // A read stopped once a tenth of that has been read, from another thread.
    CancellationToken stop;
    std::atomic<pid_t> task { 0 };
    std::atomic<bool> ended { false };
    std::exception_ptr failure;
    std::int64_t stoppedRead = 0;
    std::thread reader([&] {
        const std::int64_t start = threadBytesRead();
        task = gettid();
        const MovieReadStop scope(stop);
        try {
            OpenedMovie::open(stopped);
        } catch (...) {
            failure = std::current_exception();
        }
        stoppedRead = threadBytesRead() - start;
        ended = true;
    });
    while (!task)
        std::this_thread::yield();
    const std::string taskPath = "self/task/" + std::to_string(task);
    const std::int64_t readerStart = threadBytesRead(taskPath);
    while (!ended && threadBytesRead(taskPath) - readerStart < wholeRead / 10)
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    const bool endedBeforeTheStop = ended;
    stop.cancel();
    const auto stoppedAt = std::chrono::steady_clock::now();
    reader.join();
    const auto stopping = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - stoppedAt);
    ASSERT_FALSE(endedBeforeTheStop) << "the read ended before a tenth of it was read";
    EXPECT_LT(stoppedRead, wholeRead / 2) << "the read went on: " << stoppedRead << " of " << wholeRead << " bytes";
    EXPECT_LT(stopping.count(), 2000) << "the read took " << stopping.count() << " ms to stop";
    bool cancelled = false;
    try {
        if (failure)
            std::rethrow_exception(failure);
    } catch (const CancelledError&) {
        cancelled = true;
    } catch (const std::exception& error) {
        ADD_FAILURE() << "a stopped read failed: " << error.what();
    }
    EXPECT_TRUE(cancelled) << "a stopped read answered a movie";

    // Nothing learnt part-way is kept: the file's next read is whole.
    EXPECT_NEAR(OpenedMovie::open(stopped).info.duration.seconds(), length, 0.2);
}

// A read asked to stop before it began reads next to nothing of the file;
// outside the scope the same thread reads as ever.
TEST(MovieReadStop, AReadStoppedBeforeItBeganReadsNothingAndTheThreadReadsOnAfterIt)
{
    SKIP_OR_FAIL_WITHOUT_PEER(haveFFmpegTools(), "ffmpeg and ffprobe");
    test::TemporaryFolder folder;
    const auto movie = ffmpegMakes(folder.path(), "-f lavfi -i testsrc2=s=320x240:r=30:d=2 -c:v libx264 -g 30 -pix_fmt yuv420p -f mpegts", "short.ts");
    const auto again = folder / "again.ts";
    std::filesystem::copy_file(movie, again);
    const std::int64_t before = threadBytesRead();
    EXPECT_NEAR(OpenedMovie::open(movie).info.duration.seconds(), 2, 0.1);
    const std::int64_t wholeRead = threadBytesRead() - before;
    CancellationToken stop;
    stop.cancel();
    const std::int64_t stoppedBefore = threadBytesRead();
    {
        const MovieReadStop scope(stop);
        EXPECT_THROW(OpenedMovie::open(again), CancelledError);
    }
    const std::int64_t stoppedRead = threadBytesRead() - stoppedBefore;
    EXPECT_LT(stoppedRead, wholeRead / 20) << stoppedRead << " of " << wholeRead << " bytes read";
    EXPECT_NEAR(OpenedMovie::open(again).info.duration.seconds(), 2, 0.1);
}
