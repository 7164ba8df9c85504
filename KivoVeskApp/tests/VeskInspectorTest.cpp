/*
 * Checks the editor's inspector, which sums up the style of the tool in hand or of the selection,
 * and the style changes made through it. Each summary field is a Mixed: one shared value, mixed
 * when the selected annotations disagree, or unavailable when the field does not apply. A change
 * goes through applyStyleChange to the selected annotations, to the styles of the tools and to the
 * stored preferences. Its second argument tells a preview (false) from the final value (true), and
 * that decides where an undo step ends.
 */
#include "EditorModelFixture.h"

#include <nlohmann/json.hpp>

using namespace kivo;
using namespace kivo::test;

namespace {

const VeskColor inspectorBlue { 0, 0, 1, 1 };
const VeskColor inspectorGreen { 0, 1, 0, 1 };

// The last two style arguments are fixed, so annotations made here differ only in width, font size
// and colour.
VeskStyle styleWith(double lineWidth, double fontSize = 18, VeskColor color = inspectorBlue)
{
    return VeskStyle(color, lineWidth, fontSize, true, 12);
}

// T is deduced from the argument, so a double field needs value(7.0); value(7) would make a
// Mixed<int>.
template <typename T>
Mixed<T> value(T v)
{
    return Mixed<T>::value(v);
}

}

TEST_F(EditorModelTest, InspectorOfTheToolInHand)
{
    struct Case {
        VeskToolKind tool;
        std::string title;
        // This flag and the five after it say whether the inspector should offer the setting for
        // the tool.
        bool colour;
        bool width;
        bool size;
        bool strength;
        bool outline;
        bool arrow;
    };
    for (Case c : {
             Case { VeskToolKind::arrow, "Arrow", true, true, false, false, false, true },
             Case { VeskToolKind::select, "Select", true, false, false, false, false, false },
             Case { VeskToolKind::crop, "Crop", true, false, false, false, false, false },
             Case { VeskToolKind::colorPicker, "Pick color", true, false, false, false, false, false },
             Case { VeskToolKind::blur, "Blur / Censor", false, false, false, true, false, false },
             Case { VeskToolKind::emoji, "Emoji", false, false, true, false, false, false },
             Case { VeskToolKind::text, "Text", true, false, true, false, true, false },
         }) {
        model->setActiveTool(c.tool);
        VeskInspector inspector = model->inspector();
        SCOPED_TRACE(c.title);
        EXPECT_EQ(inspector.title, c.title);
        // Compares two truths: a tool without a colour passes as long as the field is not the
        // current colour. The next four checks ask only whether a value is present, not which one.
        EXPECT_EQ(inspector.color == value(model->currentColor()), c.colour);
        EXPECT_EQ(inspector.lineWidth.mixedCase() == Mixed<double>::Case::value, c.width);
        EXPECT_EQ(inspector.fontSize.mixedCase() == Mixed<double>::Case::value, c.size);
        EXPECT_EQ(inspector.strength.mixedCase() == Mixed<double>::Case::value, c.strength);
        EXPECT_EQ(inspector.textOutline.mixedCase() == Mixed<bool>::Case::value, c.outline);
        EXPECT_EQ(inspector.hasArrow, c.arrow);
        // An open crop session must not carry over into the next tool's row.
        if (model->cropSession())
            model->cancelCrop();
    }
    model->setActiveTool(VeskToolKind::arrow);
    // No style has been changed in this test, so this is the width the arrow tool starts with.
    EXPECT_EQ(model->inspector().lineWidth, value(5.0));
}

TEST_F(EditorModelTest, InspectorSummariesOverMixedSelections)
{
    QUuid r3 = add(withKind(AnnotationKind::shape(ShapeVariant::rect, { 0, 0, 10, 10 }), styleWith(3)));
    QUuid r5 = add(withKind(AnnotationKind::shape(ShapeVariant::rect, { 20, 0, 10, 10 }), styleWith(5)));
    QUuid arrow = add(withKind(AnnotationKind::arrow({ 0, 0 }, { 50, 50 }), styleWith(7, 18, inspectorGreen)));
    QUuid text = add(withKind(AnnotationKind::text({ "hi", { 0, 100, 100, 40 } }), styleWith(3, 24)));
    QUuid emoji = add(withKind(AnnotationKind::emoji("🙂", { 0, 200, 30, 30 }), styleWith(3, 99, inspectorGreen)));

    // The widths 3 and 5 disagree and give mixed, while both rectangles are blue, so the colour
    // stays a single value.
    model->setSelection({ r3, r5 });
    VeskInspector two = model->inspector();
    EXPECT_EQ(two.title, "Selection");
    EXPECT_EQ(two.lineWidth, Mixed<double>::mixed());
    EXPECT_EQ(two.color, value(inspectorBlue));

    // A single annotation is titled by its kind; several together are just "Selection".
    model->setSelection({ r5 });
    EXPECT_EQ(model->inspector().title, "Rectangle");

    // Each kind counts only for the settings it uses. The text's width of 3 is left out, so the
    // width is the arrow's 7 and not mixed; the arrow's font size of 18 is left out too, which
    // leaves 24. Colour applies to both, and green against blue gives mixed.
    model->setSelection({ arrow, text });
    VeskInspector pair = model->inspector();
    EXPECT_EQ(pair.lineWidth, value(7.0));
    EXPECT_EQ(pair.fontSize, value(24.0));
    EXPECT_EQ(pair.textOutline, value(true));
    EXPECT_EQ(pair.strength, Mixed<double>::unavailable());
    EXPECT_EQ(pair.color, Mixed<VeskColor>::mixed());
    EXPECT_TRUE(pair.hasArrow);

    // The emoji is green and carries a font size of 99, yet the summary shows the rectangle's blue
    // and 30, the side of the emoji's box.
    model->setSelection({ emoji, r3 });
    VeskInspector withEmoji = model->inspector();
    EXPECT_EQ(withEmoji.color, value(inspectorBlue)) << "emoji colours do not count";
    EXPECT_EQ(withEmoji.fontSize, value(30.0)) << "an emoji's size is its box";

    model->setSelection({ rootID() });
    VeskInspector layerOnly = model->inspector();
    EXPECT_EQ(layerOnly.title, "Selection");
    // Comparing with an inspector that has only a title covers all the other fields at once: a
    // selected layer adds no style of its own.
    EXPECT_EQ(layerOnly, (VeskInspector { "Selection" }));

    model->setSelection({ r3, r5 });
    // The same two rectangles as in the first case, so only the explicit flag accounts for a
    // different colour.
    model->setSelectionIsExplicit(false);
    EXPECT_EQ(model->inspector().color, value(model->currentColor())) << "an automatic selection shows the current colour";
}

TEST_F(EditorModelTest, StyleChangesReachTheSelectionTheToolsAndThePreferences)
{
    QUuid rect = add(withKind(AnnotationKind::shape(ShapeVariant::rect, { 0, 0, 10, 10 }), styleWith(3)));
    QUuid emoji = add(withKind(AnnotationKind::emoji("🙂", { 100, 100, 20, 20 }), styleWith(3, 20)));
    QUuid redaction = add(withKind(AnnotationKind::redact({ 0, 0, 50, 50 }), styleWith(3)));
    // The arrow tool is in hand while a rectangle is selected, so the two tool styles that a
    // change should reach can be told apart.
    model->setActiveTool(VeskToolKind::arrow);

    model->setSelection({ rect });
    model->applyStyleChange(VeskStyleChange::lineWidth(8), true);
    EXPECT_EQ(annotation(rect)->style.lineWidth, 8);
    EXPECT_EQ(model->style(VeskToolKind::arrow).lineWidth, 8);
    EXPECT_EQ(model->style(VeskToolKind::rect).lineWidth, 8);
    // Both styles must also be saved, each under its tool's own key as JSON bytes.
    for (const char* key : { "vesk.style.arrow", "vesk.style.rect" }) {
        auto data = defaults->dataValue(key);
        ASSERT_TRUE(data) << key;
        EXPECT_EQ(VeskStyle::fromJson(nlohmann::json::parse(data->begin(), data->end())).lineWidth, 8) << key;
    }

    model->setSelection({ emoji, rect });
    model->applyStyleChange(VeskStyleChange::color(inspectorGreen), true);
    EXPECT_EQ(annotation(rect)->style.color, inspectorGreen);
    EXPECT_NE(annotation(emoji)->style.color, inspectorGreen) << "emoji keep their colour";
    model->applyStyleChange(VeskStyleChange::fontSize(48), true);
    // Font size resizes an emoji about its centre. The box of 20 at (100, 100) has its centre at
    // (110, 110); with a side of 48 the corner lies 24 before it, at 86.
    EXPECT_EQ(annotation(emoji)->kind.as<AnnotationKind::Emoji>()->rect, VeskRect(86, 86, 48, 48));

    model->setSelection({ redaction });
    // Strength is kept within 6 to 40: a request for 100 is stored as 40, and one for 2 as 6.
    for (auto [requested, stored] : std::vector<std::pair<double, double>> { { 100, 40 }, { 2, 6 } }) {
        model->applyStyleChange(VeskStyleChange::strength(requested), true);
        EXPECT_EQ(annotation(redaction)->style.strength, stored);
        // The blur tool takes the limited value as well, not the one requested.
        EXPECT_EQ(model->style(VeskToolKind::blur).strength, stored);
    }

    // An automatic selection takes widths but not colours.
    model->setSelection({ rect });
    model->setSelectionIsExplicit(false);
    model->applyStyleChange(VeskStyleChange::color(inspectorBlue), true);
    // Still the green from the earlier change. The new blue becomes the current colour without
    // touching the rectangle.
    EXPECT_EQ(annotation(rect)->style.color, inspectorGreen);
    EXPECT_EQ(model->currentColor(), inspectorBlue);
}

TEST_F(EditorModelTest, APreviewRunIsOneUndoStepAndUndoLeavesToolStyles)
{
    QUuid rect = add(withKind(AnnotationKind::shape(ShapeVariant::rect, { 0, 0, 10, 10 }), styleWith(3)));
    model->setSelection({ rect });
    // Counted after the rectangle is added and selected, so that only the steps of the style run
    // are measured.
    const std::size_t past = model->history().past().size();
    for (double w : { 4.0, 5.0, 6.0, 7.0, 8.0 })
        model->applyStyleChange(VeskStyleChange::lineWidth(w), false);
    // The first preview opens a transaction and the later ones join it; the final change below
    // closes it.
    EXPECT_TRUE(model->stylePreviewOwnsTransaction());
    model->applyStyleChange(VeskStyleChange::lineWidth(9), true);
    EXPECT_FALSE(model->stylePreviewOwnsTransaction());
    // Six changes, five previews and the final one, add a single history entry.
    EXPECT_EQ(model->history().past().size(), past + 1);
    model->undo();
    // Undo goes back to the width before the first preview, 3, and not to the last previewed 8.
    EXPECT_EQ(annotation(rect)->style.lineWidth, 3);
    // Tool styles are not part of the undo history, so the next rectangle would still get 9.
    EXPECT_EQ(model->style(VeskToolKind::rect).lineWidth, 9);
}

TEST_F(EditorModelTest, StyleChangesAreIgnoredDuringACrop)
{
    model->beginCrop();
    // Read after the crop begins, so a difference later can come only from the style changes.
    const VeskColor before = model->currentColor();
    model->applyStyleChange(VeskStyleChange::color(inspectorGreen), true);
    model->applyStyleChange(VeskStyleChange::lineWidth(20), true);
    EXPECT_EQ(model->currentColor(), before);
    // Nothing may be stored for later either: a width kept for a tool would leave an entry here.
    EXPECT_TRUE(model->styles().empty());
    // The ignored changes must not leave an edit open, even though both were sent as final values.
    EXPECT_FALSE(model->editing());
}
