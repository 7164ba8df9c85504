/*
 * Checks the preset buttons of the style bar and of its "More style options" popover against the
 * editor model. A test selects annotations, opens the popover, then reads which preset is selected
 * or clicks one and reads the annotations' styles back. Preset groups are looked up by dimension,
 * line width or font size. The popover's groups appear when the selection has both dimensions;
 * with one, the bar's own group is enough.
 */
#include "KivoVeskApp/Editor/VeskBarButton.h"
#include "KivoVeskApp/Editor/VeskStyleBar.h"
#include "KivoVeskApp/Editor/VeskStylePresets.h"
#include "KivoVeskApp/tests/EditorModelFixture.h"

#include <QtWidgets/QFrame>

namespace kivo::test {
namespace {

using Dim = VeskStyleDimension;

// The style bar over the fixture's model, with "More style options" open.
class StyleBarPresetsTest : public EditorModelTest {
protected:
    void SetUp() override
    {
        // The base comes first because the bar is built on its model.
        EditorModelTest::SetUp();
        bar = std::make_unique<VeskStyleBar>(*model, clock);
        bar->resize(600, 48);
        bar->show();
    }
    void TearDown() override
    {
        // The bar refers to the model, so it has to go before the base takes the fixture down.
        bar.reset();
        EditorModelTest::TearDown();
    }

    QUuid addArrow(double width = 5)
    {
        return add(withKind(AnnotationKind::arrow({ 10, 10 }, { 200, 120 }),
            VeskStyle(VeskColor::defaultAnnotationColor, width, 18, true, 12)));
    }
    QUuid addText(double size = 24)
    {
        return add(withKind(AnnotationKind::text({ "Note", { 300, 300, 160, 40 } }),
            VeskStyle(VeskColor::defaultAnnotationColor, 3, size, true, 12)));
    }
    // Which preset of the group shows selected; none when none does.
    static std::optional<std::size_t> selectedPreset(const VeskStylePresets& group)
    {
        for (std::size_t i = 0; i < group.buttons().size(); ++i) {
            if (group.buttons()[i]->selectedState())
                return i;
        }
        return std::nullopt;
    }
    // Asks whether the widget would show if the popover did, so a closed popover does not count as
    // hiding it. Whether the popover itself is up is checked separately.
    bool shown(QWidget* widget) const { return widget->isVisibleTo(bar->morePopover()); }

    std::unique_ptr<VeskStyleBar> bar;
};

TEST_F(StyleBarPresetsTest, EachRowOfMoreOptionsHasItsPresetsOnlyWhenThereAreTwoRows)
{
    // Buttons run S, M, L, XL from index 0, so a width of 8 selects index 2 and a size of 14 index
    // 0.
    const QUuid arrow = addArrow(8);
    const QUuid text = addText(14);
    model->setSelection({ arrow, text });
    EXPECT_FALSE(bar->moreButton()->openState());
    bar->showMoreOptions();
    EXPECT_TRUE(bar->moreButton()->openState()) << "More shows open while its popover is up";
    VeskStylePresets* widths = bar->morePresets(Dim::lineWidth);
    VeskStylePresets* sizes = bar->morePresets(Dim::fontSize);
    EXPECT_TRUE(shown(widths));
    EXPECT_TRUE(shown(sizes));
    EXPECT_EQ(widths->dimension(), Dim::lineWidth);
    EXPECT_EQ(sizes->dimension(), Dim::fontSize);
    EXPECT_EQ(selectedPreset(*widths), std::optional<std::size_t>(2)) << "8 pt is L";
    EXPECT_EQ(selectedPreset(*sizes), std::optional<std::size_t>(0)) << "14 pt is S";
    EXPECT_EQ(widths->accessibleName(), "Stroke width");
    EXPECT_EQ(sizes->buttons()[3]->accessibleName(), "Size: XL, 32 pt");
    EXPECT_EQ(sizes->buttons()[3]->toolTip(), "Size: 32 pt");
    // The rows stack: title row, its presets, then the next row and its presets.
    EXPECT_LT(widths->geometry().top(), sizes->geometry().top());

    // One arrow alone: the row stays, its presets go (the bar shows them).
    model->setSelection({ arrow });
    // The same popover stays open throughout, so its groups must follow the selection without
    // being reopened.
    EXPECT_FALSE(shown(widths));
    EXPECT_FALSE(shown(sizes));
    EXPECT_TRUE(bar->morePopover()->isVisible()) << "the open popover follows the selection";
    EXPECT_TRUE(shown(bar->presets()));

    // Both again while it is open: the presets come back with it.
    model->setSelection({ arrow, text });
    EXPECT_TRUE(shown(widths));
    EXPECT_TRUE(shown(sizes));
    bar->morePopover()->hide();
    EXPECT_FALSE(bar->moreButton()->openState());
}

TEST_F(StyleBarPresetsTest, APresetInTheSecondRowSetsThatDimensionAsOneUndoStep)
{
    const QUuid arrow = addArrow(5);
    const QUuid text = addText(18);
    model->setSelection({ arrow, text });
    bar->showMoreOptions();
    // Taken after both annotations were added, so the differences below count the preset clicks
    // alone.
    const std::size_t before = model->history().past().size();

    // Index 2 is 24 pt, up from 18. The arrow is selected too, so the check on its width shows
    // that a preset changes one dimension only.
    bar->morePresets(Dim::fontSize)->buttons()[2]->click();
    EXPECT_EQ(annotation(text)->style.fontSize, 24);
    EXPECT_EQ(annotation(arrow)->style.lineWidth, 5) << "the size preset leaves the stroke alone";
    EXPECT_EQ(model->history().past().size(), before + 1);
    EXPECT_EQ(selectedPreset(*bar->morePresets(Dim::fontSize)), std::optional<std::size_t>(2));

    bar->morePresets(Dim::lineWidth)->buttons()[3]->click();
    EXPECT_EQ(annotation(arrow)->style.lineWidth, 12);
    EXPECT_EQ(model->history().past().size(), before + 2);
    // The bar's own group shows the first dimension and follows too.
    EXPECT_EQ(bar->presets()->dimension(), Dim::lineWidth);
    // The click was in the popover, yet the bar's group must show it as well: 12 is index 3 in
    // both.
    EXPECT_EQ(selectedPreset(*bar->presets()), std::optional<std::size_t>(3));

    // Differing sizes: no preset of that row is selected.
    const QUuid second = addText(30);
    // The sizes are now 24 and 30. Though 24 is a preset, the mixed value selects none, and a
    // click then gives both texts the same size.
    model->setSelection({ arrow, text, second });
    EXPECT_EQ(selectedPreset(*bar->morePresets(Dim::fontSize)), std::nullopt);
    bar->morePresets(Dim::fontSize)->buttons()[0]->click();
    EXPECT_EQ(annotation(text)->style.fontSize, 14);
    EXPECT_EQ(annotation(second)->style.fontSize, 14);
}

}
}
