#include "KivoVesk/Recording/InterruptedRecording.h"
#include "KivoVeskApp/Recording/RecoveredRecordingNotes.h"
#include "KivoVeskApp/Recording/VeskRecordingRecovery.h"
#include "KivoVeskApp/Recording/VeskRecordingRecoveryAlert.h"
#include "KivoVeskApp/Review/RecordingCacheSweep.h"
#include "Platform/Localization.h"
#include "Platform/NameInSentence.h"
#include "ReviewModelFixture.h"
#include "testsupport/PrivateMounts.h"

#include <chrono>
#include <cstdlib>
#include <fstream>

#include <sys/statvfs.h>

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

// The recorder's folder lies on a disk with no room for the regular movie
// that a killed recording's fragments are made into: its copy is refused part
// way, or only its last pages. The movie is moved where recordings go as it
// is, byte for byte, and plays there; nothing of the refused copy stays; and
// the alert says, naming the movie, that the disk had no room to finish it.
TEST(VeskRecordingRecovery, AMovieTheFullDiskCannotFinishIsDeliveredAsItIsAndSaidSo)
{
    SKIP_OR_FAIL_WITHOUT_PEER(reviewtest::haveReviewFFmpeg(), "ffmpeg and ffprobe");
    if (!inPrivateMountNamespace())
        return runInPrivateMountNamespace();
    TemporaryFolder made;
    const std::string name = "Kivo Vesk Recording 2026-12-18 06.30.00 \u2014 \u062a\u0633\u062c\u064a\u0644.mp4";
    const auto killed = recoveryTestKilledMovie(made / name);
    const std::string bytes = made.read(name);
    std::filesystem::copy_file(killed, made / "finished.mp4");
    InterruptedRecording::finish(made / "finished.mp4");
    constexpr std::uintmax_t page = 4096;
    const auto pages = [&](std::uintmax_t size) { return (size + page - 1) / page * page; };
    const std::uintmax_t finished = pages(std::filesystem::file_size(made / "finished.mp4"));
    struct Row {
        std::uintmax_t room; // on the disk once the movie is there
        const char* language;
        const char* said;
    };
    const char* english = "The recording \u201c%1\u201d was interrupted when Kivo Vesk last ended. What was recorded until then is saved in "
                          "the folder \u201c%2\u201d. There wasn\u2019t enough space on the disk to finish it, so it is kept as it was "
                          "being recorded: some programs may not play it or show its length.";
    const Row rows[] = {
        { pages(finished / 2), "", english },
        { finished - page, "", english },
        { finished - page, "vi",
            "B\u1ea3n quay \u201c%1\u201d b\u1ecb gi\u00e1n \u0111o\u1ea1n khi Kivo Vesk k\u1ebft th\u00fac l\u1ea7n tr\u01b0\u1edbc. "
            "Ph\u1ea7n \u0111\u00e3 quay \u0111\u1ebfn l\u00fac \u0111\u00f3 \u0111\u01b0\u1ee3c l\u01b0u trong th\u01b0 m\u1ee5c "
            "\u201c%2\u201d. \u1ed4 \u0111\u0129a kh\u00f4ng \u0111\u1ee7 dung l\u01b0\u1ee3ng \u0111\u1ec3 ho\u00e0n t\u1ea5t "
            "b\u1ea3n quay, n\u00ean b\u1ea3n quay \u0111\u01b0\u1ee3c gi\u1eef nguy\u00ean nh\u01b0 l\u00fac \u0111ang quay: "
            "m\u1ed9t s\u1ed1 ch\u01b0\u01a1ng tr\u00ecnh c\u00f3 th\u1ec3 kh\u00f4ng ph\u00e1t \u0111\u01b0\u1ee3c ho\u1eb7c "
            "kh\u00f4ng hi\u1ec7n \u0111\u01b0\u1ee3c \u0111\u1ed9 d\u00e0i c\u1ee7a n\u00f3." },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(row.room) + " bytes free " + row.language);
        TemporaryFolder home;
        const std::filesystem::path disk = home / "disk";
        std::filesystem::create_directories(disk);
        ScopedPrivateTmpfs mounted(disk, pages(bytes.size()) + row.room + 64 * page);
        std::filesystem::create_directories(disk / "Recordings");
        std::filesystem::create_directories(disk / "Phim");
        std::filesystem::copy_file(killed, disk / "Recordings" / name);
        // Everything but `room` taken by another file.
        struct statvfs space {};
        ASSERT_EQ(::statvfs(disk.c_str(), &space), 0);
        const std::uintmax_t free = std::uintmax_t(space.f_bavail) * space.f_frsize;
        ASSERT_GT(free, row.room);
        std::ofstream(disk / "filler", std::ios::binary) << std::string(free - row.room, 'f');
        ASSERT_EQ(::statvfs(disk.c_str(), &space), 0);
        ASSERT_EQ(std::uintmax_t(space.f_bavail) * space.f_frsize, row.room);

        setLanguageOverride(row.language);
        const auto outcomes = VeskRecordingRecovery::recover(disk / "Recordings", disk / "Phim", home / "notes");
        ASSERT_EQ(outcomes.size(), 1u);
        VeskRecordingRecoveryAlert::show(outcomes);
        QMessageBox* alert = nullptr;
        for (QWidget* window : QApplication::topLevelWidgets())
            if (auto* box = qobject_cast<QMessageBox*>(window); box && box->isVisible())
                alert = box;
        ASSERT_NE(alert, nullptr);
        const QString said = alert->informativeText();
        const QMessageBox::Icon icon = alert->icon();
        if (const char* screenshots = std::getenv("KIVO_SCREENSHOT_DIR"))
            alert->grab().save(QString::fromLocal8Bit(screenshots) + "/recording-unfinished-" + row.language + ".png");
        alert->close();
        setLanguageOverride("");

        EXPECT_EQ(outcomes[0].failure, "");
        EXPECT_EQ(outcomes[0].movie, disk / "Phim" / name);
        EXPECT_EQ(said.toStdString(),
            QString::fromUtf8(row.said)
                .replace("%1", QString::fromStdString(nameInSentence(name)))
                .replace("%2", QString::fromStdString(nameInSentence("Phim")))
                .toStdString());
        EXPECT_EQ(icon, QMessageBox::Warning);
        EXPECT_TRUE(home.read("disk/Phim/" + name) == bytes) << "the movie as it was recorded";
        EXPECT_TRUE(std::filesystem::is_empty(disk / "Recordings")) << "nothing of the refused copy stays";
        EXPECT_GE(reviewtest::reviewMovieCounters(disk / "Phim" / name).size(), 60u) << "it plays";
    }
}

}
}
