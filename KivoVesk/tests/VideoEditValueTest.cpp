/*
 * Pins down the rules the video edit's value types apply when they are built, compared or looked
 * up by name. Unusable input is expected to become a defined value (a default rate, a default
 * frame duration, an empty rectangle, no quality) instead of an error.
 */
#include "KivoVesk/VideoEdit/VideoBlurRegion.h"
#include "KivoVesk/VideoEdit/VideoExportQuality.h"
#include "KivoVesk/VideoEdit/VideoSourceInfo.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace kivo;

TEST(VideoEditValues, SourceInfoConstruction)
{
    struct Case {
        std::int64_t bytes;
        MediaTime duration;
        bool audio;
        double expectedRate;
    };
    // The rate is the file's bits over its seconds: 1,000,000 x 8 / 10 is 800,000. Sound takes
    // 192,000 off, giving 608,000, and the result stops at 0 where 8,000 - 192,000 would be
    // negative. Without a usable duration it is 8,000,000, whatever the byte count.
    for (const auto& c : std::vector<Case> { { 1'000'000, MediaTime(10, 1), false, 800000 }, { 1'000'000, MediaTime(10, 1), true, 608000 },
             { 10'000, MediaTime(10, 1), true, 0 }, { 1000, MediaTime::zero(), false, 8'000'000 },
             { 1000, MediaTime::invalid(), false, 8'000'000 } }) {
        VideoSourceInfo info(c.duration, { 10, 10 }, MediaTime(1, 30), c.audio, 0, c.bytes, std::nullopt);
        EXPECT_DOUBLE_EQ(info.videoBitRate, c.expectedRate);
    }
    // A frame duration that is zero, negative or invalid is replaced by 1/30 s.
    for (const auto& frame : { MediaTime::zero(), MediaTime(-1, 30), MediaTime::invalid() })
        EXPECT_EQ(VideoSourceInfo(MediaTime(1, 1), {}, frame, false, 0, 0, 0.0).frameDuration, MediaTime(1, 30));
    // Times compare by value, not by their terms: 20000/600000 is 1/30.
    EXPECT_EQ(VideoSourceInfo(MediaTime(1, 1), {}, MediaTime(1, 30), false, 0, 0, 0.0),
        VideoSourceInfo(MediaTime(1, 1), {}, MediaTime(20000, 600000), false, 0, 0, 0.0));
}

TEST(VideoEditValues, BlurRegionNormalisationAndEquality)
{
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        QRectF in;
        QRectF expected;
    };
    // Rectangles are clipped to the unit square: x from -0.2 to 0.3 keeps 0 to 0.3. A negative
    // width is turned round first, so 0.6 with -0.4 starts at 0.2. Those wholly outside or not
    // finite become empty.
    for (const auto& c : std::vector<Case> { { QRectF(-0.2, 0.5, 0.5, 0.8), QRectF(0, 0.5, 0.3, 0.5) },
             { QRectF(0.6, 0.1, -0.4, 0.2), QRectF(0.2, 0.1, 0.4, 0.2) }, { QRectF(1.5, 1.5, 1, 1), QRectF(0, 0, 0, 0) },
             { QRectF(NAN, 0, 1, 1), QRectF(0, 0, 0, 0) }, { QRectF(0, 0, inf, 1), QRectF(0, 0, 0, 0) } }) {
        VideoBlurRegion region(QUuid::createUuid(), 1, c.in, {});
        for (auto [got, want] : { std::pair { region.rect.x(), c.expected.x() }, { region.rect.y(), c.expected.y() },
                 { region.rect.width(), c.expected.width() }, { region.rect.height(), c.expected.height() } })
            EXPECT_NEAR(got, want, 1e-12) << c.in.x();
    }
    VideoBlurRegion a(QUuid::createUuid(), 1, QRectF(0, 0, 0.5, 0.5), {});
    VideoBlurRegion b = a;
    EXPECT_EQ(a, b);
    // Only the id differs now, and that alone must make the regions unequal.
    b.id = QUuid::createUuid();
    EXPECT_FALSE(a == b);
}

TEST(VideoEditValues, ExportQualityRawValues)
{
    // Names match exactly, case included.
    EXPECT_EQ(videoExportQuality("p1080"), VideoExportQuality::p1080);
    for (const char* bad : { "1080p", "P1080", "" })
        EXPECT_FALSE(videoExportQuality(bad).has_value());
    EXPECT_EQ(allVideoExportQualities(),
        (std::vector<VideoExportQuality> { VideoExportQuality::original, VideoExportQuality::p1080, VideoExportQuality::p720 }));
}
