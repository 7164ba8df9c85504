#include "KivoVesk/Capture/ScreenCastRegionSource.h"
#include "KivoVesk/Capture/ScreenCastRegions.h"
#include "KivoVesk/Capture/ScreenCastSession.h"

#include <gtest/gtest.h>

using namespace kivo;

// Which part of a shared screen's stream shows a recorded region: found by the
// stream's place in the desktop's layout when the desktop gives it (a second
// monitor right of the first), else as a part of the display; a region on
// another screen than the one the user shared has no part.
TEST(ScreenCastRegionsPart, FindsTheRegionInTheSharedScreensStream)
{
    struct Case {
        const char* name;
        std::optional<QRect> streamArea;
        QRectF display;
        QRectF region;
        std::optional<QRectF> part;
    };
    const std::vector<Case> cases {
        { "the first monitor, shared", QRect(0, 0, 1280, 720), QRectF(0, 0, 1280, 720), QRectF(0, 0, 320, 240),
            QRectF(0, 0, 0.25, 240.0 / 720) },
        { "the second monitor, shared", QRect(1280, 0, 1920, 1080), QRectF(1280, 0, 1920, 1080), QRectF(960, 540, 480, 270),
            QRectF(0.5, 0.5, 0.25, 0.25) },
        { "the second monitor's region, the first one shared", QRect(0, 0, 1280, 720), QRectF(1280, 0, 1920, 1080),
            QRectF(0, 0, 320, 240), std::nullopt },
        { "no place given: a part of the display", std::nullopt, QRectF(1280, 0, 1920, 1080), QRectF(0, 540, 960, 540),
            QRectF(0, 0.5, 0.5, 0.5) },
        { "a region reaching past the screen", QRect(0, 0, 1280, 720), QRectF(0, 0, 1280, 720), QRectF(1200, 0, 160, 100),
            std::nullopt },
    };
    for (const Case& c : cases) {
        ScreenCastStreamInfo stream;
        stream.node = 40;
        stream.logicalArea = c.streamArea;
        const auto part = ScreenCastRegions::streamPart(stream, c.display, c.region);
        ASSERT_EQ(part.has_value(), c.part.has_value()) << c.name;
        if (part) {
            EXPECT_NEAR(part->x(), c.part->x(), 1e-9) << c.name;
            EXPECT_NEAR(part->y(), c.part->y(), 1e-9) << c.name;
            EXPECT_NEAR(part->width(), c.part->width(), 1e-9) << c.name;
            EXPECT_NEAR(part->height(), c.part->height(), 1e-9) << c.name;
        }
    }
}

// A shared window that changes its size while it is recorded is fitted into
// frames of its first size whole, proportions kept, centred on black; the
// pointer, reported in the window's own pixels, is placed through the part of
// those pixels a frame shows (past the window's edges where the bars are).
TEST(ScreenCastRegionsLetterbox, FitsAResizedWindowIntoTheFirstSize)
{
    struct Case {
        const char* name;
        QSize content;
        QSize frame;
        QRect place;
        QRect shown;
    };
    const std::vector<Case> cases {
        { "the first size", QSize(400, 200), QSize(400, 200), QRect(0, 0, 400, 200), QRect(0, 0, 400, 200) },
        { "twice as wide: bars above and below", QSize(800, 200), QSize(400, 200), QRect(0, 50, 400, 100), QRect(0, -100, 800, 400) },
        { "twice as tall: bars left and right", QSize(400, 400), QSize(400, 200), QRect(100, 0, 200, 200), QRect(-200, 0, 800, 400) },
        { "half the size: scaled up", QSize(200, 100), QSize(400, 200), QRect(0, 0, 400, 200), QRect(0, 0, 200, 100) },
        { "no picture yet", QSize(), QSize(400, 200), QRect(), QRect() },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ScreenCastRegionSource::letterboxPlace(c.content, c.frame), c.place) << c.name;
        EXPECT_EQ(ScreenCastRegionSource::letterboxShownArea(c.content, c.frame), c.shown) << c.name;
    }
}
