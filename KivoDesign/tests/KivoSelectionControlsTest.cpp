/*
 * Tests segmented control, checkbox, chip and text field on two levels. The tests named Logic
 * check the plain appearance values for each state, without a widget. The others drive real
 * widgets with clicks, keys and accessibility actions, then read back the caller's value, the
 * geometry, the accessibility state or grabbed pixels. The controls differ in who holds the state:
 * a segmented control reads and writes a binding, a checkbox flips itself, and a chip just reports
 * that it was pressed.
 */
#include "KivoDesign/KivoCheckbox.h"
#include "KivoDesign/KivoChip.h"
#include "KivoDesign/KivoSegmented.h"
#include "KivoDesign/KivoTextField.h"

#include "Platform/Localization.h"
#include "PlissaCore/PlissaAppearance.h"
#include "PlissaCore/PlissaChrome.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <memory>

using namespace kivo;

namespace {

struct Controls : testing::Test {
    // Both overrides are set through functions outside the fixture and would otherwise carry over
    // into the next test. TearDown also runs when an ASSERT has left the test early.
    void TearDown() override
    {
        setLanguageOverride("");
        PlissaAppearance::setOverride(std::nullopt);
    }

    static void showActive(QWidget& widget)
    {
        widget.show();
        // Qt gives keyboard focus to a widget only while its window is active, so showing it is
        // not enough for the focus tests.
        QApplication::setActiveWindow(&widget);
    }
};

TEST(KivoSegmentedLogic, SelectedSegmentsFollowEquality)
{
    // Selection compares values and not positions: 1 occurs twice, so A and C are both selected,
    // while 7 matches nothing and leaves the row without a selection.
    std::vector<std::pair<QString, int>> choices { { "A", 1 }, { "B", 2 }, { "C", 1 } };
    EXPECT_EQ(kivoSelectedSegments(choices, 1), (std::vector<bool> { true, false, true }));
    EXPECT_EQ(kivoSelectedSegments(choices, 2), (std::vector<bool> { false, true, false }));
    EXPECT_EQ(kivoSelectedSegments(choices, 7), (std::vector<bool> { false, false, false }));
    EXPECT_TRUE(kivoSelectedSegments(std::vector<std::pair<QString, int>> {}, 1).empty());
}

TEST(KivoSegmentedLogic, AppearanceBySelection)
{
    auto selected = KivoSegmentAppearance::make(true);
    EXPECT_EQ(selected.fontWeight, QFont::Medium);
    // Colours are compared by address, so the appearance must point at the very token of
    // PlissaChrome and not at an equal colour. A null pointer stands for nothing to draw.
    EXPECT_EQ(selected.textColor, &PlissaChrome::navy());
    EXPECT_EQ(selected.fillColor, &PlissaChrome::kivo());
    auto plain = KivoSegmentAppearance::make(false);
    EXPECT_EQ(plain.fontWeight, QFont::Normal);
    EXPECT_EQ(plain.textColor, &PlissaChrome::inkSecondary());
    EXPECT_EQ(plain.fillColor, nullptr);
}

TEST_F(Controls, SegmentClicksWriteTheirValueAlsoWhenAlreadySelected)
{
    QString format = "PNG";
    int writes = 0;
    // Both lambdas hold references to the locals above, which therefore must outlive the control.
    // The counter tells a repeated write from no write, which the value alone could not show.
    KivoBinding<QString> binding { [&] { return format; },
        [&](const QString& value) {
            format = value;
            ++writes;
        } };
    KivoSegmented<QString> segmented(binding, { { "PNG", "png-value" }, { "JPEG", "jpeg" }, { "WebP", "webp" } });
    segmented.resize(300, segmented.sizeHint().height());
    showActive(segmented);
    ASSERT_EQ(segmented.segmentCount(), 3);
    EXPECT_FALSE(segmented.isSegmentSelected(0)); // "PNG" is a title, not the value

    QTest::mouseClick(segmented.segment(1), Qt::LeftButton);
    EXPECT_EQ(format, "jpeg");
    EXPECT_TRUE(segmented.isSegmentSelected(1));
    // The second click leaves the value at "jpeg" but still goes through the setter, hence two
    // writes.
    QTest::mouseClick(segmented.segment(1), Qt::LeftButton);
    EXPECT_EQ(writes, 2);

    // From the keyboard: focus a segment, press Space.
    segmented.segment(2)->setFocus(Qt::TabFocusReason);
    QTest::keyClick(segmented.segment(2), Qt::Key_Space);
    EXPECT_EQ(format, "webp");
    EXPECT_EQ(writes, 3);
}

TEST_F(Controls, SegmentsShareTheRowWithPaddingAndSpacing)
{
    int value = 0;
    KivoSegmented<int> segmented(KivoBinding<int>::to(value), { { "One", 0 }, { "Two", 1 } });
    // The width of 204 is two paddings of 2, one gap of 2 and two equal segments: 2 + 99 + 2 + 99
    // + 2. The second segment thus starts at 2 + 99 + 2 = 103.
    segmented.resize(204, segmented.sizeHint().height());
    showActive(segmented);
    // Lets pending layout work finish before the geometry is read.
    QApplication::processEvents();
    EXPECT_EQ(segmented.height(), 28);
    EXPECT_EQ(segmented.segment(0)->geometry(), QRect(2, 2, 99, 24));
    EXPECT_EQ(segmented.segment(1)->geometry(), QRect(103, 2, 99, 24));
}

TEST_F(Controls, EmptySegmentedDrawsOnlyItsPadding)
{
    int value = 0;
    KivoSegmented<int> segmented(KivoBinding<int>::to(value), {});
    EXPECT_EQ(segmented.segmentCount(), 0);
    // With no segments, what remains is the padding of 2 on each side, 4 in both directions. The
    // height below is already 4 although nothing resized the control.
    EXPECT_EQ(segmented.sizeHint(), QSize(4, 4));
    EXPECT_EQ(segmented.height(), 4);
}

TEST_F(Controls, SegmentsDrawTheirSelectedFillAndReportSelection)
{
    PlissaAppearance::setOverride(AppearanceMatch::light);
    int value = 1;
    KivoSegmented<int> segmented(KivoBinding<int>::to(value), { { "One", 0 }, { "Two", 1 } });
    segmented.resize(204, 28);
    showActive(segmented);
    QImage image = segmented.grab().toImage();
    // The second segment starts at (103, 2), so this point lies just inside its corner and left of
    // the centred title. The point (5, 6) sits similarly in the first segment, where the colour of
    // the track shows through.
    EXPECT_EQ(image.pixelColor(105, 6), PlissaChrome::kivo().light().color());  // inside the selected segment
    EXPECT_EQ(image.pixelColor(5, 6), PlissaChrome::hairline().light().color()); // the unselected one is clear

    auto* selected = QAccessible::queryAccessibleInterface(segmented.segment(1));
    auto* other = QAccessible::queryAccessibleInterface(segmented.segment(0));
    ASSERT_TRUE(selected && other);
    EXPECT_TRUE(selected->state().selected);
    EXPECT_FALSE(other->state().selected);
    EXPECT_EQ(other->text(QAccessible::Name), "One");
    // The accessible press takes the same way as a click: it writes 0 through the binding. The
    // interface fetched earlier then reports the new selection, so its state is read live.
    other->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(value, 0);
    EXPECT_TRUE(other->state().selected);
}

TEST(KivoCheckboxLogic, AppearanceOnAndOff)
{
    auto on = KivoCheckboxAppearance::make(true);
    EXPECT_EQ(on.fillColor, &PlissaChrome::accent());
    EXPECT_EQ(on.borderColor, &PlissaChrome::accent());
    // The mark has its own flag, as fill and border colours alone do not say whether it is drawn.
    EXPECT_TRUE(on.showsCheckMark);
    auto off = KivoCheckboxAppearance::make(false);
    EXPECT_EQ(off.fillColor, &PlissaChrome::hairline());
    EXPECT_EQ(off.borderColor, &PlissaChrome::inkTertiary());
    EXPECT_FALSE(off.showsCheckMark);
}

TEST_F(Controls, CheckboxFlipsFromAnywhereInItsRowAndFromSpace)
{
    KivoCheckbox box("Copy after capture");
    box.resize(box.sizeHint());
    showActive(box);
    EXPECT_GE(box.height(), 24);
    // The state alternates with each input, on, off, on and then off by Space, so an input that
    // was ignored would fail the check right after it.
    QTest::mouseClick(&box, Qt::LeftButton, {}, QPoint(7, box.height() / 2)); // the box
    EXPECT_TRUE(box.isChecked());
    QTest::mouseClick(&box, Qt::LeftButton, {}, QPoint(18, box.height() / 2)); // the gap
    EXPECT_FALSE(box.isChecked());
    QTest::mouseClick(&box, Qt::LeftButton, {}, QPoint(box.width() - 3, 1)); // the label's corner
    EXPECT_TRUE(box.isChecked());
    box.setFocus(Qt::TabFocusReason);
    QTest::keyClick(&box, Qt::Key_Space);
    EXPECT_FALSE(box.isChecked());
}

TEST_F(Controls, CheckboxAccessibilityValueIsOnOrOffInTheCurrentLanguage)
{
    KivoCheckbox box("Play sound");
    // One interface is kept for the whole test. Its value text has to follow both the language and
    // the checked state at the moment of reading, without a new query.
    auto* element = QAccessible::queryAccessibleInterface(&box);
    ASSERT_NE(element, nullptr);
    EXPECT_EQ(element->role(), QAccessible::CheckBox);
    EXPECT_EQ(element->text(QAccessible::Name), "Play sound");
    setLanguageOverride("en");
    EXPECT_EQ(element->text(QAccessible::Value), "Off");
    element->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
    EXPECT_TRUE(box.isChecked());
    EXPECT_EQ(element->text(QAccessible::Value), "On");
    EXPECT_TRUE(element->state().checked);
    setLanguageOverride("vi");
    EXPECT_EQ(element->text(QAccessible::Value), "Bật");
    box.setChecked(false);
    // Also a change made in code, not by the user, shows in the value text.
    EXPECT_EQ(element->text(QAccessible::Value), "Tắt");
}

TEST_F(Controls, CheckboxDrawsAccentBoxWithPaperMarkWhenOn)
{
    PlissaAppearance::setOverride(AppearanceMatch::dark);
    KivoCheckbox box("Label");
    box.resize(box.sizeHint());
    box.setChecked(true);
    // grab() renders a widget that was never shown, so this test needs no active window.
    QImage image = box.grab().toImage();
    int midY = box.height() / 2;
    // Near the upper left of the box, away from the mark, so the plain fill is read here.
    EXPECT_EQ(image.pixelColor(3, midY - 5), PlissaChrome::accent().dark().color());
    // Somewhere in the box there is the paper-coloured (dark: navy) check.
    bool sawMark = false;
    // Scans the box area, 14 pixels wide and 15 high, for any dark enough pixel. Antialiasing
    // blends the strokes of the mark with the fill, so one fixed point with an exact colour would
    // be brittle.
    for (int y = midY - 7; y <= midY + 7; ++y)
        for (int x = 1; x < 15; ++x) {
            QColor c = image.pixelColor(x, y);
            if (c.red() < 40 && c.blue() < 90)
                sawMark = true;
        }
    EXPECT_TRUE(sawMark);
    box.setChecked(false);
    QImage off = box.grab().toImage();
    // The centre of the box shows the bare fill once the mark is gone.
    EXPECT_EQ(off.pixelColor(7, midY), PlissaChrome::hairline().dark().color());
}

TEST(KivoChipLogic, AppearanceBySelection)
{
    auto selected = KivoChipAppearance::make(true);
    EXPECT_EQ(selected.fontWeight, QFont::DemiBold);
    EXPECT_EQ(selected.textColor, &PlissaChrome::navy());
    EXPECT_EQ(selected.fillColor, &PlissaChrome::kivo());
    EXPECT_EQ(selected.borderColor, &PlissaChrome::navy());
    // The opacity is kept apart from the border token, so the token itself stays comparable by
    // address.
    EXPECT_EQ(selected.borderOpacity, 0.25);
    auto plain = KivoChipAppearance::make(false);
    EXPECT_EQ(plain.fontWeight, QFont::Normal);
    EXPECT_EQ(plain.textColor, &PlissaChrome::inkSecondary());
    EXPECT_EQ(plain.fillColor, &PlissaChrome::hairline());
    // Null means that an unselected chip has no border, unlike its fill, which is present in both
    // states.
    EXPECT_EQ(plain.borderColor, nullptr);
}

TEST_F(Controls, ChipRunsItsActionButLeavesSelectionToItsCaller)
{
    int actions = 0;
    KivoChip chip("Window", false, [&] { ++actions; });
    chip.resize(chip.sizeHint());
    showActive(chip);
    QTest::mouseClick(&chip, Qt::LeftButton);
    chip.setFocus(Qt::TabFocusReason);
    QTest::keyClick(&chip, Qt::Key_Space);
    EXPECT_EQ(actions, 2);
    // Two activations ran the action twice and left the chip unselected; a caller that wants it
    // selected has to call setSelected itself, as below.
    EXPECT_FALSE(chip.isSelected());
    auto* element = QAccessible::queryAccessibleInterface(&chip);
    EXPECT_FALSE(element->state().selected);
    chip.setSelected(true);
    EXPECT_TRUE(element->state().selected);
    EXPECT_EQ(element->text(QAccessible::Name), "Window");
}

TEST_F(Controls, ChipIsPaddedAroundItsTitle)
{
    // The action is an empty function, which is enough here because the chip is never pressed.
    KivoChip chip("Area", false, {});
    QFontMetricsF metrics(chip.font());
    // Lower bounds instead of exact sizes, as text measures vary with the font: at least 36 wide
    // and 19 high.
    EXPECT_GE(chip.sizeHint().width(), 16 + 20);
    EXPECT_GE(chip.sizeHint().height(), 8 + 11);
}

TEST(KivoTextFieldLogic, FocusedStyleShowsRingAndFocusBorder)
{
    auto focused = KivoTextFieldStyle::make(true);
    EXPECT_EQ(focused.borderColor, &PlissaChrome::focusRing());
    EXPECT_EQ(focused.ringColor, &PlissaChrome::focusRing());
    EXPECT_EQ(focused.ringOpacity, 0.25);
    auto plain = KivoTextFieldStyle::make(false);
    EXPECT_EQ(plain.borderColor, &PlissaChrome::inkTertiary());
    // Without focus the ring colour is null, and the ring's opacity has no meaning then.
    EXPECT_EQ(plain.ringColor, nullptr);
}

TEST_F(Controls, TextFieldFollowsItsFieldsKeyboardFocus)
{
    PlissaAppearance::setOverride(AppearanceMatch::light);
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    // Adding the fields to the layout makes the window their parent, which deletes them at the end
    // of the test.
    auto* field = new KivoTextField;
    auto* other = new KivoTextField;
    layout->addWidget(field);
    layout->addWidget(other);
    window.resize(240, 100);
    showActive(window);
    // The 6 pixels between 32 and 26 leave a band of 3 above and below the field for the focus
    // ring. Row 3 is therefore the top border and row 1 lies in the ring's band, which the pixel
    // checks below rely on.
    EXPECT_EQ(field->height(), 32);
    EXPECT_EQ(field->fieldRect().height(), 26);

    // Focus goes to the inner line edit, and the surrounding control has to notice it.
    field->lineEdit()->setFocus(Qt::TabFocusReason);
    EXPECT_TRUE(field->isFocused());
    QImage focused = field->grab().toImage();
    // The border's colour at the top edge, and the faint ring just outside it.
    EXPECT_EQ(focused.pixelColor(100, 3), PlissaChrome::focusRing().light().color());
    EXPECT_GT(focused.pixelColor(100, 1).alpha(), 0);

    QTest::keyClicks(field->lineEdit(), "bucket");
    EXPECT_EQ(field->lineEdit()->text(), "bucket");

    // Focusing the second field takes the focus from the first, since an application has one focus
    // widget at a time.
    other->lineEdit()->setFocus(Qt::TabFocusReason);
    EXPECT_FALSE(field->isFocused());
    QImage plain = field->grab().toImage();
    EXPECT_EQ(plain.pixelColor(100, 3), PlissaChrome::inkTertiary().light().color());
    // The band stays reserved but is fully transparent, so gaining or losing focus does not move
    // the field.
    EXPECT_EQ(plain.pixelColor(100, 1).alpha(), 0);
}

}
