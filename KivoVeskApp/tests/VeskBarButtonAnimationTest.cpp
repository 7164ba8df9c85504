/*
 * Checks that the fill of a bar button eases between its states, by painting a real button and
 * reading one pixel. Time comes from a virtual clock given to the button, so a test moves it by
 * hand and can look at the middle of a transition. The expected colours are taken from the
 * chrome's table and painted over white, like the button on its panel. The fixture sets the
 * appearance and the motion setting for the whole process, so it puts them back after each test.
 * The last test calls the blending and easing functions directly.
 */
#include "KivoVeskApp/Editor/VeskBarButton.h"
#include "PlissaCore/PlissaAccessibilitySettings.h"
#include "PlissaCore/PlissaChrome.h"
#include "Platform/VirtualClock.h"

#include <gtest/gtest.h>

#include <QtGui/QEnterEvent>
#include <QtTest/QTest>

namespace kivo::test {
namespace {

using namespace std::chrono_literals;

// One empty bar button on a white panel, its transitions on a virtual clock;
// what matters is the tile's fill, read from the middle of the painted panel.
class BarButtonAnimationTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Both settings are fixed before the button exists, so that the results do not depend on
        // the desktop the tests run on.
        PlissaAppearance::setOverride(AppearanceMatch::light);
        PlissaAccessibilitySettings::setReduceMotion(false);
        panel.setAutoFillBackground(true);
        QPalette palette = panel.palette();
        palette.setColor(QPalette::Window, Qt::white);
        panel.setPalette(palette);
        panel.resize(48, 48);
        button = new VeskBarButton(&panel);
        button->setGeometry(8, 8, 32, 32);
        // Set before the panel is shown and before any event is sent, so that no transition starts
        // on another clock.
        button->setAnimationClock(clock);
        panel.show();
    }
    void TearDown() override
    {
        PlissaAccessibilitySettings::setReduceMotion(false);
        PlissaAppearance::setOverride(std::nullopt);
    }

    // The button covers 8 to 40 in both directions, so 24 is its middle. grab() paints at once,
    // without waiting for the event loop.
    QColor fill() { return panel.grab().toImage().pixelColor(24, 24); }
    void enter()
    {
        // Sent straight to the button, so the place of the real pointer does not matter.
        QEnterEvent event(QPointF(16, 16), QPointF(16, 16), QPointF(24, 24));
        QApplication::sendEvent(button, &event);
    }
    void leave()
    {
        QEvent event(QEvent::Leave);
        QApplication::sendEvent(button, &event);
    }
    // The tile's fill over white, as the chrome's table gives it for `state`.
    static QColor settled(VeskControlState state)
    {
        // The fills in the table can be translucent or clear, while fill() reads what is seen over
        // the white panel. Painting over white here makes the two comparable.
        QImage image(4, 4, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::white);
        QPainter painter(&image);
        painter.fillRect(image.rect(), VeskControlChrome::colours(state, AppearanceMatch::light).fill);
        painter.end();
        return image.pixelColor(1, 1);
    }

    // Declared before the panel and therefore destroyed after it, so the clock outlives the button
    // that uses it.
    VirtualClock clock;
    QWidget panel;
    // Owned by the panel as its child widget, so it is not deleted here.
    VeskBarButton* button = nullptr;
};

TEST_F(BarButtonAnimationTest, HoverEasesOutOverNinetyMillisecondsOnTheGivenClock)
{
    const QColor plain = settled({});
    const QColor hovered = settled({ .hovering = true });
    ASSERT_EQ(fill(), plain);
    ASSERT_NE(plain, hovered);

    enter();
    EXPECT_EQ(fill(), plain) << "the transition starts from what was showing";
    EXPECT_GE(clock.pendingTimerCount(), 1u) << "frames are asked of the clock while it runs";

    clock.advance(45ms);
    // Hover is darker than the white panel, so a smaller red value means further along. At 45 of
    // 90 ms an even transition would show linearMiddle.
    const QColor half = fill();
    const double linearMiddle = (plain.red() + hovered.red()) / 2.0;
    EXPECT_LT(half.red(), plain.red());
    EXPECT_GT(half.red(), hovered.red());
    EXPECT_LT(half.red(), linearMiddle) << "ease-out: more than half of the way at half the time";

    clock.advance(45ms);
    EXPECT_EQ(fill(), hovered);
    EXPECT_EQ(clock.pendingTimerCount(), 0u) << "no frames once it has settled";
}

TEST_F(BarButtonAnimationTest, PressTurnsBackFromWhereItIsAndOtherChangesSwitchAtOnce)
{
    const QColor hovered = settled({ .hovering = true });
    const QColor pressed = settled({ .pressed = true, .hovering = true });
    enter();
    // 100 ms is past the 90 ms of the transition, so hover has settled before the press.
    clock.advance(100ms);
    ASSERT_EQ(fill(), hovered);

    QTest::mousePress(button, Qt::LeftButton, {}, QPoint(16, 16));
    clock.advance(30ms);
    const QColor pressing = fill();
    EXPECT_LT(pressing.red(), hovered.red());
    EXPECT_GT(pressing.red(), pressed.red());

    // Released a third of the way in: back toward hover from the colour shown,
    // never jumping to the pressed colour first.
    QTest::mouseRelease(button, Qt::LeftButton, {}, QPoint(16, 16));
    // No time passes between the release and this reading, so an equal colour shows that the way
    // back starts from what was on screen.
    EXPECT_EQ(fill(), pressing);
    clock.advance(100ms);
    EXPECT_EQ(fill(), hovered);

    // Selected is the bar's own state: no transition.
    button->setSelectedState(true);
    EXPECT_EQ(fill(), settled({ .selected = true, .hovering = true }));
    EXPECT_EQ(clock.pendingTimerCount(), 0u);
}

TEST_F(BarButtonAnimationTest, WithReduceMotionHoverAndPressSwitchAtOnce)
{
    PlissaAccessibilitySettings::setReduceMotion(true);
    // Paints the plain state once, so that there is a shown colour from which a transition could
    // start.
    fill();
    enter();
    EXPECT_EQ(fill(), settled({ .hovering = true }));
    QTest::mousePress(button, Qt::LeftButton, {}, QPoint(16, 16));
    EXPECT_EQ(fill(), settled({ .pressed = true, .hovering = true }));
    QTest::mouseRelease(button, Qt::LeftButton, {}, QPoint(16, 16));
    leave();
    EXPECT_EQ(fill(), settled({}));
    EXPECT_EQ(clock.pendingTimerCount(), 0u);
}

TEST(VeskControlChromeAnimation, BlendsPremultipliedSoAFadeFromClearKeepsItsColour)
{
    const QColor clear(0, 0, 0, 0);
    const QColor hairline(231, 233, 240);
    // Mixing the plain channels would give a red of 231 / 2, about 116. Weighted by alpha, the
    // clear colour adds nothing: 231 x 0.5, divided by the resulting alpha of 0.5, is 231 again.
    const QColor middle = VeskControlChromeAnimation::blend(clear, hairline, 0.5);
    EXPECT_NEAR(middle.alphaF(), 0.5, 0.01);
    EXPECT_NEAR(middle.red(), 231, 1) << "not darkened toward the clear colour's black";
    EXPECT_EQ(VeskControlChromeAnimation::blend(hairline, clear, 1).alpha(), 0);
    // The ends are compared exactly. A time past 90 ms stays at 1, so a late frame cannot
    // overshoot the final colour.
    EXPECT_EQ(VeskControlChromeAnimation::easedProgress(0ms), 0);
    EXPECT_EQ(VeskControlChromeAnimation::easedProgress(90ms), 1);
    EXPECT_EQ(VeskControlChromeAnimation::easedProgress(500ms), 1);
}

}
}
