#include "KivoVeskApp/Recording/VeskRecordingRecovery.h"
#include "KivoVeskApp/Review/RecordingCacheSweep.h"
#include "Platform/NameInSentence.h"
#include "ReviewModelFixture.h"

#include <chrono>

#include <gtest/gtest.h>

namespace kivo::test {
namespace {

// A recording left fragmented by a killed app: ffmpeg's fragmented movie of
// three seconds, cut short inside its last fragment.
std::filesystem::path recoveryTestKilledMovie(const std::filesystem::path& movie)
{
    std::filesystem::create_directories(movie.parent_path());
    reviewtest::makeReviewCounterMovie(movie, 3, 30, { "-movflags", "empty_moov+default_base_moof", "-frag_duration", "250000" });
    std::filesystem::resize_file(movie, std::filesystem::file_size(movie) - 2000);
    return movie;
}

// At the start, the movie a killed recording left is made a regular movie
// and moved where recordings go under its own name; the user is told its name
// and the folder's.
TEST(VeskRecordingRecovery, AKilledRecordingIsFinishedAndMovedWhereRecordingsGoUnderItsName)
{
    SKIP_OR_FAIL_WITHOUT_PEER(reviewtest::haveReviewFFmpeg(), "ffmpeg and ffprobe");
    TemporaryFolder home;
    const std::string name = "Kivo Vesk Recording 2026-12-18 00.20.11 — ‏تسجيل.mp4";
    recoveryTestKilledMovie(home / "cache" / name);

    const auto outcomes = VeskRecordingRecovery::recover(home / "cache", home / "Phim");

    ASSERT_EQ(outcomes.size(), 1u);
    EXPECT_EQ(outcomes[0].movie, home / "Phim" / name);
    EXPECT_EQ(outcomes[0].failure, "");
    EXPECT_FALSE(std::filesystem::exists(home / "cache" / name));
    const std::vector<int> counters = reviewtest::reviewMovieCounters(home / "Phim" / name);
    ASSERT_GE(counters.size(), 60u) << "two seconds of pictures at least";
    for (std::size_t i = 0; i < counters.size(); ++i)
        ASSERT_EQ(counters[i], int(i)) << "every picture up to the cut, in order";
    const std::string said = VeskRecordingRecovery::sentence(outcomes[0]);
    EXPECT_NE(said.find(nameInSentence(name)), std::string::npos) << said;
    EXPECT_NE(said.find(nameInSentence("Phim")), std::string::npos) << said;
    EXPECT_TRUE(VeskRecordingRecovery::recover(home / "cache", home / "Phim").empty()) << "told once";
}

// Where recordings go cannot take it (a file stands where the folder goes):
// the user is told, naming the movie, and the movie stays, also past the hour
// after which the start's sweep removes what a run left behind, to be tried
// again at the next start.
TEST(VeskRecordingRecovery, AMovieThatCannotBeMovedStaysForTheNextStart)
{
    SKIP_OR_FAIL_WITHOUT_PEER(reviewtest::haveReviewFFmpeg(), "ffmpeg and ffprobe");
    TemporaryFolder home;
    const auto movie = recoveryTestKilledMovie(home / "Recordings" / "Kivo Vesk Recording 2026-12-18 00.20.11.mp4");
    const auto notAFolder = home.write("Downloads", "a file");

    const auto outcomes = VeskRecordingRecovery::recover(home / "Recordings", notAFolder);

    ASSERT_EQ(outcomes.size(), 1u);
    EXPECT_EQ(outcomes[0].movie, movie);
    EXPECT_NE(outcomes[0].failure, "");
    EXPECT_NE(VeskRecordingRecovery::sentence(outcomes[0]).find(nameInSentence(movie.filename().string())), std::string::npos)
        << VeskRecordingRecovery::sentence(outcomes[0]);
    const auto later = std::chrono::time_point_cast<Clock::WallTime::duration>(std::chrono::system_clock::now() + std::chrono::hours(2));
    RecordingCacheSweep::pruneMovies(home / "Recordings", later);
    EXPECT_TRUE(std::filesystem::exists(movie));
    EXPECT_FALSE(reviewtest::reviewMovieCounters(movie).empty());
}

}
}
