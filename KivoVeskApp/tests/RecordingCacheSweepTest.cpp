/*
 * Writes small files of chosen ages into a temporary cache, lets the sweep run over its recordings
 * folder and checks which of them remain. The first test uses one reading of the clock for both
 * the ages and the sweep, so the limit can be checked to the second. The second covers folders
 * that do not exist.
 */
#include "KivoVeskApp/Review/RecordingCacheSweep.h"
#include "testsupport/TemporaryFolder.h"

#include <fstream>

namespace kivo::test {
namespace {

void cacheSweepTestAge(const std::filesystem::path& path, Clock::WallTime now, std::chrono::seconds age)
{
    // File times use the file clock, whose epoch may differ from the system clock's, hence the
    // conversion before the cast to the file system's tick. A negative age gives a future time:
    // -600 lands ten minutes after now.
    const auto when = std::chrono::file_clock::from_sys(now - age);
    std::filesystem::last_write_time(path, std::chrono::time_point_cast<std::filesystem::file_time_type::duration>(when));
}

TEST(RecordingCacheSweep, RemovesOnlyMoviesOlderThanAnHourInTheTwoFolders)
{
    TemporaryFolder cache;
    const auto recordings = cache.path() / "Recordings";
    const Clock::WallTime now = std::chrono::time_point_cast<Clock::WallTime::duration>(
        std::chrono::system_clock::now());
    struct Entry {
        std::string relative;
        std::chrono::seconds age;
        bool removed;
    };
    // 3601 seconds goes and 3600 stays, so a movie must be strictly older than an hour. Upper-case
    // extensions and dot files count as movies, while Other and Edits/Deeper are not searched.
    const std::vector<Entry> entries = {
        { "Recordings/old.mp4", std::chrono::seconds(3601), true },
        { "Recordings/OLD-UPPER.MP4", std::chrono::seconds(7200), true },
        { "Recordings/exactly-an-hour.mp4", std::chrono::seconds(3600), false },
        { "Recordings/fresh.mp4", std::chrono::seconds(10), false },
        { "Recordings/future.mp4", std::chrono::seconds(-600), false },
        { "Recordings/old.mov", std::chrono::seconds(7200), false },
        { "Recordings/.hidden.mp4", std::chrono::seconds(7200), true },
        { "Recordings/Edits/ABC.mp4", std::chrono::seconds(3601), true },
        { "Recordings/Edits/fresh.mp4", std::chrono::seconds(5), false },
        { "Recordings/Other/deep.mp4", std::chrono::seconds(7200), false },
        { "Recordings/Edits/Deeper/deep.mp4", std::chrono::seconds(7200), false },
    };
    for (const Entry& entry : entries) {
        const auto path = cache.write(entry.relative, "movie");
        cacheSweepTestAge(path, now, entry.age);
    }
    // A folder named like a movie, and a link to an old movie elsewhere.
    std::filesystem::create_directories(recordings / "folder.mp4");
    // Two hours old, so only its being a folder can keep it.
    cacheSweepTestAge(recordings / "folder.mp4", now, std::chrono::seconds(7200));
    const auto outside = cache.write("outside.mp4", "keep");
    cacheSweepTestAge(outside, now, std::chrono::seconds(7200));
    // The link itself is new but its target is old, so judging it by the target's time would
    // remove it.
    std::filesystem::create_symlink(outside, recordings / "link.mp4");

    RecordingCacheSweep::pruneMovies(recordings, now);

    for (const Entry& entry : entries)
        EXPECT_EQ(std::filesystem::exists(cache.path() / entry.relative), !entry.removed) << entry.relative;
    EXPECT_TRUE(std::filesystem::is_directory(recordings / "folder.mp4"));
    EXPECT_TRUE(std::filesystem::is_symlink(recordings / "link.mp4"));
    EXPECT_TRUE(std::filesystem::exists(outside));
}

TEST(RecordingCacheSweep, MissingFoldersAreNoFailure)
{
    TemporaryFolder cache;
    EXPECT_NO_THROW(RecordingCacheSweep::pruneMovies(cache.path() / "Nothing", Clock::WallTime {}));
    const auto old = cache.write("Recordings/old.mp4", "x");
    // 4000 seconds is well past the hour, so the clock can be read again below without changing
    // the outcome.
    cacheSweepTestAge(old, std::chrono::time_point_cast<Clock::WallTime::duration>(std::chrono::system_clock::now()),
        std::chrono::seconds(4000));
    // No "Edits" folder: the top folder is still swept.
    RecordingCacheSweep::pruneMovies(cache.path() / "Recordings",
        std::chrono::time_point_cast<Clock::WallTime::duration>(std::chrono::system_clock::now()));
    EXPECT_FALSE(std::filesystem::exists(old));
}

}
}
