// Filmstrip thumbnails of movies made by ffmpeg here, whose pictures carry
// their frame number: each tile shows the frame at its time.

#include "KivoVesk/VideoEdit/VideoEditList.h"
#include "KivoVesk/tests/RecordingTestSupport.h"
#include "KivoVeskApp/RecordingTimeline/RecordingFilmstrip.h"
#include "testsupport/EventLoopWait.h"
#include "testsupport/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

using namespace kivo;

namespace recordingFilmstripTestLocal {

// The frame number drawn into a thumbnail of the counter movie: eight black or
// white blocks across the top, bit 0 leftmost; -1 when a block is unclear.
int filmstripCounter(const QImage& image)
{
    const QImage grey = image.convertToFormat(QImage::Format_Grayscale8);
    int value = 0;
    for (int bit = 0; bit < 8; ++bit) {
        const int x = (bit * 40 + 20) * grey.width() / 320;
        const int y = 60 * grey.height() / 240;
        const int level = grey.constScanLine(y)[x];
        if (level > 96 && level < 160)
            return -1;
        if (level >= 160)
            value |= 1 << bit;
    }
    return value;
}

class RecordingFilmstripTest : public testing::Test {
protected:
    void SetUp() override { SKIP_OR_FAIL_WITHOUT_PEER(recordingtest::haveFFmpegTools(), "ffmpeg and ffprobe"); }

    bool loaded(RecordingFilmstrip& filmstrip)
    {
        return test::waitWithEvents([&] { return !filmstrip.isLoadingThumbnails(); }, 60000);
    }

    test::TemporaryFolder folder;
};

}
using namespace recordingFilmstripTestLocal;

TEST_F(RecordingFilmstripTest, EachTileShowsTheFrameAtItsTime)
{
    // 8 s at 30 fps with a key frame every second: most tiles need decoding on
    // from a key frame, and the frame numbers 0 to 239 are all distinct.
    const auto movie = recordingtest::makeCounterMovie(folder.path(), 8);
    const VideoEditList edit(VideoSourceInfo::load(movie));
    ASSERT_EQ(edit.source().frameDuration, MediaTime(1, 30));

    for (int workers : { 1, 3 }) {
        SCOPED_TRACE(testing::Message() << workers << " workers");
        RecordingFilmstrip filmstrip(workers);
        int changes = 0;
        filmstrip.onChange = [&] { ++changes; };
        const int count = 10;
        filmstrip.request(RecordingFilmstripRequest::make(movie, 8, count), edit);
        EXPECT_TRUE(filmstrip.isLoadingThumbnails());
        ASSERT_TRUE(loaded(filmstrip));
        EXPECT_EQ(changes, 1);
        EXPECT_FALSE(filmstrip.thumbnailLoadFailed());
        ASSERT_EQ(filmstrip.thumbnails().size(), std::size_t(count));
        for (int i = 0; i < count; ++i) {
            const QImage& image = filmstrip.thumbnails().at(i);
            EXPECT_EQ(image.size(), QSize(192, 144)) << "fits 256 × 144, its shape kept";
            const MediaTime time = filmstripTime(i, count, edit);
            EXPECT_EQ(filmstripCounter(image), static_cast<int>(time.seconds() * 30 + 0.5)) << "tile " << i;
        }
        EXPECT_EQ(filmstripCounter(filmstrip.thumbnails().at(0)), 12);
        EXPECT_EQ(filmstripCounter(filmstrip.thumbnails().at(9)), 228);

        // The same request again loads nothing; an edit alone loads nothing.
        VideoEditList trimmed = edit;
        trimmed.setInPoint(MediaTime(2, 1));
        filmstrip.request(RecordingFilmstripRequest::make(movie, 8, count), trimmed);
        EXPECT_FALSE(filmstrip.isLoadingThumbnails());
    }
}

TEST_F(RecordingFilmstripTest, TileTimesStayOnTheSource)
{
    const VideoEditList edit(VideoSourceInfo(MediaTime(10, 1), { 320, 240 }, MediaTime(1, 30), false, fourCharCode("avc1"), 0, 1.0));
    // The middles of the shares, on the frame grid (a half frame rounds up).
    EXPECT_EQ(filmstripTime(0, 4, edit), MediaTime(38, 30));
    EXPECT_EQ(filmstripTime(3, 4, edit), MediaTime(263, 30));
    // The last tile never asks past the last frame's start.
    EXPECT_EQ(filmstripTime(999, 1000, edit), MediaTime(10, 1) - MediaTime(1, 30));
    // A frame as long as the source: every tile asks for time 0.
    const VideoEditList shortList(VideoSourceInfo(MediaTime(1, 60), { 320, 240 }, MediaTime(1, 30), false, fourCharCode("avc1"), 0, 1.0));
    EXPECT_EQ(filmstripTime(0, 3, shortList), MediaTime::zero());
    EXPECT_EQ(filmstripTime(2, 3, shortList), MediaTime::zero());
    EXPECT_EQ(filmstripCacheKey("/tmp/a b.mp4", MediaTime(900, 600000)), "file:///tmp/a%20b.mp4|900/600000|256x144");
    EXPECT_EQ(RecordingFilmstripRequest::make("/x.mp4", std::nan(""), 0), RecordingFilmstripRequest::make("/x.mp4", 0, 1));
}

TEST_F(RecordingFilmstripTest, ANewTileCountKeepsTheOldTilesUntilTheNewOnesArrive)
{
    const auto movie = recordingtest::makeCounterMovie(folder.path(), 4);
    const VideoEditList edit(VideoSourceInfo::load(movie));
    RecordingFilmstrip filmstrip(2);
    filmstrip.request(RecordingFilmstripRequest::make(movie, 4, 4), edit);
    // Resized while the first load runs: it is cancelled and its result dropped.
    filmstrip.request(RecordingFilmstripRequest::make(movie, 4, 3), edit);
    ASSERT_TRUE(loaded(filmstrip));
    ASSERT_EQ(filmstrip.thumbnails().size(), 3u);
    EXPECT_EQ(filmstripCounter(filmstrip.thumbnails().at(2)), static_cast<int>(filmstripTime(2, 3, edit).seconds() * 30 + 0.5));

    filmstrip.request(RecordingFilmstripRequest::make(movie, 4, 2), edit);
    EXPECT_TRUE(filmstrip.isLoadingThumbnails());
    EXPECT_EQ(filmstrip.thumbnails().size(), 3u) << "the old tiles show until the new load completes";
    ASSERT_TRUE(loaded(filmstrip));
    EXPECT_EQ(filmstrip.thumbnails().size(), 2u);
    // Back to three tiles: every one is in the cache, so the load completes at once.
    filmstrip.request(RecordingFilmstripRequest::make(movie, 4, 3), edit);
    EXPECT_FALSE(filmstrip.isLoadingThumbnails());
    EXPECT_EQ(filmstrip.thumbnails().size(), 3u);
}

TEST_F(RecordingFilmstripTest, AnUnreadableFileFailsEveryTile)
{
    const auto fake = folder.path() / "notes.mp4";
    std::ofstream(fake) << "just some text, not a movie\n";
    const VideoEditList edit(VideoSourceInfo(MediaTime(4, 1), { 320, 240 }, MediaTime(1, 30), false, fourCharCode("avc1"), 0, 1.0));
    RecordingFilmstrip filmstrip(2);
    filmstrip.request(RecordingFilmstripRequest::make(fake, 4, 3), edit);
    ASSERT_TRUE(loaded(filmstrip));
    EXPECT_TRUE(filmstrip.thumbnails().empty());
    EXPECT_TRUE(filmstrip.thumbnailLoadFailed());
    EXPECT_TRUE(filmstrip.tileImage(0, 3, fake, edit).isNull());
}

// A review window holds its strip until the movie's first frame shows: what
// is asked for meanwhile starts nothing, and only the latest request loads
// once the strip is released.
TEST_F(RecordingFilmstripTest, AHeldStripLoadsOnlyTheLatestRequestOnceReleased)
{
    const auto movie = recordingtest::makeCounterMovie(folder.path(), 4);
    const VideoEditList edit(VideoSourceInfo::load(movie));
    RecordingFilmstrip filmstrip(2);
    int changes = 0;
    filmstrip.onChange = [&] { ++changes; };
    filmstrip.hold();
    filmstrip.request(RecordingFilmstripRequest::make(movie, 4, 4), edit);
    filmstrip.request(RecordingFilmstripRequest::make(movie, 4, 3), edit);
    EXPECT_TRUE(filmstrip.isLoadingThumbnails()) << "the strip shows itself loading";
    EXPECT_FALSE(filmstrip.currentRequest().has_value()) << "no load has started";
    MainThread::drainForTesting(); // anything a load would have posted
    EXPECT_EQ(changes, 0);

    filmstrip.release();
    EXPECT_EQ(filmstrip.currentRequest(), RecordingFilmstripRequest::make(movie, 4, 3));
    ASSERT_TRUE(loaded(filmstrip));
    EXPECT_EQ(changes, 1);
    ASSERT_EQ(filmstrip.thumbnails().size(), 3u);
    EXPECT_EQ(filmstripCounter(filmstrip.thumbnails().at(2)), static_cast<int>(filmstripTime(2, 3, edit).seconds() * 30 + 0.5));
}
