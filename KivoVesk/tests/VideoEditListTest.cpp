/*
 * Drives an edit list through its public calls and compares the results with hand-worked times,
 * rectangles and sizes. Sources are described in memory by a small helper, so these tests need no
 * movie file. The tests build fresh lists, apply edits in order and read back the state, so within
 * one test later expectations depend on the calls before them. The first group covers time:
 * trimming, splitting, removing and mapping. The second covers the picture: crop, blur, export
 * size and estimated bytes.
 */
#include "KivoVesk/VideoEdit/VideoEditList.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace kivo;

namespace {

// Timescale 600 holds whole frames at both 30 and 60 fps (20 and 10 units), so the expected times
// are exact.
MediaTime s(double seconds) { return MediaTime::fromSeconds(seconds, 600); }

VideoSourceInfo editSource(double seconds = 10, MediaTime frame = MediaTime(1, 30), bool audio = true, QSizeF size = { 1920, 1080 })
{
    // The last argument is the bit rate behind the byte estimates below: 8'000'000 × 10 s / 8
    // gives 10'000'000 bytes of picture.
    return VideoSourceInfo(s(seconds), size, frame, audio, fourCharCode("avc1"), 0, 8'000'000.0);
}

}

TEST(VideoEditListTime, NewListKeepsEverything)
{
    VideoEditList list(editSource());
    EXPECT_EQ(list.inPoint(), MediaTime::zero());
    EXPECT_EQ(list.outPoint(), s(10));
    ASSERT_EQ(list.keptRanges().size(), 1u);
    EXPECT_EQ(list.keptDuration(), s(10));
    EXPECT_TRUE(list.isUnedited());
}

TEST(VideoEditListTime, ClampingAndAlignment)
{
    VideoEditList list(editSource(10, MediaTime(10000, 600000)));
    struct Case {
        MediaTime in;
        MediaTime expected;
    };
    // Invalid and infinite times fall back to the start, not the end. A valid time also snaps to a
    // frame: 0.025 s at 60 fps is frame 1.5, which rounds up to 2/60.
    for (const auto& c : std::vector<Case> { { s(-1), MediaTime::zero() }, { MediaTime::zero(), MediaTime::zero() },
             { MediaTime::invalid(), MediaTime::zero() }, { MediaTime::special(MediaTime::Kind::positiveInfinity), MediaTime::zero() },
             { s(10), s(10) }, { s(11), s(10) }, { MediaTime(25, 1000), MediaTime(2, 60) } })
        EXPECT_EQ(list.clampedSourceTime(c.in), c.expected);
    auto nearest = list.frameAligned(MediaTime(25, 1000), false);
    // Value and timescale are read separately because the frame length was given unreduced, as
    // 10000/600000, and the result must come out in sixtieths.
    EXPECT_EQ(nearest.value, 2);
    EXPECT_EQ(nearest.timescale, 60);
    EXPECT_EQ(list.frameAligned(MediaTime(25, 1000), true), MediaTime(1, 60));
    // 20020/600000 is 1001/30000, so one second lies nearest to frame 30, at 30030/30000. Any
    // aligned value must be a multiple of 1001.
    VideoEditList ntsc(editSource(10, MediaTime(20020, 600000)));
    auto aligned = ntsc.frameAligned(s(1), false);
    EXPECT_EQ(aligned.timescale, 30000);
    EXPECT_EQ(aligned.value % 1001, 0);
}

TEST(VideoEditListTime, TrimPointsKeepAFrameApart)
{
    VideoEditList list(editSource());
    list.setOutPoint(s(5));
    list.setInPoint(s(8));
    // The in point stops one frame before the out point instead of pushing it along.
    EXPECT_EQ(list.inPoint(), s(5) - MediaTime(1, 30));
    list.setOutPoint(s(1));
    EXPECT_EQ(list.outPoint(), list.inPoint() + MediaTime(1, 30));
    list.setOutPoint(s(20));
    EXPECT_EQ(list.outPoint(), s(10));

    VideoEditList removed(editSource());
    removed.split(s(5));
    // Only 0 to 5 s is still kept, so an in point at 6 s would leave an empty movie and is
    // refused.
    removed.removeSegment(s(7));
    removed.setInPoint(s(6));
    EXPECT_EQ(removed.inPoint(), MediaTime::zero()) << "nothing would be left to play";
}

TEST(VideoEditListTime, SplitsSegmentsAndRemovals)
{
    VideoEditList list(editSource());
    // Splits at either end of the movie add nothing, and 30/60 is the same moment as 1/2, so one
    // split point remains.
    list.split(MediaTime::zero());
    list.split(s(10));
    list.split(MediaTime(1, 2));
    list.split(MediaTime(30, 60));
    EXPECT_EQ(list.splitPoints().size(), 1u);
    list.split(s(4));
    ASSERT_EQ(list.segments().size(), 3u);
    // Segments exclude their end, so the movie's very last moment belongs to none.
    EXPECT_FALSE(list.segment(s(10)).has_value());
    list.removeSegment(s(0.25));
    list.removeSegment(s(2));
    ASSERT_EQ(list.removedRanges().size(), 1u) << "neighbouring removals merge";
    EXPECT_EQ(list.removedRanges()[0], MediaTimeRange::fromTo(MediaTime::zero(), s(4)));
    list.removeSegment(s(5));
    EXPECT_EQ(list.keptDuration(), s(6)) << "the last kept segment cannot be removed";
    // Restoring works by segment even after removals have merged: 0 to 0.5 s comes back and 0.5 to
    // 4 s stays removed.
    list.restoreSegment(s(0.25));
    ASSERT_EQ(list.removedRanges().size(), 1u);
    EXPECT_EQ(list.removedRanges()[0], MediaTimeRange::fromTo(MediaTime(1, 2), s(4)));

    VideoEditList outside(editSource());
    outside.setInPoint(s(2));
    // A split outside the trimmed part is still recorded.
    outside.split(s(1));
    EXPECT_EQ(outside.splitPoints().size(), 1u);
}

TEST(VideoEditListTime, OutputAndSourceTimeMapping)
{
    VideoEditList list(editSource());
    list.setInPoint(s(1));
    list.setOutPoint(s(9));
    list.split(s(3));
    list.split(s(5));
    // What is kept is 1 to 3 s and 5 to 9 s, six seconds of output. Source 5 s therefore maps to
    // output 2 s, and output 2.5 s maps back to 5.5 s.
    list.removeSegment(s(4));
    struct Case {
        MediaTime source;
        std::optional<MediaTime> output;
    };
    for (const auto& c : std::vector<Case> { { s(9), s(6) }, { s(4), std::nullopt }, { s(0.5), std::nullopt }, { s(9.5), std::nullopt },
             { s(5), s(2) }, { s(2), s(1) } })
        EXPECT_EQ(list.outputTime(c.source), c.output) << c.source.seconds();
    EXPECT_EQ(list.sourceTime(s(-1)), s(1));
    EXPECT_EQ(list.sourceTime(s(100)), s(9));
    EXPECT_EQ(list.sourceTime(s(2.5)), s(5.5));
    // A time inside a removal moves on to the next kept segment; past the out point there is none.
    EXPECT_EQ(list.nextKeptTime(s(4)), s(5));
    EXPECT_EQ(list.nextKeptTime(s(2)), s(2));
    EXPECT_EQ(list.nextKeptTime(s(9.5)), std::nullopt);
}

TEST(VideoEditListTime, UneditedRules)
{
    VideoEditList split(editSource());
    split.split(s(3));
    EXPECT_TRUE(split.isUnedited());
    VideoEditList silentMuted(editSource(10, MediaTime(1, 30), false));
    // Muting a source without sound changes nothing, so it does not count as an edit.
    silentMuted.isMuted = true;
    EXPECT_TRUE(silentMuted.isUnedited());
    VideoEditList blurred(editSource());
    blurred.addBlurRegion(QRectF(2, 2, 1, 1), s(1));
    EXPECT_FALSE(blurred.isUnedited());
    VideoEditList other = blurred;
    EXPECT_EQ(other, blurred);
}

TEST(VideoEditListPictureRules, CropNormalisation)
{
    struct Case {
        QRectF in;
        std::optional<QRectF> expected;
    };
    // Rectangles are fractions of the picture. A negative size is turned round first, and a crop
    // that is full, empty, outside or NaN becomes no crop, while 0.9999 of the width is still a
    // real one.
    for (const auto& c : std::vector<Case> { { QRectF(-0.1, -0.1, 1.2, 1.2), std::nullopt }, { QRectF(0.2, 0.2, 0, 0.5), std::nullopt },
             { QRectF(0.5, 0.5, -0.25, -0.25), QRectF(0.25, 0.25, 0.25, 0.25) }, { QRectF(2, 2, 1, 1), std::nullopt },
             { QRectF(0, 0, 0.9999, 1), QRectF(0, 0, 0.9999, 1) }, { QRectF(NAN, 0, 1, 1), std::nullopt } }) {
        VideoEditList list(editSource());
        list.setCropRect(c.in);
        EXPECT_EQ(list.cropRect(), c.expected);
    }
}

TEST(VideoEditListPictureRules, BlurRegions)
{
    VideoEditList list(editSource());
    // A start past the end is pulled back to the last frame, so the blur still covers one frame.
    auto first = list.addBlurRegion(QRectF(0.1, 0.1, 0.2, 0.2), s(20));
    EXPECT_EQ(list.blurs()[0].timeRange, MediaTimeRange::fromTo(s(10) - MediaTime(1, 30), s(10)));
    list.updateBlurRegion(first, std::nullopt, MediaTimeRange::fromTo(s(4), s(2)));
    EXPECT_EQ(list.blurs()[0].timeRange, MediaTimeRange::fromTo(s(4), s(4) + MediaTime(1, 30)));
    list.removeBlurRegion(first);
    list.addBlurRegion(QRectF(-0.2, 0.5, 0.5, 0.8), s(1));
    ASSERT_EQ(list.blurs().size(), 1u);
    // Numbers are not reused after a removal.
    EXPECT_EQ(list.blurs()[0].number, 2);
    // The rectangle is cut at the picture's edges: x from -0.2 to 0.3 becomes 0 to 0.3, and y
    // stops at 1.
    EXPECT_EQ(list.blurs()[0].rect, QRectF(0, 0.5, 0.3, 0.5));
    EXPECT_EQ(list.activeBlurs(s(0.5)).size(), 0u);
    EXPECT_EQ(list.activeBlurs(s(1)).size(), 1u);
}

TEST(VideoEditListPictureRules, SizesAndEstimates)
{
    struct Case {
        QSizeF source;
        std::optional<QRectF> crop;
        VideoExportQuality quality;
        QSizeF expected;
    };
    // Sizes round down to even numbers but never below 2: the last crop is one pixel wide and is
    // written as two.
    for (const auto& c : std::vector<Case> {
             { { 1919, 1079 }, std::nullopt, VideoExportQuality::original, { 1918, 1078 } },
             { { 1920, 1080 }, std::nullopt, VideoExportQuality::p720, { 1280, 720 } },
             { { 1920, 1080 }, std::nullopt, VideoExportQuality::p1080, { 1920, 1080 } },
             { { 1280, 720 }, std::nullopt, VideoExportQuality::p720, { 1280, 720 } },
             { { 1000, 1000 }, QRectF(0, 0, 0.001, 1), VideoExportQuality::original, { 2, 1000 } },
         }) {
        VideoEditList list(editSource(10, MediaTime(1, 30), true, c.source));
        list.setCropRect(c.crop);
        EXPECT_EQ(list.exportSize(c.quality), c.expected);
    }
    VideoEditList small(editSource(10, MediaTime(1, 30), true, { 1920, 1400 }));
    // The crop leaves 1920 × 700, and 700 lines are too few for 720p although the uncropped 1400
    // would do.
    small.setCropRect(QRectF(0, 0, 1, 0.5));
    EXPECT_FALSE(small.offersQuality(VideoExportQuality::p720));
    EXPECT_FALSE(small.offersQuality(VideoExportQuality::p1080));
    EXPECT_TRUE(small.offersQuality(VideoExportQuality::original));

    VideoEditList list(editSource());
    // Sound adds 240'000 bytes over ten seconds, and muting takes them off again. Cropping to half
    // the area then halves the picture's share.
    EXPECT_EQ(list.estimatedByteCount(), 10'240'000);
    list.isMuted = true;
    EXPECT_EQ(list.estimatedByteCount(), 10'000'000);
    list.setCropRect(QRectF(0, 0, 0.5, 1));
    EXPECT_EQ(list.estimatedByteCount(), 5'000'000);
}
