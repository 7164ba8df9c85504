#include "KivoVeskApp/Recording/RecoveredRecordingNotes.h"
#include "KivoVeskApp/Recording/VeskRecordingRecovery.h"
#include "KivoVeskApp/Recording/VeskRecordingRecoveryAlert.h"
#include "KivoVeskApp/Review/RecordingCacheSweep.h"
#include "Platform/Localization.h"
#include "Platform/NameInSentence.h"
#include "ReviewModelFixture.h"

#include <chrono>
#include <cstdlib>

#include <gtest/gtest.h>

#include <QtWidgets/QApplication>
#include <QtWidgets/QMessageBox>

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

// The outcomes' alerts shown, as the start shows them, then answered.
void recoveryTestTell(const std::vector<VeskRecordingRecovery::Outcome>& outcomes)
{
    VeskRecordingRecoveryAlert::show(outcomes);
    for (QWidget* window : QApplication::topLevelWidgets())
        if (qobject_cast<QMessageBox*>(window))
            window->close();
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

    const auto outcomes = VeskRecordingRecovery::recover(home / "cache", home / "Phim", home / "notes");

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
    recoveryTestTell(outcomes);
    EXPECT_TRUE(VeskRecordingRecovery::recover(home / "cache", home / "Phim", home / "notes").empty()) << "told once";
}

// Where recordings go cannot take it (a file stands where its folder, or a
// folder above it, goes): the user is told what is true, naming the movie and
// the file in the way, and the movie stays, also past the hour after which the
// start's sweep removes what a run left behind, to be tried again at the next
// start.
TEST(VeskRecordingRecovery, AMovieThatCannotBeMovedStaysForTheNextStart)
{
    SKIP_OR_FAIL_WITHOUT_PEER(reviewtest::haveReviewFFmpeg(), "ffmpeg and ffprobe");
    const std::string movieName = "Kivo Vesk Recording 2026-12-18 00.20.11 \u05d4\u05e7\u05dc\u05d8\u05d4\t.mp4";
    const std::string inTheWay = "\u05d4\u05d5\u05e8\u05d3\u05d5\u05ea \u062a\u0646\u0632\u064a\u0644\u0627\u062a\n";
    struct Row {
        const char* where; // where recordings go, below the file in the way
        const char* language;
        const char* said;
    };
    const Row rows[] = {
        { "", "", "The file \u201c%1\u201d couldn\u2019t be saved because \u201c%2\u201d is not a folder. "
                  "Kivo Vesk will try to save the recording \u201c%1\u201d again when it next starts." },
        { "Phim/2026", "", "The file \u201c%1\u201d couldn\u2019t be saved because \u201c%2\u201d is not a folder. "
                           "Kivo Vesk will try to save the recording \u201c%1\u201d again when it next starts." },
        { "", "vi", "Kh\u00f4ng th\u1ec3 l\u01b0u t\u1ec7p \u201c%1\u201d v\u00ec \u201c%2\u201d kh\u00f4ng ph\u1ea3i l\u00e0 th\u01b0 m\u1ee5c." },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.where) + " " + row.language);
        TemporaryFolder home;
        const auto movie = recoveryTestKilledMovie(home / "Recordings" / movieName);
        const auto file = home.write(inTheWay, "a file");
        setLanguageOverride(row.language);

        const auto outcomes = VeskRecordingRecovery::recover(home / "Recordings", file / row.where, home / "notes");
        const std::string said = outcomes.empty() ? std::string() : VeskRecordingRecovery::sentence(outcomes[0]);
        if (const char* screenshots = std::getenv("KIVO_SCREENSHOT_DIR"); screenshots && !outcomes.empty()) {
            VeskRecordingRecoveryAlert::show(outcomes);
            for (QWidget* window : QApplication::topLevelWidgets())
                if (auto* alert = qobject_cast<QMessageBox*>(window); alert && alert->isVisible()) {
                    alert->grab().save(QString::fromLocal8Bit(screenshots) + "/recording-not-recovered-" + row.language + ".png");
                    alert->close();
                }
        }
        setLanguageOverride("");

        ASSERT_EQ(outcomes.size(), 1u);
        EXPECT_EQ(outcomes[0].movie, movie);
        const QString expected = QString::fromUtf8(row.said)
                                     .replace("%1", QString::fromStdString(nameInSentence(movieName)))
                                     .replace("%2", QString::fromStdString(nameInSentence(inTheWay)));
        EXPECT_EQ(QString::fromStdString(said).left(expected.size()), expected) << said;
        const auto later
            = std::chrono::time_point_cast<Clock::WallTime::duration>(std::chrono::system_clock::now() + std::chrono::hours(2));
        RecordingCacheSweep::pruneMovies(home / "Recordings", later);
        EXPECT_TRUE(std::filesystem::exists(movie));
        EXPECT_FALSE(reviewtest::reviewMovieCounters(movie).empty());
        EXPECT_TRUE(!std::filesystem::exists(home / "notes") || std::filesystem::is_empty(home / "notes")) << "nothing owed";
    }
}

// A recovered movie whose name is already taken where recordings go gets the
// first free one of its name with " (2)", " (3)"..., as quick saves do; what
// was there stays untouched.
TEST(VeskRecordingRecovery, ARecoveredMovieWhoseNameIsTakenGetsTheFirstFreeNumber)
{
    SKIP_OR_FAIL_WITHOUT_PEER(reviewtest::haveReviewFFmpeg(), "ffmpeg and ffprobe");
    const std::string stem = "\u062a\u0633\u062c\u064a\u0644\t\u05d4\u05e7\u05dc\u05d8\u05d4";
    TemporaryFolder made;
    const auto killed = recoveryTestKilledMovie(made / "killed.mp4");
    struct Row {
        std::vector<std::string> taken;
        std::string given;
    };
    const Row rows[] = {
        { { stem + ".mp4" }, stem + " (2).mp4" },
        { { stem + ".mp4", stem + " (2).mp4" }, stem + " (3).mp4" },
        { { stem + ".mp4", stem + " (3).mp4" }, stem + " (2).mp4" },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.given);
        TemporaryFolder home;
        std::filesystem::create_directories(home / "Recordings");
        std::filesystem::copy_file(killed, home / "Recordings" / (stem + ".mp4"));
        for (const std::string& name : row.taken)
            home.write("Phim/" + name, "the user's own " + name);

        const auto outcomes = VeskRecordingRecovery::recover(home / "Recordings", home / "Phim", home / "notes");

        ASSERT_EQ(outcomes.size(), 1u);
        EXPECT_EQ(outcomes[0].failure, "");
        EXPECT_EQ(outcomes[0].movie, home / "Phim" / row.given);
        EXPECT_FALSE(reviewtest::reviewMovieCounters(home / "Phim" / row.given).empty());
        for (const std::string& name : row.taken)
            EXPECT_EQ(home.read("Phim/" + name), "the user's own " + name);
        const std::string said = VeskRecordingRecovery::sentence(outcomes[0]);
        EXPECT_NE(said.find(nameInSentence(row.given)), std::string::npos) << said;
    }
}

// An app killed again after the movie was moved where recordings go but
// before its alert was shown: the next start tells of it, once; a later start
// no more. A move that was never made owes nothing: the movie is recovered
// and told of anew.
TEST(VeskRecordingRecovery, ARecoveryWhoseAlertWasNeverShownIsToldAtTheNextStart)
{
    SKIP_OR_FAIL_WITHOUT_PEER(reviewtest::haveReviewFFmpeg(), "ffmpeg and ffprobe");
    TemporaryFolder home;
    const std::string name = "\u05d4\u05e7\u05dc\u05d8\u05d4 \u062a\u0633\u062c\u064a\u0644\n.mp4";
    recoveryTestKilledMovie(home / "Recordings" / name);

    // Killed with the movie moved, its alert never shown.
    const auto moved = VeskRecordingRecovery::recover(home / "Recordings", home / "Phim", home / "notes");
    ASSERT_EQ(moved.size(), 1u);
    ASSERT_EQ(moved[0].movie, home / "Phim" / name);

    const auto next = VeskRecordingRecovery::recover(home / "Recordings", home / "Phim", home / "notes");
    ASSERT_EQ(next.size(), 1u) << "the user is not told";
    EXPECT_EQ(next[0].movie, home / "Phim" / name);
    EXPECT_EQ(next[0].failure, "");
    EXPECT_NE(VeskRecordingRecovery::sentence(next[0]).find(nameInSentence(name)), std::string::npos);
    recoveryTestTell(next);
    EXPECT_TRUE(VeskRecordingRecovery::recover(home / "Recordings", home / "Phim", home / "notes").empty()) << "told once";

    // Killed before the move: the movie is still the recorder's, and moved
    // and told of at the next start, once.
    recoveryTestKilledMovie(home / "Recordings" / name);
    RecoveredRecordingNotes::write(home / "notes", home / "Recordings" / name, home / "Phim" / "never moved.mp4");
    const auto anew = VeskRecordingRecovery::recover(home / "Recordings", home / "Phim", home / "notes");
    ASSERT_EQ(anew.size(), 1u);
    EXPECT_EQ(anew[0].movie.parent_path(), home / "Phim");
    EXPECT_TRUE(std::filesystem::exists(anew[0].movie));
    recoveryTestTell(anew);
    EXPECT_TRUE(VeskRecordingRecovery::recover(home / "Recordings", home / "Phim", home / "notes").empty()) << "told once";
}

}
}
