// The scrolling capture on the real X server of scripts/test-session: another
// process shows a page, xdotool scrolls it by wheel notches, and the stitched
// image must be exactly the page's rows from the top to where it was scrolled.

#include "ScrollingPageHelper.h"
#include "X11ClipboardFixture.h"

#include "KivoVesk/Capture/ScreenCapturer.h"
#include "KivoVesk/Capture/X11CaptureService.h"
#include "KivoVeskApp/CaptureFlow/ScrollingCaptureController.h"
#include "KivoVeskApp/CaptureFlow/VeskFeature.h"

#include <QtCore/QProcess>

using namespace kivo;

TEST(ScrollingCaptureX11, WheelScrolledPageStitchesToExactlyItsRows)
{
    if (!qGuiApp || QGuiApplication::platformName() != "xcb") {
        if (test::peersAreRequired())
            FAIL() << "no X display: run inside scripts/test-session";
        GTEST_SKIP() << "no X display";
    }
    QProcess page;
    page.start(QCoreApplication::applicationFilePath(), { "--scrolling-page" });
    ASSERT_TRUE(page.waitForStarted());
    ASSERT_TRUE(test::waitFor([&] { return page.canReadLine() || page.waitForReadyRead(50); }));
    ASSERT_EQ(page.readLine().trimmed(), "ready");

    auto capturer = std::make_shared<ScreenCapturer>([] { return true; }, std::make_shared<X11CaptureService>());
    const QRect window(test::scrollingPageX, test::scrollingPageY, test::scrollingPageWidth, test::scrollingPageHeight);
    // The upper part of the window: the window goes on below the region.
    const QRect selected(window.topLeft(), QSize(window.width(), 200));
    const QImage pageImage = test::scrollingTestPage();
    // The helper says it is ready once its window is shown; its first frame
    // reaches the server a moment later, so the still is taken until it shows.
    std::vector<DisplayCapture> displays;
    QImage first;
    test::waitFor([&] {
        displays = capturer->captureDisplays();
        if (displays.empty())
            return false;
        first = VeskFeature::cropCapture(displays.front(), displays.front().space.appKitRect(QRectF(selected)));
        return first.convertToFormat(QImage::Format_RGB32) == pageImage.copy(0, 0, selected.width(), selected.height());
    });
    ASSERT_FALSE(displays.empty());
    const DisplayCapture& display = displays.front();
    const QRectF region = display.space.appKitRect(QRectF(selected));
    ASSERT_EQ(first.convertToFormat(QImage::Format_RGB32), pageImage.copy(0, 0, selected.width(), selected.height()))
        << "the helper's page is not on screen where expected";

    ScrollingCaptureController controller(capturer);
    std::optional<QImage> stitched;
    std::exception_ptr error;
    int answers = 0;
    controller.capture(display, region, first, [&](std::optional<QImage> image, std::exception_ptr failure) {
        ++answers;
        stitched = std::move(image);
        error = failure;
    });
    ASSERT_TRUE(test::waitFor([&] { return controller.framesProcessed() > 0 || answers > 0; }));
    // The ring and the HUD are ours: the HUD stands off the window being
    // scrolled (rows scrolling out from under it would arrive torn), and both
    // are left out of every frame anyway.
    ASSERT_TRUE(controller.hudFrame());
    EXPECT_FALSE(controller.hudFrame()->intersects(window));

    const int notches = 6;
    for (int notch = 1; notch <= notches; ++notch) {
        ASSERT_TRUE(QProcess::execute("xdotool", { "mousemove", QString::number(window.center().x()),
                                                     QString::number(window.center().y()), "click", "5" })
            == 0);
        ASSERT_TRUE(test::waitFor([&] { return controller.state().height >= selected.height() + notch * test::scrollingPageStep || answers > 0; }))
            << "notch " << notch << ": height " << controller.state().height;
    }
    controller.done();
    ASSERT_TRUE(test::waitFor([&] { return answers > 0; }));
    page.kill();
    page.waitForFinished();
    ASSERT_FALSE(error);
    ASSERT_TRUE(stitched);
    const int rows = selected.height() + notches * test::scrollingPageStep;
    ASSERT_EQ(stitched->size(), QSize(selected.width(), rows));
    EXPECT_EQ(stitched->convertToFormat(QImage::Format_RGB32), pageImage.copy(0, 0, selected.width(), rows));
    EXPECT_EQ(answers, 1);
}
