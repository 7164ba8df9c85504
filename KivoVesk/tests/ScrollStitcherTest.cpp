/*
 * Feeds ScrollStitcher synthetic views of a scrolling window and checks the picture it composes.
 * ScrollingWindow cuts frames out of one tall document, between a fixed toolbar and status bar,
 * and also builds the image a perfect stitch must give. The tests hand frames to append() one by
 * one, read its Update result, the offset and the height, and compare image() with that reference.
 * TrackedStitcher passes each result on to a ScrollTrackingState, whose count of misses decides
 * when tracking is lost. The order of frames matters, since an offset is measured against a frame
 * placed earlier.
 */
#include "KivoVesk/Capture/CaptureError.h"
#include "KivoVesk/Capture/ScrollStitcher.h"
#include "KivoVesk/Capture/ScrollTrackingState.h"
#include "testsupport/ScrollingTestContent.h"

#include <gtest/gtest.h>

#include <QtGui/QImage>

#include <cstdint>
#include <cstring>
#include <functional>
#include <vector>

using kivo::CaptureError;
using kivo::ScrollStitcher;
using kivo::ScrollTrackingState;
using Update = ScrollStitcher::Update;

namespace {

QImage tallContent(int width, int height, std::uint32_t seed = 1)
{
    return kivo::test::scrollingTestContent(width, height, seed);
}

// The shift by 1000 keeps the seeds of the bars apart from the document's seed of 1, so a bar is
// not drawn from the same seed as the rows that scroll.
QImage band(int width, int height, std::uint32_t seed)
{
    return tallContent(width, height, seed + 1000);
}

// One view of a scrolling window: a fixed toolbar, the document scrolled to
// `position`, and a fixed status bar.
struct ScrollingWindow {
    QImage document;
    QImage toolbar;
    QImage statusBar;
    int viewport;

    ScrollingWindow(int width, int height, int toolbarRows, int statusRows, int documentRows)
        : document(tallContent(width, documentRows))
        , toolbar(band(width, toolbarRows, 1))
        , statusBar(band(width, statusRows, 2))
        , viewport(height - toolbarRows - statusRows)
    {
    }

    // The caller must keep `position` + viewport within the document's rows. With 500 rows, a
    // 40-row toolbar and a 20-row status bar, the viewport is 440, so frame(60) shows document
    // rows 60 to 499. Rows are copied as raw bytes in one layout and only the finished frame is
    // converted, so the formats all start from the same picture.
    QImage frame(int position, QImage::Format format = QImage::Format_ARGB32_Premultiplied) const
    {
        QImage frame(document.width(), toolbar.height() + viewport + statusBar.height(), QImage::Format_ARGB32_Premultiplied);
        int row = 0;
        for (int y = 0; y < toolbar.height(); ++y)
            std::memcpy(frame.scanLine(row++), toolbar.constScanLine(y), static_cast<std::size_t>(frame.bytesPerLine()));
        for (int y = 0; y < viewport; ++y)
            std::memcpy(frame.scanLine(row++), document.constScanLine(position + y), static_cast<std::size_t>(frame.bytesPerLine()));
        for (int y = 0; y < statusBar.height(); ++y)
            std::memcpy(frame.scanLine(row++), statusBar.constScanLine(y), static_cast<std::size_t>(frame.bytesPerLine()));
        return format == frame.format() ? frame : frame.convertToFormat(format);
    }

    // What a perfect stitch of positions 0..last shows.
    QImage expected(int last) const
    {
        // Reaching `last` from position 0 uncovers last + viewport document rows. For a 600-row
        // window with bars of 50 and 30, last = 1000 gives 50 + 1000 + 520 + 30 = 1600. This fits
        // only captures whose first frame was at position 0.
        const int rows = toolbar.height() + last + viewport + statusBar.height();
        QImage image(document.width(), rows, QImage::Format_ARGB32_Premultiplied);
        int row = 0;
        for (int y = 0; y < toolbar.height(); ++y)
            std::memcpy(image.scanLine(row++), toolbar.constScanLine(y), static_cast<std::size_t>(image.bytesPerLine()));
        for (int y = 0; y < last + viewport; ++y)
            std::memcpy(image.scanLine(row++), document.constScanLine(y), static_cast<std::size_t>(image.bytesPerLine()));
        for (int y = 0; y < statusBar.height(); ++y)
            std::memcpy(image.scanLine(row++), statusBar.constScanLine(y), static_cast<std::size_t>(image.bytesPerLine()));
        return image;
    }
};

// At most 30000 rows and 128 MiB, at scale 2: wide enough that only the test of the limits runs
// into them.
ScrollStitcher flowStitcher()
{
    return ScrollStitcher(30000, 134'217'728, 2);
}

// A stitcher and the tracking state its results feed, as the capture keeps them.
struct TrackedStitcher {
    ScrollStitcher stitcher = flowStitcher();
    ScrollTrackingState tracking;

    // The tracking state has to see each result, skipped ones too, in the order of the frames,
    // because it counts misses in a row.
    Update feed(const QImage& frame)
    {
        const Update update = stitcher.append(frame);
        tracking.observe(update);
        return update;
    }
};

// QImage's == calls images of different formats unequal whatever they show, so both sides are
// brought to one layout first.
bool sameImage(const QImage& a, const QImage& b)
{
    return a.convertToFormat(QImage::Format_ARGB32_Premultiplied) == b.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

}

class ScrollStitcherFormats : public testing::TestWithParam<QImage::Format> { };

TEST_P(ScrollStitcherFormats, ScrollingDownKeepsOneToolbarAndTheLatestStatusBar)
{
    // The band between the bars is 600 - 50 - 30 = 520 rows high, so each step of 100 leaves 420
    // rows shared with the frame before.
    const ScrollingWindow window(400, 600, 50, 30, 3000);
    ScrollStitcher stitcher = flowStitcher();
    ASSERT_EQ(stitcher.append(window.frame(0, GetParam())), Update::accepted);
    EXPECT_EQ(stitcher.height(), 600);

    for (int position = 100; position <= 1000; position += 100) {
        ASSERT_EQ(stitcher.append(window.frame(position, GetParam())), Update::accepted) << position;
        EXPECT_EQ(stitcher.lastOffset(), 100);
        EXPECT_DOUBLE_EQ(stitcher.lastVerifiedRatio(), 1.0);
    }
    // The stitcher is never told how high the bars are; it has to find the 50 and 30 from the
    // frames alone. Were the bars taken for content, they would turn up again in the middle of the
    // image.
    EXPECT_EQ(stitcher.headerRows(), 50);
    EXPECT_EQ(stitcher.footerRows(), 30);
    EXPECT_EQ(stitcher.height(), 600 + 1000);
    const std::optional<QImage> composed = stitcher.image();
    ASSERT_TRUE(composed);
    EXPECT_TRUE(sameImage(*composed, window.expected(1000)));
}

// Each layout uses four bytes per pixel, but on a little-endian machine RGBA8888 stores the
// channels in another order, and RGB32 carries no alpha.
INSTANTIATE_TEST_SUITE_P(PixelLayouts, ScrollStitcherFormats,
    testing::Values(QImage::Format_ARGB32_Premultiplied, QImage::Format_RGBA8888_Premultiplied, QImage::Format_RGB32));

TEST(ScrollStitcher, UnevenStepsAndScrollingBackAppendOnlyRowsBeyondTheFrontier)
{
    const ScrollingWindow window(320, 500, 40, 20, 3000);
    ScrollStitcher stitcher = flowStitcher();
    ASSERT_EQ(stitcher.append(window.frame(0)), Update::accepted);
    ASSERT_EQ(stitcher.append(window.frame(37)), Update::accepted);
    ASSERT_EQ(stitcher.append(window.frame(150)), Update::accepted);
    // The furthest position so far is 150, so this is 500 + 150 = 650.
    const long long heightAtFrontier = stitcher.height();

    // The offset is measured from the last placed frame, so 150 to 90 gives -60. Height follows
    // the furthest position instead: the later step from 120 to 200 moves 80 rows, but only the 50
    // past 150 are new.
    ASSERT_EQ(stitcher.append(window.frame(90)), Update::accepted);
    EXPECT_EQ(stitcher.lastOffset(), -60);
    EXPECT_EQ(stitcher.height(), heightAtFrontier);
    ASSERT_EQ(stitcher.append(window.frame(120)), Update::accepted); // still behind the frontier
    EXPECT_EQ(stitcher.height(), heightAtFrontier);
    ASSERT_EQ(stitcher.append(window.frame(200)), Update::accepted);
    EXPECT_EQ(stitcher.height(), heightAtFrontier + 50);
    EXPECT_TRUE(sameImage(*stitcher.image(), window.expected(200)));
}

TEST(ScrollStitcher, ALongCaptureGrowingOverManyFramesKeepsEveryRowExact)
{
    // About 19 MB of composed rows, a strip of uneven height at a time, with
    // pauses between: every row must land where it belongs.
    const ScrollingWindow window(720, 400, 24, 16, 7000);
    ScrollStitcher stitcher = flowStitcher();
    ASSERT_EQ(stitcher.append(window.frame(0)), Update::accepted);
    int position = 0;
    for (int frame = 1; frame <= 200; ++frame) {
        if (frame % 7 == 0) {
            ASSERT_EQ(stitcher.append(window.frame(position)), Update::unchanged) << frame;
            continue;
        }
        // Steps run from 29 to 33 rows. The position ends at 5331, and with a viewport of 360 the
        // last frame reads document rows up to 5690, within the 7000 there are.
        position += 29 + frame % 5;
        ASSERT_EQ(stitcher.append(window.frame(position)), Update::accepted) << frame;
    }
    EXPECT_EQ(stitcher.height(), 400 + position);
    const std::optional<QImage> composed = stitcher.image();
    ASSERT_TRUE(composed);
    const QImage expected = window.expected(position);
    // Must end the test on a mismatch, because the loop below reads both images by the expected
    // height and row length.
    ASSERT_EQ(composed->size(), expected.size());
    for (int y = 0; y < expected.height(); ++y)
        ASSERT_EQ(std::memcmp(composed->constScanLine(y), expected.constScanLine(y), static_cast<std::size_t>(expected.bytesPerLine())), 0)
            << "row " << y;
}

TEST(ScrollStitcher, FramesThatLoseTrackAreSkippedUntilTheContentIsBackInReach)
{
    const ScrollingWindow window(320, 500, 40, 20, 4000);
    TrackedStitcher tracked;
    ScrollStitcher& stitcher = tracked.stitcher;
    const ScrollTrackingState& tracking = tracked.tracking;
    auto feed = [&](const QImage& frame) { return tracked.feed(frame); };
    ASSERT_EQ(feed(window.frame(0)), Update::accepted);
    ASSERT_EQ(feed(window.frame(100)), Update::accepted);
    const long long before = stitcher.height();

    // A jump past what two frames can share, then unrelated content: no offset verifies.
    EXPECT_EQ(feed(window.frame(1500)), Update::skipped);
    // A skipped frame clears the offset and the ratio, so values of an earlier frame cannot be
    // taken for its own.
    EXPECT_FALSE(stitcher.lastOffset());
    EXPECT_EQ(stitcher.lastVerifiedRatio(), 0);
    // Position 1600 shares 340 rows with the frame at 1500 and is refused all the same: a skipped
    // frame does not become the reference, which is still the one at 100.
    EXPECT_EQ(feed(window.frame(1600)), Update::skipped);
    EXPECT_FALSE(tracking.isLost);
    QImage noise = tallContent(320, 500, 99);
    // The third miss in a row is the one that sets isLost.
    EXPECT_EQ(feed(noise), Update::skipped);
    EXPECT_TRUE(tracking.isLost);
    EXPECT_EQ(stitcher.height(), before);

    // Back within reach of the last placed frame: tracking resumes where it stopped.
    EXPECT_EQ(feed(window.frame(180)), Update::accepted);
    EXPECT_EQ(stitcher.lastOffset(), 80);
    EXPECT_FALSE(tracking.isLost);
    EXPECT_TRUE(sameImage(*stitcher.image(), window.expected(180)));
}

TEST(ScrollStitcher, ATornFrameIsTakenBackWhenTheFramesAfterItMatchTheOneBefore)
{
    // The rows that have just scrolled in arrive before the window has drawn
    // them: the frame verifies on the rows it shares with the one before, but
    // its new rows are blank, and no later frame matches it.
    const ScrollingWindow window(320, 500, 40, 20, 3000);
    // Position 60 brings in document rows 440 to 499, which stand in frame rows 420 to 479.
    // Whitening 440 to 479 spoils 40 of those 60 new rows and leaves the 380 shared rows and the
    // status bar as they were.
    QImage torn = window.frame(60);
    for (int y = 440; y < 480; ++y)
        std::memset(torn.scanLine(y), 0xff, static_cast<std::size_t>(torn.bytesPerLine()));
    TrackedStitcher tracked;
    ScrollStitcher& stitcher = tracked.stitcher;
    const ScrollTrackingState& tracking = tracked.tracking;
    auto feed = [&](const QImage& frame) { return tracked.feed(frame); };
    ASSERT_EQ(feed(window.frame(0)), Update::accepted);
    ASSERT_EQ(feed(torn), Update::accepted);
    const long long withTornRows = stitcher.height();
    // A frame that matches neither is refused and changes nothing.
    EXPECT_EQ(feed(tallContent(320, 500, 77)), Update::skipped);
    EXPECT_EQ(stitcher.height(), withTornRows);
    // The next good frame matches the frame before the torn one: the torn rows
    // go, and the capture goes on as if the torn frame had never come.
    for (int position = 120; position <= 480; position += 60)
        EXPECT_EQ(feed(window.frame(position)), Update::accepted) << position;
    EXPECT_FALSE(tracking.isLost);
    // Position 120 shares 380 rows with the torn frame, but 40 of them are blank there, so only
    // about 89 % agree. With the frame at 0 it shares 320 rows and all agree, which is what
    // exposes the torn one. Blank rows left in the image would fail this comparison.
    EXPECT_TRUE(sameImage(*stitcher.image(), window.expected(480)));
}

TEST(ScrollStitcher, AFrameBeyondTheLatestOnesReachNeverTakesItBack)
{
    // Scrolled far down and then back in one step: the frame matches the one
    // placed before the latest only, but lies beyond the latest's reach, so
    // the latest's rows stay and the frame is skipped.
    const ScrollingWindow window(320, 500, 40, 20, 3000);
    ScrollStitcher stitcher = flowStitcher();
    // The viewport is 440 rows. The step of 340 to the next frame leaves 100 shared rows and is
    // placed; going back 360 to 980 leaves 80 and is not, although 980 shares 420 rows with this
    // first frame.
    ASSERT_EQ(stitcher.append(window.frame(1000)), Update::accepted);
    ASSERT_EQ(stitcher.append(window.frame(1340)), Update::accepted);
    const QImage composed = *stitcher.image();
    EXPECT_EQ(stitcher.append(window.frame(980)), Update::skipped);
    EXPECT_TRUE(sameImage(*stitcher.image(), composed));
}

TEST(ScrollStitcher, UnchangedFramesIncludingNoiseAndMarginChanges)
{
    const ScrollingWindow window(320, 400, 40, 20, 2000);
    ScrollStitcher stitcher = flowStitcher(); // scale 2: margins of 8 px left, 40 px right
    ASSERT_EQ(stitcher.append(window.frame(0)), Update::accepted);

    EXPECT_EQ(stitcher.append(window.frame(0)), Update::unchanged);
    EXPECT_EQ(stitcher.lastOffset(), 0);
    EXPECT_DOUBLE_EQ(stitcher.lastVerifiedRatio(), 1.0);

    QImage noisy = window.frame(0);
    // Values below 2 go up instead of down, so no byte wraps round to the far end of its range and
    // each one differs by exactly 2.
    for (int y = 0; y < noisy.height(); ++y) {
        std::uint8_t* line = noisy.scanLine(y);
        for (int x = 0; x < noisy.bytesPerLine(); ++x)
            line[x] = static_cast<std::uint8_t>(line[x] >= 2 ? line[x] - 2 : line[x] + 2);
    }
    EXPECT_EQ(stitcher.append(noisy), Update::unchanged);

    QImage margins = window.frame(0);
    for (int y = 0; y < margins.height(); ++y) {
        auto* line = reinterpret_cast<std::uint32_t*>(margins.scanLine(y));
        for (int x = 0; x < 8; ++x)
            line[x] = 0xffff0000u; // a scroll bar or a selection edge on the left
        for (int x = 320 - 40; x < 320; ++x)
            line[x] = 0xff00ff00u; // the scroll bar on the right
    }
    EXPECT_EQ(stitcher.append(margins), Update::unchanged);

    QImage beyondTolerance = window.frame(0);
    // Byte 100 belongs to pixel 25, inside the compared columns 8 to 279, and flipping 0x10 moves
    // it by 16. One such byte must keep the frame from counting as unchanged. Whether it is then
    // accepted or skipped is left open, but the height may not move.
    beyondTolerance.scanLine(200)[100] ^= 0x10;
    EXPECT_NE(stitcher.append(beyondTolerance), Update::unchanged);
    EXPECT_EQ(stitcher.height(), 400);
}

// An offset verifies only when every byte of 98 % of the rows it overlaps is
// within the tolerance: a change anywhere in a row, whatever its bits, counts.
TEST(ScrollStitcher, VerificationComparesEveryByteOfTheOverlap)
{
    const ScrollingWindow window(320, 500, 40, 20, 3000);
    struct Case {
        const char* name;
        std::function<void(std::uint8_t* line)> alter;
        Update expected;
    };
    // Byte 403 is the last byte of pixel 100 and byte 435 that of pixel 108. The swap trades pixel
    // 100 with pixel 105, so the row keeps the same bytes in another order, which a plain sum over
    // the row would miss.
    const std::vector<Case> cases {
        { "the top bit of one byte", [](std::uint8_t* line) { line[403] ^= 0x80; }, Update::skipped },
        // 32 bytes apart: the same word position of two steps of the row's hash.
        { "the top bits of two bytes", [](std::uint8_t* line) { line[403] ^= 0x80; line[435] ^= 0x80; }, Update::skipped },
        { "two pixels swapped",
            [](std::uint8_t* line) {
                for (int i = 0; i < 4; ++i)
                    std::swap(line[400 + i], line[404 + i + 16]);
            },
            Update::skipped },
        { "every byte within the tolerance",
            [](std::uint8_t* line) {
                for (int x = 0; x < 320 * 4; ++x)
                    line[x] = static_cast<std::uint8_t>(line[x] >= 2 ? line[x] - 2 : line[x] + 2);
            },
            Update::accepted },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScrollStitcher stitcher = flowStitcher();
        ASSERT_EQ(stitcher.append(window.frame(0)), Update::accepted);
        QImage moved = window.frame(60);
        const QImage original = moved.copy();
        // 50 of the 380 rows the two frames share.
        for (int y = 50; y < 100; ++y) {
            c.alter(moved.scanLine(y));
            // Guards the case itself: swapping two equal pixels, for instance, would change
            // nothing, and the result below would then say nothing about the comparison.
            ASSERT_NE(std::memcmp(moved.constScanLine(y), original.constScanLine(y), static_cast<std::size_t>(moved.bytesPerLine())), 0);
        }
        // With 50 rows spoiled, 330 of 380 agree, about 87 %, where 98 % takes 373. An accepted
        // frame adds its 60 new rows to the 500; a skipped one adds none.
        EXPECT_EQ(stitcher.append(moved), c.expected);
        EXPECT_EQ(stitcher.height(), c.expected == Update::accepted ? 560 : 500);
    }
}

// The status bar at the bottom is the latest placed frame's, and stays as it
// was taken when the caller draws its next frame into the same image.
TEST(ScrollStitcher, TheImageEndsWithTheLatestStatusBar)
{
    const ScrollingWindow window(320, 500, 40, 20, 3000);
    ScrollStitcher stitcher = flowStitcher();
    QImage frame = window.frame(0);
    ASSERT_EQ(stitcher.append(frame), Update::accepted);
    frame = window.frame(100);
    ASSERT_EQ(stitcher.append(frame), Update::accepted);
    ASSERT_EQ(stitcher.footerRows(), 20);
    // The footer is already known to be 20 rows high, so putting another bar into rows 480 to 499
    // tests which bar is kept, not where it begins.
    frame = window.frame(200);
    const QImage status = band(320, 20, 7);
    for (int y = 0; y < 20; ++y)
        std::memcpy(frame.scanLine(480 + y), status.constScanLine(y), static_cast<std::size_t>(frame.bytesPerLine()));
    ASSERT_EQ(stitcher.append(frame), Update::accepted);
    const QImage taken = frame.copy();
    // Overwrites the caller's image after it was placed. The image composed below must still end
    // with the bar as it was, which the deep copy in `taken` preserves for the comparison.
    std::memset(frame.bits(), 0, static_cast<std::size_t>(frame.sizeInBytes()));

    const std::optional<QImage> composed = stitcher.image();
    ASSERT_TRUE(composed);
    QImage expected = window.expected(200);
    // expected() ends with the window's own status bar, so its last 20 rows are replaced by those
    // of the latest frame.
    for (int y = 0; y < 20; ++y)
        std::memcpy(expected.scanLine(expected.height() - 20 + y), taken.constScanLine(480 + y), static_cast<std::size_t>(expected.bytesPerLine()));
    EXPECT_TRUE(sameImage(*composed, expected));
}

TEST(ScrollStitcher, SizeChangeRestartsBeforeRowsAndIsRefusedAfter)
{
    const ScrollingWindow narrow(320, 400, 40, 20, 2000);
    const ScrollingWindow wide(321, 400, 40, 20, 2000);
    ScrollStitcher stitcher = flowStitcher();
    ASSERT_EQ(stitcher.append(narrow.frame(0)), Update::accepted);
    // Only one frame has been placed, so there is no stitched strip to lose and the wider frame
    // starts the capture afresh.
    EXPECT_EQ(stitcher.append(wide.frame(0)), Update::accepted);
    EXPECT_EQ(stitcher.width(), 321);
    ASSERT_EQ(stitcher.append(wide.frame(60)), Update::accepted);
    const long long height = stitcher.height();
    // By now the frame at 60 has added its rows, and rows of another width cannot join them. The
    // refusal must leave the height at 460 and the width at 321.
    EXPECT_EQ(stitcher.append(narrow.frame(60)), Update::incompatibleSize);
    EXPECT_EQ(stitcher.height(), height);
    EXPECT_EQ(stitcher.width(), 321);
}

TEST(ScrollStitcher, ContentThatCannotFixOneOffsetIsSkipped)
{
    ScrollStitcher tiny = flowStitcher();
    // Toolbar and status bar leave an 11-row band: too little to match.
    ScrollingWindow cramped(200, 91, 50, 30, 500);
    // A first frame has nothing to be matched with, so it is accepted however small the band is.
    // The next one moves by 3 and shares just 8 rows of the document with it.
    ASSERT_EQ(tiny.append(cramped.frame(0)), Update::accepted);
    EXPECT_EQ(tiny.append(cramped.frame(3)), Update::skipped);

    // Stripes repeating every 20 rows: signatures repeat and several offsets verify.
    auto stripes = [](int shift) {
        QImage image(200, 300, QImage::Format_ARGB32_Premultiplied);
        for (int y = 0; y < image.height(); ++y) {
            const int phase = (y + shift) % 20;
            image.scanLine(y);
            auto* line = reinterpret_cast<std::uint32_t*>(image.scanLine(y));
            // The largest phase, 19, gives channel values of 190, 209 and 228, so no product
            // carries into the next channel or the alpha byte, and the 20 phases stay distinct
            // colours.
            for (int x = 0; x < image.width(); ++x)
                line[x] = 0xff000000u | static_cast<std::uint32_t>(phase * 0x0a0b0c);
        }
        return image;
    };
    ScrollStitcher striped = flowStitcher();
    // A shift of 7 looks the same as 27, 47 or -13, because the pattern repeats every 20 rows. A
    // wrong choice would add wrong rows, so the frame has to be skipped.
    ASSERT_EQ(striped.append(stripes(0)), Update::accepted);
    EXPECT_EQ(striped.append(stripes(7)), Update::skipped);
}

TEST(ScrollStitcher, LimitsCutTheImageAndEndTheCapture)
{
    ScrollStitcher flow = flowStitcher();
    // Even a first frame can reach the limit: 30000 of its 40000 rows are kept. At 400 bytes a row
    // that is 12 MB, so the row limit cuts it and not the byte limit.
    EXPECT_EQ(flow.append(tallContent(100, 40000)), Update::limitReached);
    EXPECT_EQ(flow.height(), 30000);
    EXPECT_EQ(flow.append(tallContent(100, 40000, 5)), Update::limitReached);
    EXPECT_EQ(flow.image()->height(), 30000);

    // One row of 40 pixels takes 160 bytes, more than the 100 allowed, so not even a single row
    // fits. That is an error and not a cut, and no image comes of it.
    ScrollStitcher tooSmall(30000, 100, 1);
    EXPECT_THROW(tooSmall.append(tallContent(40, 10)), CaptureError);
    EXPECT_EQ(tooSmall.height(), 0);
    EXPECT_FALSE(tooSmall.image());

    // Room for 700 rows: the third frame's strip is cut to fit.
    const ScrollingWindow window(320, 500, 40, 20, 3000);
    ScrollStitcher bounded(700, 134'217'728, 1);
    ASSERT_EQ(bounded.append(window.frame(0)), Update::accepted);
    ASSERT_EQ(bounded.append(window.frame(120)), Update::accepted);
    // 500 + 120 = 620 rows are in place, so 80 of this frame's 120 new rows still fit. Later
    // frames report the limit again and add nothing.
    EXPECT_EQ(bounded.append(window.frame(240)), Update::limitReached);
    EXPECT_EQ(bounded.height(), 700);
    EXPECT_EQ(bounded.append(window.frame(360)), Update::limitReached);
    EXPECT_EQ(bounded.height(), 700);
}

TEST(ScrollStitcher, EmptyFramesThrowAndChangeNothing)
{
    ScrollStitcher stitcher = flowStitcher();
    EXPECT_THROW(stitcher.append(QImage()), CaptureError);
    const ScrollingWindow window(200, 300, 20, 20, 1000);
    ASSERT_EQ(stitcher.append(window.frame(0)), Update::accepted);
    EXPECT_THROW(stitcher.append(QImage()), CaptureError);
    // The offset of 50 is counted from the frame at 0, which shows that the failed append() before
    // it left the reference in place.
    EXPECT_EQ(stitcher.append(window.frame(50)), Update::accepted);
    EXPECT_EQ(stitcher.lastOffset(), 50);
}

TEST(ScrollStitcher, ArgumentsAreClamped)
{
    // The smallest limits are one row and the four bytes of one pixel. NaN needs its own case
    // because comparisons with it are false, so a plain clamp can let it through.
    const ScrollStitcher stitcher(0, 0, std::numeric_limits<double>::quiet_NaN());
    EXPECT_EQ(stitcher.maximumHeight(), 1);
    EXPECT_EQ(stitcher.maximumBytes(), 4);
    EXPECT_EQ(stitcher.scale(), 1);
    EXPECT_EQ(ScrollStitcher(10, 10, 0.5).scale(), 1);
    EXPECT_EQ(stitcher.height(), 0);
}

TEST(ScrollTrackingState, MissesAndRecovery)
{
    ScrollTrackingState state;
    state.observe(Update::skipped);
    state.observe(Update::skipped);
    // The first value counts misses in a row, the second is isLost. The count stops at 3, as the
    // fourth skipped frame below shows.
    EXPECT_EQ(state, (ScrollTrackingState { 2, false }));
    state.observe(Update::skipped);
    state.observe(Update::skipped);
    EXPECT_EQ(state, (ScrollTrackingState { 3, true }));
    // An unchanged frame ends the run of misses but does not prove that tracking is back, so
    // isLost stays set until a frame is accepted.
    state.observe(Update::unchanged);
    EXPECT_EQ(state, (ScrollTrackingState { 0, true }));
    state.observe(Update::accepted);
    EXPECT_EQ(state, (ScrollTrackingState { 0, false }));
    // These results are not misses: each clears both the count and isLost, even when tracking was
    // already lost.
    for (Update clearing : { Update::incompatibleSize, Update::limitReached }) {
        ScrollTrackingState lost { 3, true };
        lost.observe(clearing);
        EXPECT_EQ(lost, (ScrollTrackingState { 0, false }));
    }
}
