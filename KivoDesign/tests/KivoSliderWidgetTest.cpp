/*
 * Drives a real KivoSlider with pointer, key, hide, delete and accessibility events and checks
 * what reaches its caller. The fixture holds the bound value and logs each write and each editing
 * callback, so tests can check the order of calls as well as the result. A test sets the value
 * first, then calls make(), then sends events at x positions worked out from the value wanted. The
 * last test reads pixels from a grab of the widget. Language and appearance overrides outlive a
 * slider, so the fixture takes them back after each test.
 */
#include "KivoDesign/KivoSlider.h"

#include "Platform/Localization.h"
#include "PlissaCore/PlissaAppearance.h"
#include "PlissaCore/PlissaChrome.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QApplication>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace kivo;

namespace {

// A shown slider 216 wide (usable length 200) over a caller's value.
struct SliderWidget : testing::Test {
    // The binding reads and writes this member through the fixture, so a test that needs another
    // start value sets it before make().
    double value = 20;
    // One entry for each editing callback: true when an edit begins, false when it ends.
    std::vector<bool> editing;
    // Logs a write even when the value stays the same, which comparing the value alone would miss.
    std::vector<double> writes;
    std::unique_ptr<KivoSlider> slider;

    // Without a step the slider gets std::nullopt and chooses its own. Calling this again replaces
    // the slider but keeps both logs, so a test that does so clears them itself.
    void make(double lo, double hi, std::optional<double> step = std::nullopt)
    {
        KivoBinding<double> binding { [this] { return value; },
            [this](const double& v) {
                value = v;
                writes.push_back(v);
            } };
        slider = std::make_unique<KivoSlider>(binding, lo, hi, step, [this](bool e) { editing.push_back(e); });
        slider->resize(216, 26);
        slider->show();
        // A widget holds keyboard focus only in the active window, so activation comes before
        // setFocus().
        QApplication::setActiveWindow(slider.get());
        slider->setFocus(Qt::TabFocusReason);
    }

    // x for a value of a 6...40 slider: 8 + 200 * (v - 6) / 34.
    static int xFor(double v) { return qRound(8 + 200 * (v - 6) / 34); }

    // The slider goes first, while the members its callbacks write to still exist; deleting it can
    // itself end an edit. The overrides are then cleared so that they don't reach the next test.
    void TearDown() override
    {
        slider.reset();
        setLanguageOverride("");
        PlissaAppearance::setOverride(std::nullopt);
    }
};

TEST_F(SliderWidget, IsTwentySixPointsHighAndTakesKeyboardFocus)
{
    make(0.1, 1);
    EXPECT_EQ(slider->height(), 26);
    EXPECT_EQ(slider->sizeHint().height(), 26);
    EXPECT_TRUE(slider->focusPolicy() & Qt::TabFocus);
    EXPECT_TRUE(slider->hasFocus());
}

TEST_F(SliderWidget, PointerDragWritesSnappedValuesBetweenOneEditingPair)
{
    make(6, 40, 1.0);
    // xFor(10) is 31.5 rounded to 32. Going back, 6 + 34 * 24 / 200 is 10.08, which the step of 1
    // snaps to 10, so whole pixels still give exact values. The y of 13 is the middle of the 26
    // high widget.
    QTest::mousePress(slider.get(), Qt::LeftButton, {}, QPoint(xFor(10), 13));
    QTest::mouseMove(slider.get(), QPoint(xFor(20), 13));
    QTest::mouseMove(slider.get(), QPoint(xFor(30), 13));
    EXPECT_TRUE(slider->interaction().dragging());
    QTest::mouseRelease(slider.get(), Qt::LeftButton, {}, QPoint(xFor(30), 13));
    // Press and both moves write once each. The release at the last position adds no fourth write.
    EXPECT_EQ(writes, (std::vector<double> { 10, 20, 30 }));
    EXPECT_EQ(editing, (std::vector<bool> { true, false }));
    EXPECT_FALSE(slider->interaction().dragging());
}

TEST_F(SliderWidget, AClickWithoutMovementWritesTheValueUnderThePointer)
{
    make(6, 40, 1.0);
    QTest::mouseClick(slider.get(), Qt::LeftButton, {}, QPoint(xFor(23), 13));
    EXPECT_EQ(value, 23);
    EXPECT_EQ(editing, (std::vector<bool> { true, false }));
}

TEST_F(SliderWidget, PointerOutsideTheTrackWritesTheBounds)
{
    make(6, 40, 1.0);
    // The usable length runs from x 8 to 208, so 2 and 214 lie inside the widget but beyond either
    // end.
    QTest::mouseClick(slider.get(), Qt::LeftButton, {}, QPoint(2, 13));
    EXPECT_EQ(value, 6);
    QTest::mouseClick(slider.get(), Qt::LeftButton, {}, QPoint(214, 13));
    EXPECT_EQ(value, 40);
}

TEST_F(SliderWidget, ArrowKeysStepAndAreConsumedOtherKeysAreNot)
{
    value = 0.5;
    make(0.1, 1);
    QTest::keyClick(slider.get(), Qt::Key_Right);
    EXPECT_DOUBLE_EQ(value, 0.51);
    QTest::keyClick(slider.get(), Qt::Key_Left);
    QTest::keyClick(slider.get(), Qt::Key_Left);
    EXPECT_DOUBLE_EQ(value, 0.49);
    // Key steps are single writes, not edits, so no editing callback is expected.
    EXPECT_TRUE(editing.empty());

    // The events are built by hand because QTest::keyClick() doesn't hand back whether the key was
    // accepted. Right moves 0.49 to 0.5, and the ignored Up leaves it there.
    QKeyEvent right(QEvent::KeyPress, Qt::Key_Right, Qt::NoModifier);
    QApplication::sendEvent(slider.get(), &right);
    EXPECT_TRUE(right.isAccepted());
    QKeyEvent up(QEvent::KeyPress, Qt::Key_Up, Qt::NoModifier);
    QApplication::sendEvent(slider.get(), &up);
    EXPECT_FALSE(up.isAccepted());
    EXPECT_DOUBLE_EQ(value, 0.5);
}

TEST_F(SliderWidget, RightArrowAtTheTopWritesTheTopAgain)
{
    value = 40;
    make(6, 40, 1.0);
    QTest::keyClick(slider.get(), Qt::Key_Right);
    // The step is clamped to 40 but still written, so the log has one entry although the value
    // didn't change.
    EXPECT_EQ(writes, (std::vector<double> { 40 }));
}

TEST_F(SliderWidget, HidingDuringADragEndsTheEdit)
{
    make(6, 40, 1.0);
    QTest::mousePress(slider.get(), Qt::LeftButton, {}, QPoint(xFor(10), 13));
    slider->hide();
    EXPECT_EQ(editing, (std::vector<bool> { true, false }));
    EXPECT_FALSE(slider->interaction().dragging());
    // A second hide with no drag under way must not send another false.
    slider->show();
    slider->hide();
    EXPECT_EQ(editing.size(), 2u);
}

TEST_F(SliderWidget, DeletingDuringADragEndsTheEdit)
{
    // Shown on its own, and as a child of a shown window (no hide event
    // reaches a child that is deleted with its window still up).
    make(6, 40, 1.0);
    QTest::mousePress(slider.get(), Qt::LeftButton, {}, QPoint(xFor(10), 13));
    slider.reset();
    EXPECT_EQ(editing, (std::vector<bool> { true, false }));

    editing.clear();
    QWidget window;
    make(6, 40, 1.0);
    slider->setParent(&window);
    window.resize(300, 60);
    window.show();
    QTest::mousePress(slider.get(), Qt::LeftButton, {}, QPoint(xFor(10), 13));
    // setParent() hides a widget, so this makes sure the slider came up again with its window;
    // otherwise the case would not be the one meant.
    ASSERT_TRUE(slider->isVisible());
    // The fixture still owns the slider after setParent(), so it is deleted here, before the
    // window's destructor would delete its remaining children.
    slider.reset();
    EXPECT_EQ(editing, (std::vector<bool> { true, false }));
}

TEST_F(SliderWidget, AccessibilityIsOneSliderElementWithQualityAndPercent)
{
    value = 0.85;
    make(0.1, 1);
    setLanguageOverride("en");
    QAccessibleInterface* element = QAccessible::queryAccessibleInterface(slider.get());
    ASSERT_NE(element, nullptr);
    EXPECT_EQ(element->role(), QAccessible::Slider);
    EXPECT_EQ(element->childCount(), 0);
    EXPECT_EQ(element->text(QAccessible::Name), "Quality");
    // The text is the value times 100, not the thumb's position: 0.85 in 0.1...1 lies at about 83
    // percent of the track.
    EXPECT_EQ(element->text(QAccessible::Value), "85 percent");

    auto* actions = element->actionInterface();
    ASSERT_NE(actions, nullptr);
    actions->doAction(QAccessibleActionInterface::increaseAction());
    EXPECT_DOUBLE_EQ(value, 0.86);
    EXPECT_EQ(element->text(QAccessible::Value), "86 percent");
    actions->doAction(QAccessibleActionInterface::decreaseAction());
    actions->doAction(QAccessibleActionInterface::decreaseAction());
    EXPECT_DOUBLE_EQ(value, 0.84);
    EXPECT_TRUE(editing.empty());

    // The same element is asked again after the switch, so its texts must be made at each query
    // and not kept from its creation.
    setLanguageOverride("vi");
    EXPECT_EQ(element->text(QAccessible::Name), "Chất lượng");
    EXPECT_EQ(element->text(QAccessible::Value), "84 phần trăm");
}

TEST_F(SliderWidget, MosaicSliderReadsItsWholeValue)
{
    value = 12;
    make(6, 40, 1.0);
    setLanguageOverride("en");
    QAccessibleInterface* element = QAccessible::queryAccessibleInterface(slider.get());
    // On this range the value is read as it is: neither 1200 nor its place on the track, about 18
    // percent.
    EXPECT_EQ(element->text(QAccessible::Value), "12 percent");
    EXPECT_EQ(element->text(QAccessible::Name), "Quality");
}

TEST_F(SliderWidget, DrawsTrackFillAndThumbInTheTokensOfTheAppearance)
{
    value = 0.5;
    make(0, 1);
    for (auto appearance : { AppearanceMatch::light, AppearanceMatch::dark }) {
        PlissaAppearance::setOverride(appearance);
        slider->clearFocus(); // no focus ring in the way
        QImage image = slider->grab().toImage();
        // Half way: the thumb's centre at 8 + 100 = 108.
        EXPECT_EQ(image.pixelColor(40, 13), PlissaChrome::accent().resolve(appearance).color()) << "filled part";
        // x 40 lies in the filled part between 8 and 108, and x 180 lies past the thumb in the
        // bare track.
        EXPECT_EQ(image.pixelColor(180, 13), PlissaChrome::hairline().resolve(appearance).color()) << "track";
        EXPECT_EQ(image.pixelColor(108, 13), PlissaChrome::surface().resolve(appearance).color()) << "thumb";
        // The 1-point border at the thumb's left edge, antialiased: mostly accent.
        QColor border = image.pixelColor(100, 13);
        QColor accent = PlissaChrome::accent().resolve(appearance).color();
        // Antialiasing mixes the border with what lies beside it, so red and green may differ from
        // the accent by less than 60 together.
        EXPECT_LT(std::abs(border.red() - accent.red()) + std::abs(border.green() - accent.green()), 60) << "thumb border";
    }
}

}
