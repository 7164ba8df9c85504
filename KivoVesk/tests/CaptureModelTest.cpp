/*
 * Pins down the value types of capturing, with no service involved: mode strings, error texts,
 * window equality, and the geometry that places windows and selections on displays. The geometry
 * tests use hand-computed rectangles. They cover the switch between AppKit's upward y and the
 * image's downward y, the scale from points to pixels, and the clipping at display edges.
 */
#include "KivoVesk/Capture/CapturableWindow.h"
#include "KivoVesk/Capture/CaptureError.h"
#include "KivoVesk/Capture/CaptureMode.h"
#include "KivoVesk/Capture/ScreenCaptureRegion.h"
#include "KivoVesk/Capture/WindowCaptureFraming.h"

#include <gtest/gtest.h>

using namespace kivo;

TEST(CaptureMode, RawValuesAreExactStrings)
{
    const std::vector<CaptureMode> all(CaptureModes::allCases.begin(), CaptureModes::allCases.end());
    // The order is compared as well, not just the set of modes.
    EXPECT_EQ(all, (std::vector<CaptureMode> { CaptureMode::area, CaptureMode::window, CaptureMode::fullscreen, CaptureMode::scrolling }));
    for (CaptureMode mode : all)
        EXPECT_EQ(CaptureModes::fromRawValue(CaptureModes::rawValue(mode)), mode);
    EXPECT_EQ(CaptureModes::fromRawValue("fullscreen"), CaptureMode::fullscreen);
    // Matching is exact: other capitals, inner or outer spaces and the empty string give no mode,
    // with no trimming or case folding.
    for (const char* wrong : { "Fullscreen", "full screen", "AREA", " area", "area ", "" })
        EXPECT_FALSE(CaptureModes::fromRawValue(wrong)) << wrong;
}

TEST(CaptureError, CasesCarryTheirEnglishText)
{
    EXPECT_EQ(CaptureError::noContent().errorDescription(), "No screen content is available.");
    EXPECT_EQ(CaptureError::permissionDenied().errorDescription(), "Screen Recording permission is required.");
    EXPECT_EQ(CaptureError::cancelled().errorDescription(), "Capture was cancelled.");
    EXPECT_STREQ(CaptureError::cancelled().what(), "Capture was cancelled.");
    EXPECT_EQ(CaptureError::noContent(), CaptureError(CaptureError::Case::noContent));
    EXPECT_FALSE(CaptureError::noContent() == CaptureError::cancelled());
}

TEST(CapturableWindow, EqualityComparesEveryField)
{
    const CapturableWindow a { 7, "Notes", "Editor", QRectF(10, 20, 300, 200), 0 };
    CapturableWindow b = a;
    EXPECT_EQ(a, b);
    b.title = "Other";
    EXPECT_NE(a, b);
    // The ids still match, so equality is not identity: a window that was renamed or resized
    // compares unequal to its earlier self.
    EXPECT_EQ(a.id, b.id);
    b = a;
    b.frame = QRectF(10, 20, 300, 201);
    EXPECT_NE(a, b);
}

TEST(WindowCaptureFraming, FirstDisplayThatHoldsTheWholeWindow)
{
    // The second display starts at (1440, -180), so the window at (1500, -100) below lies at (60,
    // 80) relative to it.
    const std::vector<WindowCaptureFraming::Display> displays { { 1, QRectF(0, 0, 1440, 900) }, { 2, QRectF(1440, -180, 1920, 1080) } };
    struct Case {
        QRectF window;
        std::optional<std::uint32_t> display;
        QRectF onDisplay;
    };
    const Case cases[] = {
        { QRectF(0, 0, 1440, 900), 1, QRectF(0, 0, 1440, 900) }, // exactly the display
        { QRectF(1500, -100, 400, 300), 2, QRectF(60, 80, 400, 300) },
        { QRectF(0, 0, 1441, 900), std::nullopt, {} }, // one point wider than the display
        { QRectF(1400, 100, 100, 100), std::nullopt, {} }, // straddles both
        { QRectF(-10, 0, 100, 100), std::nullopt, {} }, // reaches off-screen
    };
    for (const Case& c : cases) {
        const auto framed = WindowCaptureFraming::frame(c.window, displays);
        // Fatal on purpose: after it both optionals are filled or both are empty, which makes
        // reading c.display below valid.
        ASSERT_EQ(framed.has_value(), c.display.has_value());
        if (framed) {
            EXPECT_EQ(framed->displayID, *c.display);
            EXPECT_EQ(framed->rectOnDisplay, c.onDisplay);
        }
    }
}

namespace {

// Builds a black capture whose pixel size follows from the frame and scale. The top-left-origin
// frame always gets y = 0, so these displays touch the top edge.
DisplayCapture frozenDisplay(double scale, QRectF appKitFrame)
{
    QImage image(qRound(appKitFrame.width() * scale), qRound(appKitFrame.height() * scale), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::black);
    return DisplayCapture { 5, image, ScreenSpace(5, appKitFrame, QRectF(appKitFrame.x(), 0, appKitFrame.width(), appKitFrame.height()), scale) };
}

}

TEST(ScreenCaptureRegion, SelectionIsSnappedOutwardAndClipped)
{
    const DisplayCapture display = frozenDisplay(2, QRectF(0, 0, 1440, 900));
    // In y the selection spans 700.2 to 799.7 from the bottom, so 100.3 to 199.8 from the top, or
    // 200.6 to 399.6 px, widened to 200 to 400. In x, 200.6 to 600.8 px becomes 200 to 601, hence
    // the width of 401 and the 200.5 points below.
    const ScreenCaptureRegion region(display, QRectF(100.3, 700.2, 200.1, 99.5));
    EXPECT_EQ(region.pixelRect, QRectF(200, 200, 401, 200));
    EXPECT_EQ(region.sourceRect, QRectF(100, 100, 200.5, 100));
    EXPECT_EQ(region.appKitRect, QRectF(100, 700, 200.5, 100));
    EXPECT_TRUE(region.appKitRect.contains(QRectF(100.3, 700.2, 200.1, 99.5)));

    // Only 40 points remain up to the right edge at 1440 and 50 up to the top at 900, which is 80
    // x 100 px starting at pixel row 0.
    const ScreenCaptureRegion clipped(display, QRectF(1400, 850, 200, 200));
    EXPECT_EQ(clipped.pixelRect, QRectF(2800, 0, 80, 100));
    EXPECT_EQ(clipped.appKitRect, QRectF(1400, 850, 40, 50));
}

TEST(ScreenCaptureRegion, SelectionsWithNothingLeftThrowNoContent)
{
    const DisplayCapture display = frozenDisplay(1.5, QRectF(1440, 0, 1366, 768));
    EXPECT_THROW(ScreenCaptureRegion(display, QRectF(0, 0, 100, 100)), CaptureError); // another display
    EXPECT_THROW(ScreenCaptureRegion(display, QRectF(1500, 100, 0, 0)), CaptureError); // empty
    EXPECT_NO_THROW(ScreenCaptureRegion(display, QRectF(1500, 100, -10, -10))); // reversed, still a selection
}
