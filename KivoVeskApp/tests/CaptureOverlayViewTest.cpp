#include "CaptureOverlayFixture.h"

#include "KivoVesk/Capture/CaptureError.h"
#include "KivoVeskApp/CaptureFlow/CaptureOverlayGeometry.h"

#include <QtTest/QTest>
#include <gtest/gtest.h>

using namespace kivo;
using namespace kivo::test;

namespace {

// Two monitors of 960 x 600 side by side.
std::vector<DisplayCapture> twoOverlayMonitors()
{
    return { overlayDisplay(1, QRectF(0, 0, 960, 600), 600), overlayDisplay(2, QRectF(960, 0, 960, 600), 600) };
}

std::vector<CapturableWindow> overlayDesktopWindows()
{
    return { { 41, "Notes", "Text Editor", QRectF(120, 110, 520, 340), 0 },
        { 42, "", "Terminal", QRectF(420, 260, 460, 300), 0 } };
}

QImage renderedOverlay(QWidget* view)
{
    return view->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

bool isDimmedCopy(QRgb shown, QRgb original)
{
    auto dim = [](int c) { return static_cast<int>(c * 0.55); };
    return std::abs(qRed(shown) - dim(qRed(original))) <= 2 && std::abs(qGreen(shown) - dim(qGreen(original))) <= 2
        && std::abs(qBlue(shown) - dim(qBlue(original))) <= 2;
}

}

TEST(CaptureOverlayScreens, AreaDragShowsTheStillUndimmedInsideWithBadgeAndLoupe)
{
    OverlayFixture f;
    auto displays = twoOverlayMonitors();
    const QImage original = displays[0].image;
    f.present(displays, overlayDesktopWindows(), CaptureMode::area);
    ASSERT_EQ(f.controller.views().size(), 2u);
    auto* view = f.view(0);
    EXPECT_EQ(view->geometry(), QRect(0, 0, 960, 600));
    EXPECT_EQ(f.view(1)->geometry(), QRect(960, 0, 960, 600));
    QTest::mousePress(view, Qt::LeftButton, {}, QPoint(200, 150));
    QTest::mouseMove(view, QPoint(560, 380));
    QMouseEvent move(QEvent::MouseMove, QPointF(560, 380), QPointF(560, 380), Qt::NoButton, Qt::LeftButton, {});
    QApplication::sendEvent(view, &move);
    ASSERT_TRUE(view->selection());
    EXPECT_EQ(*view->selection(), QRectF(200, 150, 360, 230));
    const QImage shot = renderedOverlay(view);
    saveOverlayScreenshot(shot, "overlay-area.png");
    // Inside the selection: the still as it was; outside: dimmed by 0.45 black.
    EXPECT_EQ(shot.pixel(300, 300), original.pixel(300, 300));
    EXPECT_TRUE(isDimmedCopy(shot.pixel(100, 500), original.pixel(100, 500)));
    // The badge sits above the selection (dark bubble), the loupe right of and below the pointer.
    EXPECT_LT(qGray(shot.pixel(380, 150 - 8 - 14)), 40);
    const QRgb loupeBorder = shot.pixel(560 + 24, 380 + 24 + 60);
    EXPECT_GT(qGray(loupeBorder), 200);
    EXPECT_EQ(f.answers, 0);
}

TEST(CaptureOverlayScreens, OnlyTheViewThePointerIsOverShowsALoupe)
{
    OverlayFixture f;
    f.pointer = QPointF(300, 200);
    auto displays = twoOverlayMonitors();
    const QImage left = displays[0].image;
    const QImage right = displays[1].image;
    f.present(displays, overlayDesktopWindows(), CaptureMode::area);
    ASSERT_EQ(f.controller.views().size(), 2u);
    // Where a loupe would stand with the pointer at a view's top-left corner.
    auto loupeFree = [](const QImage& shot, const QImage& still) {
        for (int y = 0; y < 240; y += 6)
            for (int x = 0; x < 240; x += 6)
                if (!isDimmedCopy(shot.pixel(x, y), still.pixel(x, y)))
                    return false;
        return true;
    };
    EXPECT_TRUE(loupeFree(renderedOverlay(f.view(1)), right)) << "a loupe stuck at 0, 0 on the other monitor";
    // The pointer's own view shows it beside the pointer.
    EXPECT_FALSE(isDimmedCopy(renderedOverlay(f.view(0)).pixel(300 + 24 + 4, 200 + 24 + 4), left.pixel(328, 228)));
    // Gone to the other monitor: the loupe goes with it.
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(f.view(0), &leave);
    QMouseEvent move(QEvent::MouseMove, QPointF(40, 40), QPointF(1000, 40), Qt::NoButton, Qt::NoButton, {});
    QApplication::sendEvent(f.view(1), &move);
    const QImage leftShot = renderedOverlay(f.view(0));
    EXPECT_TRUE(isDimmedCopy(leftShot.pixel(328, 228), left.pixel(328, 228)));
    EXPECT_FALSE(loupeFree(renderedOverlay(f.view(1)), right));
}

TEST(CaptureOverlayScreens, WindowModeHighlightsTheFirstListedWindowAndAClickTakesIt)
{
    OverlayFixture f;
    auto displays = twoOverlayMonitors();
    const QImage original = displays[0].image;
    f.present(displays, overlayDesktopWindows(), CaptureMode::window);
    auto* view = f.view(0);
    // (500, 300) lies in both windows: the first listed one wins.
    QMouseEvent move(QEvent::MouseMove, QPointF(500, 300), QPointF(500, 300), Qt::NoButton, Qt::NoButton, {});
    QApplication::sendEvent(view, &move);
    ASSERT_TRUE(view->highlightedWindow());
    EXPECT_EQ(view->highlightedWindow()->id, 41u);
    const QImage shot = renderedOverlay(view);
    saveOverlayScreenshot(shot, "overlay-window.png");
    EXPECT_EQ(shot.pixel(130, 200), original.pixel(130, 200));
    EXPECT_TRUE(isDimmedCopy(shot.pixel(700, 540), original.pixel(700, 540)));
    EXPECT_TRUE(isDimmedCopy(shot.pixel(40, 40), original.pixel(40, 40)));
    QTest::mouseClick(view, Qt::LeftButton, {}, QPoint(500, 300));
    ASSERT_EQ(f.answers, 1);
    ASSERT_TRUE(f.outcome && f.outcome->capture);
    EXPECT_EQ(f.outcome->capture->kind, VeskCaptureSelection::Kind::window);
    EXPECT_EQ(f.outcome->capture->windowID, 41u);
    EXPECT_EQ(f.outcome->capture->display.id, 1u);
    EXPECT_TRUE(f.controller.views().empty());
}

// Where the desktop's own picker chooses windows (Wayland lists none), a click
// or Return in window mode hands the choice to it, for a capture and for a
// recording alike: the answer is the picker's window, never the display under
// the pointer.
TEST(CaptureOverlayChoices, WhereTheDesktopPicksWindowsWindowModeAnswersItsPicker)
{
    for (const bool recording : { false, true }) {
        for (const bool byKey : { false, true }) {
            const std::string name = std::string(recording ? "recording" : "capture") + (byKey ? ", Return" : ", click");
            OverlayFixture f;
            f.controller.setDesktopPicksWindows(true);
            f.present(twoOverlayMonitors(), {}, CaptureMode::window, recording);
            if (byKey)
                QTest::keyClick(f.view(1), Qt::Key_Return);
            else
                QTest::mouseClick(f.view(1), Qt::LeftButton, {}, QPoint(400, 400));
            ASSERT_EQ(f.answers, 1) << name;
            ASSERT_TRUE(f.outcome) << name;
            if (recording) {
                ASSERT_TRUE(f.outcome->recording) << name;
                EXPECT_EQ(*f.outcome->recording,
                    (VeskRecordingTarget { VeskRecordingTarget::Kind::window, RecordingTarget::desktopPickedWindowID, {} }))
                    << name;
            } else {
                ASSERT_TRUE(f.outcome->capture) << name;
                EXPECT_EQ(f.outcome->capture->kind, VeskCaptureSelection::Kind::window) << name;
                EXPECT_EQ(f.outcome->capture->windowID, CaptureOverlayController::desktopPickerWindowID) << name;
            }
        }
    }
}

TEST(CaptureOverlayChoices, ReleasedDragAnswersTheAreaInAppKitPointsOfItsDisplay)
{
    OverlayFixture f;
    f.present(twoOverlayMonitors(), {}, CaptureMode::area);
    auto* right = f.view(1);
    QTest::mousePress(right, Qt::LeftButton, {}, QPoint(100, 50));
    QTest::mouseRelease(right, Qt::LeftButton, {}, QPoint(300, 150));
    ASSERT_EQ(f.answers, 1);
    ASSERT_TRUE(f.outcome && f.outcome->capture);
    EXPECT_EQ(f.outcome->capture->display.id, 2u);
    // y-up global: the top 50 points down of a 600-point display is y = 450..550.
    EXPECT_EQ(f.outcome->capture->rect, QRectF(1060, 450, 200, 100));
}

// The pointer cannot leave the screen: a drag that ends (or starts) on its
// last column or row takes in the screen's right or bottom edge, as one that
// starts on its first takes in the left or top, so that an area can reach
// across the whole screen.
TEST(CaptureOverlayChoices, ADragToTheLastColumnOrRowReachesTheDisplaysEdge)
{
    struct Case {
        const char* name;
        QPoint press;
        QPoint release;
        QRectF area; // bottom-left origin, the left display's points
    };
    const Case cases[] = {
        { "across the whole width", QPoint(0, 100), QPoint(959, 300), QRectF(0, 300, 960, 200) },
        { "down the whole height", QPoint(200, 0), QPoint(500, 599), QRectF(200, 0, 300, 600) },
        { "from the right edge leftwards", QPoint(959, 100), QPoint(500, 300), QRectF(500, 300, 460, 200) },
        { "short of the last column", QPoint(500, 100), QPoint(958, 300), QRectF(500, 300, 458, 200) },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OverlayFixture f;
        f.present(twoOverlayMonitors(), {}, CaptureMode::area);
        auto* left = f.view(0);
        QTest::mousePress(left, Qt::LeftButton, {}, c.press);
        QTest::mouseMove(left, c.release);
        QTest::mouseRelease(left, Qt::LeftButton, {}, c.release);
        ASSERT_EQ(f.answers, 1);
        ASSERT_TRUE(f.outcome && f.outcome->capture);
        EXPECT_EQ(f.outcome->capture->rect, c.area);
    }
}

TEST(CaptureOverlayChoices, TinyDragAndPlainClickKeepTheOverlayOpen)
{
    OverlayFixture f;
    f.present(twoOverlayMonitors(), {}, CaptureMode::area);
    auto* view = f.view(0);
    QTest::mousePress(view, Qt::LeftButton, {}, QPoint(100, 100));
    QTest::mouseRelease(view, Qt::LeftButton, {}, QPoint(103, 300));
    QTest::mouseClick(view, Qt::LeftButton, {}, QPoint(400, 400));
    EXPECT_EQ(f.answers, 0);
    EXPECT_FALSE(view->selection());
    // The same in a recording presentation takes the whole display under the pointer.
    OverlayFixture r;
    r.present(twoOverlayMonitors(), {}, CaptureMode::area, true);
    QTest::mouseClick(r.view(1), Qt::LeftButton, {}, QPoint(400, 400));
    ASSERT_TRUE(r.outcome && r.outcome->recording);
    EXPECT_EQ(*r.outcome->recording, (VeskRecordingTarget { VeskRecordingTarget::Kind::display, 2, {} }));
}

TEST(CaptureOverlayChoices, KeysCancelToggleMoveAndCommit)
{
    OverlayFixture f;
    f.present(twoOverlayMonitors(), overlayDesktopWindows(), CaptureMode::area);
    auto* view = f.view(0);
    QTest::mousePress(view, Qt::LeftButton, {}, QPoint(10, 10));
    QMouseEvent drag(QEvent::MouseMove, QPointF(60, 40), QPointF(60, 40), Qt::NoButton, Qt::LeftButton, {});
    QApplication::sendEvent(view, &drag);
    // Arrows go to the view with the selection, even from the other overlay window.
    QTest::keyClick(f.view(1), Qt::Key_Left, Qt::ShiftModifier);
    EXPECT_EQ(*view->selection(), QRectF(0, 10, 50, 30)); // clamped at the edge
    QTest::keyClick(view, Qt::Key_Down);
    EXPECT_EQ(*view->selection(), QRectF(0, 11, 50, 30));
    // Space shows window mode on every display and clears the selection.
    QTest::keyClick(view, Qt::Key_Space);
    EXPECT_TRUE(view->windowMode());
    EXPECT_TRUE(f.view(1)->windowMode());
    EXPECT_FALSE(view->selection());
    QTest::keyClick(view, Qt::Key_Space);
    EXPECT_FALSE(view->windowMode());
    QTest::mousePress(view, Qt::LeftButton, {}, QPoint(100, 100));
    QMouseEvent drag2(QEvent::MouseMove, QPointF(200, 180), QPointF(200, 180), Qt::NoButton, Qt::LeftButton, {});
    QApplication::sendEvent(view, &drag2);
    QTest::keyClick(view, Qt::Key_Return);
    ASSERT_EQ(f.answers, 1);
    EXPECT_EQ(f.outcome->capture->rect, QRectF(100, 420, 100, 80));
    // Escape cancels.
    OverlayFixture g;
    g.present(twoOverlayMonitors(), {}, CaptureMode::scrolling);
    QTest::keyClick(g.view(0), Qt::Key_Space);
    EXPECT_FALSE(g.view(0)->windowMode()); // a scrolling capture has no window mode
    QTest::keyClick(g.view(1), Qt::Key_Escape);
    ASSERT_EQ(g.answers, 1);
    EXPECT_THROW(std::rethrow_exception(g.error), CaptureError);
}

TEST(CaptureOverlayChoices, ANewerPresentationCancelsTheOlderAndNoDisplaysIsNoContent)
{
    OverlayFixture f;
    f.present(twoOverlayMonitors(), {}, CaptureMode::area);
    OverlayFixture second;
    f.controller.present(twoOverlayMonitors(), {}, CaptureMode::window, false, [](auto, auto) { });
    EXPECT_EQ(f.answers, 1);
    EXPECT_TRUE(f.error);
    f.controller.cancel();
    int answers = 0;
    std::exception_ptr error;
    f.controller.present({}, {}, CaptureMode::area, false, [&](auto, std::exception_ptr e) {
        ++answers;
        error = e;
    });
    ASSERT_EQ(answers, 1);
    try {
        std::rethrow_exception(error);
    } catch (const CaptureError& e) {
        EXPECT_EQ(e.kind(), CaptureError::Case::noContent);
    }
}

TEST(CaptureOverlayChoices, AGrabThatNeverSucceedsEndsWithAClearError)
{
    OverlayFixture f;
    int tries = 0;
    f.controller.setInputGrab([&](QWidget*) { return ++tries, false; }, [] { });
    f.present(twoOverlayMonitors(), {}, CaptureMode::area);
    QTRY_COMPARE_WITH_TIMEOUT(f.answers, 1, 10000);
    EXPECT_EQ(tries, CaptureOverlayController::grabAttempts);
    EXPECT_TRUE(f.controller.views().empty());
    try {
        std::rethrow_exception(f.error);
    } catch (const Error& e) {
        EXPECT_NE(std::string(e.what()).find("holding the keyboard"), std::string::npos);
    }
}

TEST(CaptureOverlayGeometryRules, BadgeGoesAboveInsideOrBelowAndAroundTheLoupe)
{
    const QRectF bounds(0, 0, 1000, 600);
    const QRectF noLoupe(-100, -100, 1, 1);
    // Room above.
    EXPECT_EQ(CaptureOverlayGeometry::sizeBadgeFrame(100, 28, QRectF(100, 100, 200, 100), bounds, noLoupe),
        QRectF(150, 208, 100, 28));
    // Top edge near the display's top: inside along the top edge.
    EXPECT_EQ(CaptureOverlayGeometry::sizeBadgeFrame(100, 28, QRectF(100, 300, 200, 290), bounds, noLoupe),
        QRectF(150, 554, 100, 28));
    // A small selection there: below it.
    EXPECT_EQ(CaptureOverlayGeometry::sizeBadgeFrame(100, 28, QRectF(100, 570, 200, 20), bounds, noLoupe),
        QRectF(150, 534, 100, 28));
    // The whole display with the loupe over the top: the first free band, over or under the loupe.
    const QRectF loupe(400, 440, 112, 136);
    const QRectF badge = CaptureOverlayGeometry::sizeBadgeFrame(100, 28, bounds, bounds, loupe);
    EXPECT_FALSE(badge.intersects(loupe.adjusted(-8, -8, 8, 8)));
    EXPECT_TRUE(bounds.adjusted(8, 8, -8, -8).contains(badge));
    // The loupe covering everything: no band has room, nothing is drawn.
    EXPECT_TRUE(CaptureOverlayGeometry::sizeBadgeFrame(100, 28, QRectF(10, 10, 40, 20), bounds, bounds).isEmpty());
}

TEST(CaptureOverlayGeometryRules, TextsAndLoupePlacement)
{
    ScreenSpace space(1, QRectF(0, 0, 500, 400), QRectF(0, 0, 500, 400), 2);
    EXPECT_EQ(CaptureOverlayGeometry::sizeBadgeText(QRectF(10, 10, 20, 10), space), "40 \u00D7 20 px");
    EXPECT_EQ(CaptureOverlayGeometry::sizeBadgeText(QRectF(10.3, 10, 20, 10), space), "41 \u00D7 20 px");
    EXPECT_EQ(CaptureOverlayGeometry::windowLabel({ 1, "", "Terminal", {}, 0 }), "Terminal");
    EXPECT_EQ(CaptureOverlayGeometry::windowLabel({ 1, "main.cpp", "Editor", {}, 0 }), "Editor \u2014 main.cpp");
    // A pointer at the origin: loupe at the bottom-left, 24 points from each edge... clamped to the margin.
    EXPECT_EQ(CaptureOverlayGeometry::loupeFrame(QPointF(0, 0), QRectF(0, 0, 500, 400)), QRectF(24, 24, 112, 136));
    EXPECT_EQ(CaptureOverlayGeometry::loupeFrame(QPointF(490, 10), QRectF(0, 0, 500, 400)), QRectF(354, 34, 112, 136));
    const auto sample = CaptureOverlayGeometry::loupeSample(QPointF(0, 0), 400, 2, QSize(1000, 800));
    EXPECT_EQ(sample.column, 0);
    EXPECT_EQ(sample.row, 799);
    EXPECT_EQ(sample.sample, QRect(-15, 784, 31, 31));
    using Context = CaptureOverlayGeometry::InstructionContext;
    EXPECT_EQ(CaptureOverlayGeometry::instructionText(Context::capture, false, true),
        "Drag to select scroll area \u00B7 Esc: Cancel");
    EXPECT_EQ(CaptureOverlayGeometry::instructionText(Context::recording, true, false),
        "Click a window to record \u00B7 Space: Area \u00B7 F: Whole Screen \u00B7 Esc: Cancel");
}
