/*
 * Checks how an edit list becomes a composition, and how playback turns a time into a picture with
 * or without one. The first two tests need no movie: they look at when a composition exists, how
 * large it draws and what it does without a picture. The fixture's tests decode the counter
 * painted in a generated movie, so a wrong frame shows up as a wrong number. That movie's sound
 * outlasts its picture, which leaves a second in which the last frame has to stand in.
 */
#include "KivoVesk/VideoEdit/VideoEditError.h"
#include "KivoVesk/VideoEdit/VideoEditList.h"
#include "KivoVesk/VideoEdit/VideoEditPlayback.h"
#include "KivoVesk/VideoEdit/VideoPlaybackComposition.h"
#include "KivoVesk/VideoEdit/VideoSourceInfo.h"
#include "RecordingTestSupport.h"
#include "testsupport/TemporaryFolder.h"

#include <gtest/gtest.h>

using namespace kivo;
using namespace kivo::recordingtest;

namespace videoEditPlaybackTestLocal {

// At 600 ticks a second a frame of a 30 fps movie is 20 ticks long, so frame boundaries fall on
// whole ticks: frame 15 starts at tick 300.
MediaTime at(double seconds)
{
    return MediaTime::fromSeconds(seconds, 600);
}

// Describes a 4 s movie with no file behind it, enough where only the size and the edits decide
// the outcome.
VideoSourceInfo sourceOfSize(double width, double height)
{
    return VideoSourceInfo(at(4), QSizeF(width, height), MediaTime(1, 30), true, fourCharCode("avc1"), 1'000'000, std::nullopt);
}

// The counter movie with its picture ending after 1 s and its sound after 2 s.
class VideoEditPlaybackMovies : public testing::Test {
protected:
    // FAIL and GTEST_SKIP both return from here, and gtest then leaves out the test's body, so a
    // body can count on source and info being set.
    void SetUp() override
    {
        if (!haveFFmpegTools()) {
            if (inCI())
                FAIL() << "the playback tests need ffmpeg and ffprobe";
            GTEST_SKIP() << "no ffmpeg";
        }
        // One second of picture at 30 fps holds the counts 0 to 29, hence the 29 expected of the
        // last frame below.
        source = makeCounterMovie(folder.path(), 1, 2);
        info = VideoSourceInfo::load(source);
    }

    test::TemporaryFolder folder;
    std::filesystem::path source;
    VideoSourceInfo info;
};

}
using namespace videoEditPlaybackTestLocal;

TEST(VideoPlaybackCompositionChoice, NoneWithoutAnythingToDrawAndSizedByTheCrop)
{
    struct Case {
        const char* name;
        std::optional<QRectF> crop;
        bool blur;
        bool ignoresCrop;
        std::optional<QSize> renderSize; // none: no composition
    };
    // The odd source size makes the rounding visible: half of 1919 x 1079 is 959.5 x 539.5, which
    // has to come out as 958 x 538.
    const std::vector<Case> cases {
        { "nothing edited", std::nullopt, false, false, std::nullopt },
        { "a crop, ignored", QRectF(0, 0, 0.5, 0.5), false, true, std::nullopt },
        { "a blur, crop ignored: the source size exactly", QRectF(0, 0, 0.5, 0.5), true, true, QSize(1919, 1079) },
        { "a blur, no crop: even pixels", std::nullopt, true, false, QSize(1918, 1078) },
        { "a crop: its even pixels", QRectF(0, 0, 0.5, 0.5), false, false, QSize(958, 538) },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        VideoEditList list(sourceOfSize(1919, 1079));
        list.setCropRect(c.crop);
        if (c.blur)
            list.addBlurRegion(QRectF(0.25, 0.25, 0.5, 0.5), at(0));
        auto composition = playbackCompositionFor(list, c.ignoresCrop);
        ASSERT_EQ(composition.has_value(), c.renderSize.has_value());
        if (!composition) {
            // Nothing to draw: the file is never read, so a missing one is no error.
            EXPECT_FALSE(makePlaybackComposition("/nonexistent/movie.mp4", list, c.ignoresCrop).has_value());
            continue;
        }
        EXPECT_EQ(composition->renderSize, *c.renderSize);
        // The picture drawn must have the size announced, also where that is smaller than the
        // picture given.
        EXPECT_EQ(composition->frame(QImage(1919, 1079, QImage::Format_RGB32), at(0)).size(), *c.renderSize);
        EXPECT_ANY_THROW(makePlaybackComposition("/nonexistent/movie.mp4", list, c.ignoresCrop)) << "the fallback is read from the file";
    }
}

TEST(VideoPlaybackCompositionChoice, FrameWithoutPictureOrFallbackIsErrorOne)
{
    VideoPlaybackComposition composition;
    composition.renderSize = QSize(64, 48);
    try {
        // FAIL returns instead of throwing, so the handler below can't swallow it.
        composition.frame(QImage(), at(1));
        FAIL() << "no error";
    } catch (const VideoFrameError& error) {
        EXPECT_EQ(error.code(), VideoFrameError::noFrame);
        EXPECT_STREQ(error.what(), "The recording has no video frame at the requested time.");
    }
    QImage fallback(64, 48, QImage::Format_RGB32);
    fallback.fill(QColor(200, 10, 10));
    // With a fallback set, the call that threw above has to give the fallback's colour.
    composition.fallbackImage = fallback;
    EXPECT_EQ(composition.frame(QImage(), at(1)).pixelColor(10, 10), QColor(200, 10, 10));
}

TEST_F(VideoEditPlaybackMovies, LastFrameStandsInWhereThePictureEnded)
{
    // An image comes back only when the picture stops short of the time given, so 1 s, where it
    // just ends, still gives none.
    EXPECT_FALSE(finalFrameImage(source, at(1)).has_value()) << "the picture lasts to 1 s";
    EXPECT_FALSE(finalFrameImage(source, at(0.5)).has_value());
    auto last = finalFrameImage(source, at(2));
    ASSERT_TRUE(last.has_value()) << "the sound goes on to 2 s";
    EXPECT_EQ(CounterWindow::decode(greyBytes(*last), last->width()), 29);

    VideoEditList list(info);
    // The top half of 320 x 240 is 320 x 120 and still holds the counter's blocks, so the cropped
    // picture can be decoded too.
    list.setCropRect(QRectF(0, 0, 1, 0.5));
    auto composition = makePlaybackComposition(source, list, false);
    ASSERT_TRUE(composition.has_value());
    ASSERT_TRUE(composition->fallbackImage.has_value());
    EXPECT_EQ(CounterWindow::decode(greyBytes(*composition->fallbackImage), 320), 29);
    EXPECT_EQ(composition->renderSize, QSize(320, 120));
    EXPECT_EQ(CounterWindow::decode(greyBytes(composition->frame(QImage(), at(1.5))), 320), 29);
}

// Played forwards, backwards and past the picture's end, each time shows the
// frame whose time it is in, drawn through the crop.
TEST_F(VideoEditPlaybackMovies, ShowsTheFrameOfEachTimeThroughTheComposition)
{
    VideoEditList list(info);
    list.setCropRect(QRectF(0, 0, 1, 0.5));
    VideoEditPlayback playback(source, makePlaybackComposition(source, list, false));
    // Without a composition there is no fallback image to draw, yet the times after 1 s must show
    // frame 29 here as well.
    VideoEditPlayback plain(source, std::nullopt);
    struct Step {
        double time;
        int frame;
    };
    // A time belongs to the frame it falls in, not to the nearest: 0.95 s x 30 is 28.5 and shows
    // 28. The jumps back, such as 1.99 to 0.4, catch a reader that can only go forwards.
    const std::vector<Step> steps { { 0, 0 }, { 0.02, 0 }, { 1.0 / 30, 1 }, { 0.5, 15 }, { 0.51, 15 }, { 0.2, 6 }, { 0.95, 28 }, { 0.1, 3 },
        { 0.99, 29 }, { 1.5, 29 }, { 1.99, 29 }, { 0.4, 12 } };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.time);
        const QImage edited = playback.frameAt(at(step.time));
        EXPECT_EQ(edited.size(), QSize(320, 120));
        EXPECT_EQ(CounterWindow::decode(greyBytes(edited), 320), step.frame);
        const QImage whole = plain.frameAt(at(step.time));
        EXPECT_EQ(whole.size(), QSize(320, 240));
        EXPECT_EQ(CounterWindow::decode(greyBytes(whole), 320), step.frame);
    }
}
