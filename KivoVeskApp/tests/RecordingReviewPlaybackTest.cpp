// The review model's playback rules on the real edit list of an ffmpeg-made
// 30 fps movie: playing only the kept ranges, jumping over removed parts,
// stopping at the end of the last kept range, frame steps and seeks on the
// frame grid.

#include "ReviewModelFixture.h"

#include <QtTest/QSignalSpy>

#include <cmath>

using namespace kivo;
using namespace kivo::reviewtest;

namespace recordingReviewPlaybackTestLocal {

class RecordingReviewPlayback : public ReviewModelTest {
protected:
    // In point at frame 5, out point at 55, frames 20 to 39 removed: kept are
    // frames 5-19 and 40-54.
    void editTwoKeptRanges()
    {
        model->setInPointAtPlayhead(reviewFrame(5));
        model->setOutPointAtPlayhead(reviewFrame(55));
        model->seek(reviewFrame(20));
        model->splitAtPlayhead();
        model->seek(reviewFrame(40));
        model->splitAtPlayhead();
        model->selectSegment(reviewFrame(30));
        model->deleteSelection();
        model->seek(MediaTime::zero());
        seeks.clear();
        playbackOrders.clear();
        ASSERT_EQ(list().keptRanges().size(), 2u);
    }

    // The frame a source time falls on.
    static std::int64_t frameOf(const MediaTime& time) { return std::int64_t(std::floor(time.seconds() * 30 + 1e-6)); }
};

}
using namespace recordingReviewPlaybackTestLocal;

// A player that shows a frame, moves on one frame period and reports its
// time, obeying the model's seeks and pauses, shows exactly the kept frames
// in order, then parks on the last kept frame.
TEST_F(RecordingReviewPlayback, PlaysOnlyTheKeptFramesAndStopsAtTheEnd)
{
    editTwoKeptRanges();
    MediaTime playerTime = model->playhead();
    bool playerRuns = false;
    model->onSeek = [&](const MediaTime& time) { playerTime = time; };
    model->onPlaybackChange = [&](bool play) { playerRuns = play; };

    model->togglePlayback();
    std::vector<std::int64_t> shown;
    for (int tick = 0; playerRuns && tick < 200; ++tick) {
        shown.push_back(frameOf(playerTime));
        playerTime = playerTime + MediaTime(1, 30);
        model->playerTimeDidChange(playerTime);
    }
    std::vector<std::int64_t> expected;
    for (std::int64_t frame = 5; frame < 20; ++frame)
        expected.push_back(frame);
    for (std::int64_t frame = 40; frame < 55; ++frame)
        expected.push_back(frame);
    EXPECT_EQ(shown, expected);
    EXPECT_FALSE(model->isPlaying());
    EXPECT_TRUE(model->playbackEnded());
    EXPECT_EQ(model->playhead(), reviewFrame(54));

    // The next start begins at the first kept frame again.
    model->togglePlayback();
    EXPECT_EQ(playerTime, reviewFrame(5));
    EXPECT_FALSE(model->playbackEnded());
    EXPECT_TRUE(model->isPlaying());
}

// Where a start begins, by where the playhead is.
TEST_F(RecordingReviewPlayback, StartingPlaybackBeginsAtTheNextKeptTime)
{
    struct Row {
        const char* name;
        MediaTime playhead;
        bool ended;
        MediaTime start;
    };
    const std::vector<Row> rows {
        { "inside a kept range", reviewFrame(10), false, reviewFrame(10) },
        { "before the in point", reviewFrame(2), false, reviewFrame(5) },
        { "inside the removed part", reviewFrame(25), false, reviewFrame(40) },
        { "after the out point", reviewFrame(57), false, reviewFrame(5) },
        { "after playback ended", reviewFrame(12), true, reviewFrame(5) },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        model = makeModel(suiteMovie, false, *suiteInfo);
        editTwoKeptRanges();
        model->seek(row.playhead);
        if (row.ended) {
            model->togglePlayback();
            model->playerTimeDidChange(reviewFrame(56));
            ASSERT_TRUE(model->playbackEnded());
        }
        seeks.clear();
        playbackOrders.clear();
        model->togglePlayback();
        EXPECT_EQ(model->playhead(), row.start);
        EXPECT_EQ(seeks.size(), row.start == row.playhead && !row.ended ? 0u : 1u);
        EXPECT_EQ(playbackOrders, std::vector<bool> { true });
    }
}

// What a reported time does while playing: nothing inside a kept range, a
// jump over a removed part, a stop at the end.
TEST_F(RecordingReviewPlayback, ReportedTimesJumpOverRemovedPartsAndStopAtTheEnd)
{
    struct Row {
        const char* name;
        MediaTime reported;
        bool keepsPlaying;
        std::optional<MediaTime> seek;
    };
    const std::vector<Row> rows {
        { "inside a kept range", reviewFrame(12), true, std::nullopt },
        { "inside the removed part", reviewFrame(27), true, reviewFrame(40) },
        { "before the in point", reviewFrame(1), true, reviewFrame(5) },
        { "at the end of the last kept range", reviewFrame(55), false, reviewFrame(54) },
        { "past the end", reviewFrame(58), false, reviewFrame(54) },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        model = makeModel(suiteMovie, false, *suiteInfo);
        editTwoKeptRanges();
        model->seek(reviewFrame(8));
        model->togglePlayback();
        seeks.clear();
        playbackOrders.clear();
        model->playerTimeDidChange(row.reported);
        EXPECT_EQ(model->isPlaying(), row.keepsPlaying);
        EXPECT_EQ(model->playbackEnded(), !row.keepsPlaying);
        EXPECT_EQ(playbackOrders, row.keepsPlaying ? std::vector<bool> {} : std::vector<bool> { false });
        if (row.seek) {
            ASSERT_EQ(seeks.size(), 1u);
            EXPECT_EQ(seeks[0], *row.seek);
            EXPECT_EQ(model->playhead(), *row.seek);
        } else {
            EXPECT_TRUE(seeks.empty());
            EXPECT_EQ(model->playhead(), row.reported) << "the report is taken as it is";
        }
    }

    // A removed part after which nothing is kept parks on the last kept
    // frame: remove the tail from frame 40 on.
    model = makeModel(suiteMovie, false, *suiteInfo);
    model->seek(reviewFrame(40));
    model->splitAtPlayhead();
    model->selectSegment(reviewFrame(45));
    model->deleteSelection();
    model->seek(reviewFrame(8));
    model->togglePlayback();
    model->playerTimeDidChange(reviewFrame(41));
    EXPECT_FALSE(model->isPlaying());
    EXPECT_TRUE(model->playbackEnded());
    EXPECT_EQ(model->playhead(), reviewFrame(39));

    // Paused, a report only moves the playhead.
    model = makeModel(suiteMovie, false, *suiteInfo);
    editTwoKeptRanges();
    model->playerTimeDidChange(reviewFrame(27));
    EXPECT_EQ(model->playhead(), reviewFrame(27));
    EXPECT_TRUE(seeks.empty());
}

// Seeks land on the frame grid inside the movie; frame steps pause and stay
// inside it.
TEST_F(RecordingReviewPlayback, SeeksAndFrameStepsStayOnTheFrameGrid)
{
    const MediaTime duration = list().source().duration;
    struct Row {
        const char* name;
        MediaTime asked;
        MediaTime landed;
    };
    const std::vector<Row> rows {
        { "negative", MediaTime(-5, 30), MediaTime::zero() },
        { "not numeric", MediaTime::invalid(), MediaTime::zero() },
        { "past the end", duration + MediaTime(3, 1), duration },
        { "between two frames", MediaTime(3010, 3000), reviewFrame(30) },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        model->seek(row.asked);
        EXPECT_EQ(model->playhead(), row.landed);
        ASSERT_FALSE(seeks.empty());
        EXPECT_EQ(seeks.back(), row.landed);
    }

    model->seek(reviewFrame(10));
    model->togglePlayback();
    playbackOrders.clear();
    model->stepFrame(1);
    EXPECT_EQ(model->playhead(), reviewFrame(11));
    EXPECT_FALSE(model->isPlaying());
    EXPECT_EQ(playbackOrders, std::vector<bool> { false });
    model->stepFrame(-1);
    EXPECT_EQ(model->playhead(), reviewFrame(10));

    model->seek(duration);
    model->stepFrame(1);
    EXPECT_EQ(model->playhead(), duration);
    model->seek(MediaTime::zero());
    model->stepFrame(-1);
    EXPECT_EQ(model->playhead(), MediaTime::zero());

    // Pausing while paused still tells the player.
    playbackOrders.clear();
    model->pause();
    EXPECT_EQ(playbackOrders, std::vector<bool> { false });
}

// While an export runs a start and a seek do nothing, a frame step only
// pauses, and the player's reports still move the playhead; after close the
// player's state no longer reaches the model.
TEST_F(RecordingReviewPlayback, ExportAndCloseLimitPlayback)
{
    auto subject = makeModel(suiteMatroska, false, *suiteInfo);
    subject->seek(reviewFrame(10));
    subject->renderedFile([](std::optional<std::filesystem::path>, std::exception_ptr) { });
    ASSERT_TRUE(subject->isExporting());
    subject->playerPlaybackDidChange(true);
    playbackOrders.clear();
    seeks.clear();

    subject->togglePlayback();
    subject->seek(reviewFrame(20));
    EXPECT_TRUE(seeks.empty());
    EXPECT_TRUE(playbackOrders.empty());
    EXPECT_TRUE(subject->isPlaying());
    subject->stepFrame(1);
    EXPECT_FALSE(subject->isPlaying());
    EXPECT_EQ(subject->playhead(), reviewFrame(10));
    subject->playerTimeDidChange(reviewFrame(14));
    EXPECT_EQ(subject->playhead(), reviewFrame(14));

    subject->close();
    EXPECT_TRUE(test::waitWithEvents([&] { return !subject->isExporting(); }));
    subject->playerPlaybackDidChange(true);
    EXPECT_FALSE(subject->isPlaying());
}

// Without a source description nothing plays, seeks or steps.
TEST_F(RecordingReviewPlayback, NothingPlaysBeforeTheSourceIsKnown)
{
    auto fresh = makeModel(ownedCopy(), true, std::nullopt);
    QSignalSpy anything(fresh.get(), &RecordingReviewModel::changed);
    fresh->togglePlayback();
    fresh->seek(reviewFrame(3));
    fresh->stepFrame(1);
    EXPECT_EQ(anything.count(), 0);
    EXPECT_TRUE(seeks.empty());
    EXPECT_TRUE(playbackOrders.empty());
}

// At 60 fps a frame step is a sixtieth of a second, and seeks land on that
// finer grid.
TEST_F(RecordingReviewPlayback, FrameStepsFollowTheMoviesOwnFrameRate)
{
    const auto movie = makeReviewCounterMovie(folder.path() / "sixty.mp4", 1, 60);
    const VideoSourceInfo info = VideoSourceInfo::load(movie);
    ASSERT_EQ(info.frameDuration, MediaTime(1, 60));
    auto sixty = makeModel(movie, false, info);
    sixty->seek(MediaTime(1, 2));
    sixty->stepFrame(1);
    EXPECT_EQ(sixty->playhead(), MediaTime(31, 60));
    sixty->seek(MediaTime(1003, 6000)); // 10.03 sixtieths
    EXPECT_EQ(sixty->playhead(), MediaTime(10, 60));
}
