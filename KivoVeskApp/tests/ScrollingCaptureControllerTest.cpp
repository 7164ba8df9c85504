/*
 * Drives the scrolling capture controller with frames the test hands over itself, and checks what
 * is shown, what is stitched and how a capture ends. The fixture's start() begins a capture on a
 * fake engine, feed() puts a frame into the buffer that the engine's stream reads, and the outcome
 * lands in a ScrollAnswer through its callback. The controller works through the Qt event loop, so
 * a test has to pump events with settleScrolling() before it looks at an answer. The HUD's keys,
 * texts and fitted size are also tested on a HUD alone, without a controller.
 */
#include "KivoVeskApp/CaptureFlow/ScrollingCaptureController.h"

#include "KivoVesk/Capture/CaptureError.h"
#include "KivoVesk/Capture/ScreenRegionStreaming.h"
#include "KivoVeskApp/CaptureFlow/ScrollingCaptureProcessor.h"
#include "PlissaCore/PlissaChrome.h"
#include "Platform/CancelledError.h"
#include "testsupport/ScrollingTestContent.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDeadlineTimer>
#include <QtGui/QPainter>
#include <QtTest/QTest>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLayout>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>

using namespace kivo;

namespace scrollingCaptureControllerTestLocal {

// A long page whose every row differs.
QImage scrollPage(int width, int height)
{
    return test::scrollingTestContent(width, height);
}

// A capture engine whose region stream the test feeds by hand.
class HandFedRegionCapturer final : public ScreenRegionStreaming {
public:
    // Shared with the stream handed out below: the test yields into this same buffer, and the
    // controller reads from the other end.
    std::shared_ptr<ScreenRegionFrameBuffer> frames = std::make_shared<ScreenRegionFrameBuffer>();
    std::atomic<int> stops { 0 };
    std::atomic<int> opened { 0 };
    std::optional<ScreenCaptureRegion> region;

    std::vector<DisplayCapture> captureDisplays() override { return {}; }
    WindowCapture captureWindow(std::uint32_t) override { throw CaptureError::noContent(); }
    std::vector<CapturableWindow> windows() override { return {}; }
    ScreenRegionStream regionStream(const DisplayCapture&, const ScreenCaptureRegion& asked) override
    {
        // Stored before the count goes up, so a test that has waited for `opened` can read
        // `region`.
        region = asked;
        ++opened;
        // Stopping also finishes the buffer, so the reader sees the stream end as it would with a
        // real engine. The closure holds a bare `this`, so the capturer must outlive the stream.
        return ScreenRegionStream(frames, [this] {
            ++stops;
            frames->finish();
        });
    }
};

// An engine without region streams.
class StillsOnlyCapturer final : public ScreenCapturing {
public:
    std::vector<DisplayCapture> captureDisplays() override { return {}; }
    WindowCapture captureWindow(std::uint32_t) override { throw CaptureError::noContent(); }
    std::vector<CapturableWindow> windows() override { return {}; }
};

// The image has one pixel for each unit of the display's rectangles, so the pixel rectangles
// expected in the tests differ from AppKit ones only by the flipped y axis.
DisplayCapture scrollDisplay()
{
    DisplayCapture display;
    display.id = 1;
    display.image = QImage(800, 600, QImage::Format_ARGB32_Premultiplied);
    display.image.fill(Qt::white);
    display.space = ScreenSpace(1, QRectF(0, 0, 800, 600), QRectF(0, 0, 800, 600), 1);
    return display;
}

// Collects what a capture answers. The callback keeps a pointer to this object, so it must stay
// where it is while a capture is pending; assigning `{}` clears it in place and keeps that pointer
// good.
struct ScrollAnswer {
    // A count and not a flag, so that a second answer would show up as 2.
    int count = 0;
    std::optional<QImage> image;
    std::exception_ptr error;
    VeskAsync<QImage> callback()
    {
        return [this](std::optional<QImage> value, std::exception_ptr failure) {
            ++count;
            image = std::move(value);
            error = failure;
        };
    }
};

// Runs the event loop until the condition holds or ten seconds have passed. The condition is
// evaluated many times, and once more at the end so that success in the last pass still counts; it
// should have no side effects.
bool settleScrolling(const std::function<bool()>& condition)
{
    QDeadlineTimer deadline(10000);
    while (!condition() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return condition();
}

// The kind of a CaptureError, or nullopt for an exception of another type. The pointer must hold
// an exception, since rethrowing a null one is undefined; the tests wait for the answer first.
std::optional<CaptureError::Case> captureCase(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const CaptureError& captureError) {
        return captureError.kind();
    } catch (...) {
    }
    return std::nullopt;
}

// A page of text with a coloured mark every few lines, as a document looks.
QImage textPage(int width, int height)
{
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QPainter painter(&image);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(12);
    painter.setFont(font);
    const QColor marks[] = { QColor(47, 111, 222), QColor(230, 120, 60), QColor(60, 160, 90) };
    for (int line = 0; line * 20 < height; ++line) {
        const int top = line * 20;
        if (line % 4 == 0)
            painter.fillRect(QRect(8, top + 4, 6, 12), marks[(line / 4) % 3]);
        painter.setPen(QColor(40, 40, 48));
        painter.drawText(QRect(20, top, width - 24, 20), Qt::AlignVCenter,
            QStringLiteral("%1  Notes, item %2").arg(line + 1).arg(line * 7 % 23));
    }
    return image;
}

// The page seen through a 150-row window at each scroll position.
QImage pageView(const QImage& page, int position)
{
    // The position must be at most the page height less 150: QImage::copy fills what lies outside
    // the source with blank pixels, which would look like page content.
    return page.copy(0, position, page.width(), 150);
}

// The controller is declared after the capturer, the answer and the alert count, so it is
// destroyed before them; its callbacks point into this fixture.
class ScrollingCaptureFlow : public ::testing::Test {
protected:
    std::shared_ptr<HandFedRegionCapturer> capturer = std::make_shared<HandFedRegionCapturer>();
    ScrollAnswer answer;
    int limitAlerts = 0;
    std::unique_ptr<ScrollingCaptureController> controller;
    // The region, AppKit space: 200 x 150 at (100, 300) from the bottom left.
    const QRectF region { 100, 300, 200, 150 };

    // Can run twice in one test: the new controller then replaces the old one. A failed ASSERT in
    // here or in feed() leaves only the helper, and the test body goes on.
    void start(bool windows = true)
    {
        ScrollingCaptureController::Options options;
        options.showWindows = windows;
        // Fixed display areas keep the HUD's place independent of the screens of the machine
        // running the test.
        options.displayAreas = [] { return std::vector<QRectF> { QRectF(0, 0, 800, 600) }; };
        options.showSizeLimitAlert = [this] { ++limitAlerts; };
        controller = std::make_unique<ScrollingCaptureController>(capturer, options);
        controller->capture(scrollDisplay(), region, QImage(200, 150, QImage::Format_ARGB32_Premultiplied), answer.callback());
        // An answer ends the wait too, so a capture that fails at once does not use up the whole
        // deadline.
        ASSERT_TRUE(settleScrolling([&] { return capturer->opened == 1 || answer.count > 0; }));
    }
    // Hands one frame over and waits until it has been stitched (the stream
    // keeps only the newest unread frame, so an unread one would be replaced).
    void feed(const QImage& frame)
    {
        // Read before the frame is handed over; read afterwards, it might already include that
        // frame and the wait would run out.
        const int before = controller->framesProcessed();
        capturer->frames->yield({ frame });
        ASSERT_TRUE(settleScrolling([&] { return controller->framesProcessed() > before || answer.count > 0; }));
    }
};

}
using namespace scrollingCaptureControllerTestLocal;

TEST_F(ScrollingCaptureFlow, FramesStitchIntoThePageAndDoneAnswersItAfterTheStreamStops)
{
    start();
    ASSERT_TRUE(controller->hud());
    ASSERT_TRUE(controller->border());
    // The region's top edge is at 300 + 150 = 450 from the bottom, so 600 - 450 = 150 from the
    // top.
    EXPECT_EQ(capturer->region->pixelRect, QRectF(100, 150, 200, 150)); // y down from the top of a 600-high display
    // The ring sits outside the region; the HUD beside it, never over it.
    const QRect qtRegion(100, 150, 200, 150);
    EXPECT_EQ(controller->border()->geometry(), qtRegion.adjusted(-2, -2, 2, 2));
    ASSERT_TRUE(controller->hudFrame());
    EXPECT_FALSE(controller->hudFrame()->intersects(qtRegion.adjusted(-2, -2, 2, 2)));
    EXPECT_EQ(controller->hud()->heightText(), QStringLiteral("Height: 150 px"));

    const QImage page = scrollPage(200, 2000);
    // The steps of 40, 55 and 65 rows leave at least 85 of the 150 rows shared with the previous
    // frame to match on. The page then reaches down to position + 150, at the end 160 + 150 = 310.
    for (int position : { 0, 40, 95, 160 }) {
        feed(pageView(page, position));
        EXPECT_EQ(controller->state().height, position + 150) << position;
    }
    EXPECT_EQ(controller->hud()->heightText(), QStringLiteral("Height: 310 px"));
    const QImage preview = controller->state().preview;
    // 200 x 310 scaled by min(72 / 200, 164 / 310): the width binds.
    EXPECT_EQ(preview.size(), QSize(72, 111));

    QTest::keyClick(controller->hud(), Qt::Key_Return);
    ASSERT_TRUE(settleScrolling([&] { return answer.count == 1; }));
    EXPECT_EQ(capturer->stops, 1);
    EXPECT_FALSE(controller->border());
    EXPECT_FALSE(controller->hud());
    ASSERT_TRUE(answer.image);
    // Images of different formats compare unequal in Qt even with the same pixels, hence the
    // conversion.
    EXPECT_EQ(answer.image->convertToFormat(QImage::Format_ARGB32_Premultiplied), page.copy(0, 0, 200, 310));
    controller->cancel(); // after the answer: nothing more
    // Gives a wrongly queued second answer the chance to arrive before the count is checked.
    QCoreApplication::processEvents();
    EXPECT_EQ(answer.count, 1);
}

TEST_F(ScrollingCaptureFlow, EscapeCancelsAndTheCallerGivingUpIsACancellation)
{
    start();
    QTest::keyClick(controller->hud(), Qt::Key_Escape);
    ASSERT_TRUE(settleScrolling([&] { return answer.count == 1; }));
    EXPECT_EQ(captureCase(answer.error), CaptureError::Case::cancelled);
    EXPECT_EQ(capturer->stops, 1);

    // start() waits for `opened` to be exactly 1, so a second run needs an engine that counts from
    // zero, and a cleared answer, as an old one would end that wait at once.
    capturer = std::make_shared<HandFedRegionCapturer>();
    answer = {};
    start();
    // This way out answers with a CancelledError, while Escape above gives a CaptureError of the
    // kind `cancelled`.
    controller->cancelTask();
    controller->done(); // too late: the failure came first
    ASSERT_TRUE(settleScrolling([&] { return answer.count == 1; }));
    EXPECT_THROW(std::rethrow_exception(answer.error), CancelledError);
}

TEST_F(ScrollingCaptureFlow, StreamEndingOrFailingEndsTheCaptureWithItsError)
{
    start(false);
    // The stream ends without an error and before any frame was fed, which is answered as no
    // content.
    capturer->frames->finish();
    ASSERT_TRUE(settleScrolling([&] { return answer.count == 1; }));
    EXPECT_EQ(captureCase(answer.error), CaptureError::Case::noContent);

    capturer = std::make_shared<HandFedRegionCapturer>();
    answer = {};
    start(false);
    // With one frame already stitched, the stream's own error must still win over the image.
    feed(pageView(scrollPage(200, 400), 0));
    capturer->frames->finish(std::make_exception_ptr(CaptureError::permissionDenied()));
    ASSERT_TRUE(settleScrolling([&] { return answer.count == 1; }));
    EXPECT_EQ(captureCase(answer.error), CaptureError::Case::permissionDenied);
    EXPECT_EQ(capturer->stops, 1);
}

TEST_F(ScrollingCaptureFlow, SizeLimitEndsAsDoneWithTheImageAtTheLimitAndOneAlert)
{
    start();
    // One frame taller than the limit is enough to reach it, without stitching a long page step by
    // step.
    capturer->frames->yield({ scrollPage(100, 40000) });
    ASSERT_TRUE(settleScrolling([&] { return answer.count == 1; }));
    ASSERT_TRUE(answer.image);
    EXPECT_EQ(answer.image->height(), ScrollingCaptureProcessor::maximumHeight);
    EXPECT_EQ(limitAlerts, 1);
    EXPECT_FALSE(controller->hud());
}

TEST(ScrollingCaptureStart, NoRegionStreamsOrNoPixelsFailsWithNoContentAndShowsNothing)
{
    ScrollAnswer noStreams;
    ScrollingCaptureController::Options hidden;
    hidden.showWindows = false;
    ScrollingCaptureController stillsOnly(std::make_shared<StillsOnlyCapturer>(), hidden);
    stillsOnly.capture(scrollDisplay(), QRectF(10, 10, 50, 50), QImage(50, 50, QImage::Format_RGB32), noStreams.callback());
    EXPECT_EQ(noStreams.count, 0); // never inside the call
    ASSERT_TRUE(settleScrolling([&] { return noStreams.count == 1; }));
    EXPECT_EQ(captureCase(noStreams.error), CaptureError::Case::noContent);

    auto capturer = std::make_shared<HandFedRegionCapturer>();
    ScrollAnswer offDisplay;
    // Built with the default options, not the hidden ones, so that finding no HUD and no border
    // says something about the failed start.
    ScrollingCaptureController outside(capturer);
    outside.capture(scrollDisplay(), QRectF(5000, 5000, 50, 50), QImage(), offDisplay.callback());
    EXPECT_FALSE(outside.hud());
    EXPECT_FALSE(outside.border());
    ASSERT_TRUE(settleScrolling([&] { return offDisplay.count == 1; }));
    EXPECT_EQ(captureCase(offDisplay.error), CaptureError::Case::noContent);
    EXPECT_EQ(capturer->opened, 0);
}

TEST(ScrollingCaptureHud, LostTrackTurnsTheHintAndNarrowHudKeepsItsButtons)
{
    int done = 0, cancels = 0;
    ScrollingCaptureHud hud([&] { ++done; }, [&] { ++cancels; });
    hud.resize(300, 236);
    ScrollingCaptureState state;
    // The preview's 900 rows differ from the height of 1234 on purpose: the text must come from
    // `height`.
    state.preview = scrollPage(200, 900);
    state.height = 1234;
    hud.setState(state);
    EXPECT_EQ(hud.instructionText(), QStringLiteral("Scroll the content inside the selection"));
    EXPECT_EQ(hud.heightText(), QStringLiteral("Height: 1234 px"));
    state.isLost = true;
    hud.setState(state);
    EXPECT_EQ(hud.instructionText(), QStringLiteral("Lost track — scroll back up a little, then scroll slower"));
    QTest::keyClick(&hud, Qt::Key_Enter, Qt::KeypadModifier);
    QTest::keyClick(&hud, Qt::Key_Escape);
    // The keypad's Enter gives the one Done counted below; Return with Control held must not add
    // another.
    QTest::keyClick(&hud, Qt::Key_Return, Qt::ControlModifier); // not Done
    EXPECT_EQ(done, 1);
    EXPECT_EQ(cancels, 1);
}

namespace {

// How far the lowest of the HUD's widgets ends above the HUD's bottom edge.
int scrollingHudBottomGap(const ScrollingCaptureHud& hud)
{
    // QRect::bottom() is the last row inside, hence the + 1: a widget at y 10 and 20 high has
    // bottom 29 and ends at 30. Only direct children are looked at, because their geometry is in
    // the HUD's own coordinates.
    int lowest = 0;
    for (const QWidget* child : hud.findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
        if (!child->isHidden())
            lowest = std::max(lowest, child->geometry().bottom() + 1);
    return hud.height() - lowest;
}

}

// The panel hugs its content, wide and narrow: no empty band under the
// preview and the buttons, and the longer lost-track hint, which may wrap to
// one more line, still fits whole without the panel growing.
TEST(ScrollingCaptureHud, ThePanelHugsItsContentWideAndNarrowWithEitherHint)
{
    for (const QSize maximum : { QSize(300, 236), QSize(208, 300) }) {
        SCOPED_TRACE(maximum.width());
        ScrollingCaptureHud hud({}, {});
        // Asked before a state is set, so this one size has to suit both hints.
        const QSize fitted = hud.fittedSize(maximum);
        EXPECT_EQ(fitted.width(), maximum.width());
        EXPECT_LT(fitted.height(), maximum.height());
        hud.setCompact(maximum.width() < 300);
        hud.setGeometry(QRect(QPoint(0, 0), fitted));
        hud.show();
        int smallestGap = fitted.height();
        for (const bool lost : { false, true }) {
            ScrollingCaptureState state;
            state.isLost = lost;
            hud.setState(state);
            // Lays out at once; otherwise the geometry read below could still be that of the
            // previous hint.
            hud.layout()->activate();
            ASSERT_EQ(hud.size(), fitted);
            const int gap = scrollingHudBottomGap(hud);
            EXPECT_GE(gap, 16) << "the 16-point padding under the lowest widget, lost " << lost;
            smallestGap = std::min(smallestGap, gap);
            // The label's height for its present width is what the wrapped hint needs; a lower
            // label would cut it off.
            for (const QLabel* label : hud.findChildren<QLabel*>())
                if (label->text() == hud.instructionText())
                    EXPECT_GE(label->height(), label->heightForWidth(label->width())) << "the hint is cut, lost " << lost;
        }
        // The shorter hint may leave more room, so only the tighter of the two gaps has to be
        // exactly the padding.
        EXPECT_EQ(smallestGap, 16) << "empty space under the content";
    }
}

// The scrolling capture as the user sees it: a page with the ring around the
// region and the HUD beside it, drawn from the real widgets.
TEST_F(ScrollingCaptureFlow, ScreenshotOfTheRegionRingAndHud)
{
    start();
    const QImage page = textPage(200, 2000);
    for (int position : { 0, 60, 130 })
        feed(pageView(page, position));
    ASSERT_EQ(controller->state().height, 280);
    QImage screen(800, 600, QImage::Format_ARGB32_Premultiplied);
    screen.fill(QColor(236, 238, 242));
    QPainter painter(&screen);
    const QRect qtRegion(100, 150, 200, 150);
    painter.drawImage(qtRegion, pageView(page, 130));
    const QRect ring = controller->border()->geometry();
    for (QWidget* edge : controller->border()->edges()) {
        // The edges lie outside the region and never over it.
        EXPECT_FALSE(edge->geometry().intersects(qtRegion));
        painter.drawImage(edge->geometry(), edge->grab().toImage());
    }
    // The panel placed beside the region hugs its content.
    EXPECT_EQ(scrollingHudBottomGap(*controller->hud()), 16);
    painter.drawImage(controller->hudFrame()->topLeft(), controller->hud()->grab().toImage());
    // Painting has to be over before the image is saved and its pixels are read.
    painter.end();
    if (const char* folder = std::getenv("KIVO_SCREENSHOT_DIR"))
        screen.save(QString(folder) + "/scrolling-capture.png");
    // The ring is the accent colour; the region inside it is the page, untouched.
    EXPECT_EQ(screen.pixelColor(ring.left(), ring.center().y()).rgb(), PlissaChrome::accent().color().rgb());
    // Pixel (101, 151) of the screen is pixel (1, 1) of the view drawn at (100, 150).
    EXPECT_EQ(screen.pixelColor(qtRegion.left() + 1, qtRegion.top() + 1).rgb(), pageView(page, 130).pixelColor(1, 1).rgb());
    // Ends the capture and waits, so that the callback has run while the fixture still exists.
    controller->done();
    ASSERT_TRUE(settleScrolling([&] { return answer.count == 1; }));
}
