/*
 * Checks how a press point, a pointer position, the held modifiers and a tool become an
 * annotation, or none. A table of cases runs through one parameterised test, with expected kinds
 * built by small helpers and compared by sameGeometry within a tolerance. A sweep of drags around
 * the circle then checks the Shift and Alt rules without fixed answers. Further tests cover the
 * overload that takes an editor model, for where it reads size, emoji and canvas, and the kind
 * that each tool tag reports.
 */
#include "KivoVeskApp/Canvas/VeskCreationTool.h"

#include "EditorModelFixture.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <numbers>
#include <ostream>
#include <string>

namespace kivo::test {
namespace {

constexpr auto none = Qt::NoModifier;
constexpr auto shift = Qt::ShiftModifier;
constexpr auto option = Qt::AltModifier;
const Qt::KeyboardModifiers shiftOption = Qt::ShiftModifier | Qt::AltModifier;

// Supplies what the geometry needs besides the drag, so a table row spells out only what it
// varies. context(40) changes the font size alone and keeps the outline, the emoji and the 800 by
// 600 canvas; to change the canvas a row must pass all four.
VeskCreationContext context(double fontSize = 18, bool textOutline = true, QString emoji = QStringLiteral("🎉"),
    VeskRect canvasBounds = { 0, 0, 800, 600 })
{
    return { VeskStyle(VeskColor::defaultAnnotationColor, 3, fontSize, textOutline, 12), std::move(emoji),
        canvasBounds };
}

// Builds the expected kind for a box tool. Blur gives a redaction, not a shape; a tool without a
// case of its own comes out as a plain rectangle, so a new box tool needs its case here before
// rows can use it.
AnnotationKind box(VeskToolKind tool, VeskRect rect)
{
    switch (tool) {
    case VeskToolKind::filledRect:
        return AnnotationKind::shape(ShapeVariant::filledRect, rect);
    case VeskToolKind::ellipse:
        return AnnotationKind::shape(ShapeVariant::ellipse, rect);
    case VeskToolKind::blur:
        return AnnotationKind::redact(rect);
    default:
        return AnnotationKind::shape(ShapeVariant::rect, rect);
    }
}

AnnotationKind text(VeskRect rect)
{
    return AnnotationKind::text(TextContent { QString(), rect });
}

std::string describe(const std::optional<AnnotationKind>& kind)
{
    return kind ? kind->toJson().dump() : std::string("none");
}

// Rectangles compare field by field here: the box's origin is part of the
// answer, and rectangle equality alone would take (10, 10, -5, -5) for (5, 5, 5, 5).
bool sameGeometry(const std::optional<AnnotationKind>& actual, const std::optional<AnnotationKind>& expected)
{
    // With one side or both empty there is nothing to visit: two empty values match, and an empty
    // one against a kind does not. Returning here also keeps the dereferences below valid.
    if (!actual || !expected)
        return actual.has_value() == expected.has_value();
    // Both sides must hold the same kind before the visit, which reads the expected payload as the
    // type found in the actual one. An arrow and a line with equal ends differ here.
    if (actual->kindCase() != expected->kindCase())
        return false;
    // An absolute tolerance, because snapped ends pass through cos and sin and need not equal the
    // table's numbers bit for bit. Coordinates run to some hundreds, where a double's rounding is
    // far below 1e-9.
    const auto near = [](double a, double b) { return std::abs(a - b) < 1e-9; };
    const auto nearPoint = [&](VeskPoint a, VeskPoint b) { return near(a.x, b.x) && near(a.y, b.y); };
    const auto nearRect = [&](VeskRect a, VeskRect b) {
        return near(a.x(), b.x()) && near(a.y(), b.y()) && near(a.size.width, b.size.width)
            && near(a.size.height, b.size.height);
    };
    // The visitor is built once per payload type, and if constexpr drops the branches that do not
    // fit it. The last branch reads a rect, so a new payload type without that member stops the
    // build here until it gets its own branch.
    return std::visit(
        [&](const auto& a) {
            using T = std::decay_t<decltype(a)>;
            const T& b = *expected->template as<T>();
            if constexpr (std::is_same_v<T, AnnotationKind::Arrow> || std::is_same_v<T, AnnotationKind::Line>)
                return nearPoint(a.from, b.from) && nearPoint(a.to, b.to);
            else if constexpr (std::is_same_v<T, AnnotationKind::Shape>)
                return a.variant == b.variant && nearRect(a.rect, b.rect);
            else if constexpr (std::is_same_v<T, AnnotationKind::Text>)
                return a.content.text == b.content.text && nearRect(a.content.rect, b.content.rect);
            else if constexpr (std::is_same_v<T, AnnotationKind::Emoji>)
                return a.emoji == b.emoji && nearRect(a.rect, b.rect);
            else if constexpr (std::is_same_v<T, AnnotationKind::Counter>)
                return nearPoint(a.center, b.center);
            else if constexpr (std::is_same_v<T, AnnotationKind::Pen>) {
                // Sizes come first, as the loop indexes both lists by the length of the actual
                // one. A one-point click and a two-point drag therefore never match, even when the
                // points nearly coincide.
                if (a.points.size() != b.points.size())
                    return false;
                for (std::size_t i = 0; i < a.points.size(); ++i) {
                    if (!nearPoint(a.points[i], b.points[i]))
                        return false;
                }
                return true;
            } else
                return nearRect(a.rect, b.rect);
        },
        actual->payload());
}

// One row of the table: a drag from origin to point with a tool and modifiers, and the kind it
// should give, where nullopt means no annotation. The name becomes part of the test's name, so it
// must be unique and hold only letters, digits and underscores, as GoogleTest demands.
struct ToolCreationCase {
    const char* name;
    VeskToolKind tool;
    Qt::KeyboardModifiers modifiers;
    VeskPoint origin;
    VeskPoint point;
    std::optional<AnnotationKind> expected;
    // The qualifier is needed because the member's own name hides the function. Rows that end
    // after the expected kind get these defaults.
    VeskCreationContext context = test::context();
};

// GoogleTest finds this overload by argument lookup and prints the row's name; without it a
// failing case would show the raw bytes of the struct.
void PrintTo(const ToolCreationCase& row, std::ostream* out)
{
    *out << row.name;
}

// Lengths of the drags that Shift turns. (10, 3) lies near 17 degrees and snaps to 0, so its end
// moves to about (10.44, 0) rather than (10, 0); (10, 9) lies near 42 and snaps to 45.
const double len10by3 = std::hypot(10.0, 3.0);
const double len10by9 = std::hypot(10.0, 9.0);

// Some rows traced: Shift from (10, 10) to (4, 30) spans 6 and 20, so the square is 20 wide and
// grows leftward to x = -10; adding Alt makes 20 the half side, giving 40. Alt on a line from (5,
// 5) to (8, 9) puts the start at (2, 1). Text clicked at (790, 590) moves back to 800 - 8 - 160 =
// 632 and 600 - 8 - 27 = 565. A canvas 100 wide leaves 100 - 16 = 84 for it.
const ToolCreationCase creationCases[] = {
    // Boxes: the span of start and end in either direction; Shift squares on the
    // longer side in the drag's quadrant; Alt grows from the centre.
    { "rectDragsUpLeft", VeskToolKind::rect, none, { 20, 20 }, { 5, 8 }, box(VeskToolKind::rect, { 5, 8, 15, 12 }) },
    { "rectShiftSquaresOnTheLongerSide", VeskToolKind::rect, shift, { 10, 10 }, { 4, 30 },
        box(VeskToolKind::rect, { -10, 10, 20, 20 }) },
    { "rectShiftOptionSquaresAroundTheStart", VeskToolKind::rect, shiftOption, { 10, 10 }, { 4, 30 },
        box(VeskToolKind::rect, { -10, -10, 40, 40 }) },
    { "rectShiftEqualSidesUnchanged", VeskToolKind::rect, shift, { 0, 0 }, { -5, 5 },
        box(VeskToolKind::rect, { -5, 0, 5, 5 }) },
    { "rectShiftClickIsEmpty", VeskToolKind::rect, shift, { 3, 3 }, { 3, 3 }, box(VeskToolKind::rect, { 3, 3, 0, 0 }) },
    { "rectShiftUpwardSquaresRightward", VeskToolKind::rect, shift, { 0, 0 }, { 0, -10 },
        box(VeskToolKind::rect, { 0, -10, 10, 10 }) },
    { "rectShiftTinyDragStaysTiny", VeskToolKind::rect, shift, { 0, 0 }, { 0.0005, 0.0002 },
        box(VeskToolKind::rect, { 0, 0, 0.0002, 0.0002 }) },
    { "filledRectOptionGrowsFromCentre", VeskToolKind::filledRect, option, { 20, 20 }, { 25, 17 },
        box(VeskToolKind::filledRect, { 15, 17, 10, 6 }) },
    { "ellipseShiftHorizontalSquaresDownward", VeskToolKind::ellipse, shift, { 0, 0 }, { 10, 0 },
        box(VeskToolKind::ellipse, { 0, 0, 10, 10 }) },
    { "ellipseShiftLeftwardKeepsQuadrant", VeskToolKind::ellipse, shift, { 0, 0 }, { -12, 4 },
        box(VeskToolKind::ellipse, { -12, 0, 12, 12 }) },
    { "blurUpLeft", VeskToolKind::blur, none, { 10, 10 }, { 0, 0 }, box(VeskToolKind::blur, { 0, 0, 10, 10 }) },
    { "blurShiftUpRight", VeskToolKind::blur, shift, { 0, 0 }, { 10, -4 }, box(VeskToolKind::blur, { 0, -10, 10, 10 }) },
    { "rectControlAndMetaIgnored", VeskToolKind::rect, Qt::ControlModifier | Qt::MetaModifier, { 20, 20 }, { 5, 8 },
        box(VeskToolKind::rect, { 5, 8, 15, 12 }) },

    // Segments: Shift snaps the end to 45 degrees at the same length; Alt
    // mirrors the start through the press point.
    { "arrowPlain", VeskToolKind::arrow, none, { 1, 2 }, { 10, 3 }, AnnotationKind::arrow({ 1, 2 }, { 10, 3 }) },
    { "arrowShiftSnapsToZero", VeskToolKind::arrow, shift, { 0, 0 }, { 10, 3 },
        AnnotationKind::arrow({ 0, 0 }, { len10by3, 0 }) },
    { "arrowShiftOptionMirrorsSnapped", VeskToolKind::arrow, shiftOption, { 0, 0 }, { 10, 3 },
        AnnotationKind::arrow({ -len10by3, 0 }, { len10by3, 0 }) },
    { "lineOptionMirrors", VeskToolKind::line, option, { 5, 5 }, { 8, 9 }, AnnotationKind::line({ 2, 1 }, { 8, 9 }) },
    { "lineShiftSnapsToDiagonal", VeskToolKind::line, shift, { 0, 0 }, { 10, 9 },
        AnnotationKind::line({ 0, 0 }, { len10by9 * std::cos(std::numbers::pi / 4), len10by9 * std::sin(std::numbers::pi / 4) }) },
    { "lineShiftSnapsUpward", VeskToolKind::line, shift, { 4, 4 }, { 5, -6 },
        AnnotationKind::line({ 4, 4 }, { 4, 4 - std::hypot(1.0, 10.0) }) },
    { "lineShiftSnapsLeftward", VeskToolKind::line, shift, { 0, 0 }, { -10, 1 },
        AnnotationKind::line({ 0, 0 }, { -std::hypot(10.0, 1.0), 0 }) },

    // Objects placed at the raw pointer, whatever the modifiers.
    { "counterIgnoresModifiers", VeskToolKind::number, shiftOption, { 0, 0 }, { 7, 9 }, AnnotationKind::counter({ 7, 9 }) },
    { "penClickIsOnePoint", VeskToolKind::draw, none, { 4, 5 }, { 4, 5 }, AnnotationKind::pen({ { 4, 5 } }) },
    { "penTinyDragIsTwoPoints", VeskToolKind::draw, none, { 1, 1 }, { 1.0001, 1 },
        AnnotationKind::pen({ { 1, 1 }, { 1.0001, 1 } }) },
    { "penIgnoresModifiers", VeskToolKind::draw, shiftOption, { 0, 0 }, { 3, 40 },
        AnnotationKind::pen({ { 0, 0 }, { 3, 40 } }) },
    { "emojiCentredOnPointer", VeskToolKind::emoji, shiftOption, { 0, 0 }, { 50, 60 },
        AnnotationKind::emoji(QStringLiteral("🎉"), { 41, 51, 18, 18 }) },
    { "emojiAtLeastOnePoint", VeskToolKind::emoji, none, { 0, 0 }, { 50, 60 },
        AnnotationKind::emoji(QStringLiteral("🎉"), { 49.5, 59.5, 1, 1 }), context(0.5) },
    { "emojiEmptyChoiceKept", VeskToolKind::emoji, none, { 0, 0 }, { 10, 10 },
        AnnotationKind::emoji(QString(), { 1, 1, 18, 18 }), context(18, true, QString()) },

    // Text: a click leaves room for words, a drag keeps its size above a floor;
    // the box stays inside the canvas less the outline and shadow margin (8
    // points at 18 with an outline, 6 without).
    { "textClickDefaultSize", VeskToolKind::text, none, { 100, 100 }, { 100, 100 }, text({ 100, 100, 160, 27 }) },
    { "textClickLargeFont", VeskToolKind::text, none, { 100, 100 }, { 100, 100 }, text({ 100, 100, 240, 60 }),
        context(40) },
    { "textSmallDragGetsFloor", VeskToolKind::text, none, { 100, 100 }, { 110, 105 }, text({ 100, 100, 24, 27 }) },
    { "textDragKeepsDrawnSize", VeskToolKind::text, none, { 100, 100 }, { 300, 180 }, text({ 100, 100, 200, 80 }) },
    { "textOptionGrowsFromBoxCorner", VeskToolKind::text, option, { 100, 100 }, { 110, 105 }, text({ 90, 95, 24, 27 }) },
    { "textShiftSquares", VeskToolKind::text, shift, { 100, 100 }, { 150, 110 }, text({ 100, 100, 50, 50 }) },
    { "textClickPastEdgeComesBack", VeskToolKind::text, none, { 790, 590 }, { 790, 590 }, text({ 632, 565, 160, 27 }) },
    { "textWithoutOutlineNeedsLessMargin", VeskToolKind::text, none, { 790, 590 }, { 790, 590 },
        text({ 634, 567, 160, 27 }), context(18, false) },
    { "textNarrowedToNarrowCanvas", VeskToolKind::text, none, { 0, 0 }, { 0, 0 }, text({ 8, 8, 84, 27 }),
        context(18, true, {}, { 0, 0, 100, 600 }) },
    { "textUnfittedOnEmptyCanvas", VeskToolKind::text, none, { -5, -5 }, { -5, -5 }, text({ -5, -5, 160, 27 }),
        context(18, true, {}, { 0, 0, 0, 0 }) },

    // Tools that make no annotation.
    { "cropNone", VeskToolKind::crop, shiftOption, { 0, 0 }, { 30, 40 }, std::nullopt },
    { "addImageNone", VeskToolKind::addImage, none, { 0, 0 }, { 30, 40 }, std::nullopt },
    { "selectNone", VeskToolKind::select, shift, { 0, 0 }, { 0, 0 }, std::nullopt },
    { "colorPickerNone", VeskToolKind::colorPicker, option, { 0, 0 }, { 30, 40 }, std::nullopt },
};

class CreationGeometryTest : public ::testing::TestWithParam<ToolCreationCase> { };

TEST_P(CreationGeometryTest, MakesTheExpectedKind)
{
    const ToolCreationCase& row = GetParam();
    const auto kind = VeskCreationTool::makeAnnotationKind(row.modifiers, row.context, row.tool, row.origin, row.point);
    EXPECT_TRUE(sameGeometry(kind, row.expected)) << "got " << describe(kind) << "\nwant " << describe(row.expected);
}

INSTANTIATE_TEST_SUITE_P(Tools, CreationGeometryTest, ::testing::ValuesIn(creationCases),
    [](const auto& info) { return std::string(info.param.name); });

// Whatever the drag, a Shift box is square and a Shift segment keeps its
// length and lies on a multiple of 45 degrees; the result depends only on the
// two points, so the same call twice gives the same kind.
TEST(CreationGeometryInvariants, ShiftSquaresBoxesAndSnapsSegments)
{
    const VeskPoint origin { 37, -12 };
    for (int step = 0; step < 72; ++step) {
        // Seventy-two steps of 5 degrees go once round. The extra 0.01 radians, about 0.6 degrees,
        // keeps the drags off the axes and diagonals, where the snap would have nothing to turn.
        const double angle = step * 5.0 * std::numbers::pi / 180 + 0.01;
        const double length = 3 + step;
        const VeskPoint point { origin.x + length * std::cos(angle), origin.y + length * std::sin(angle) };
        // shift alone is a plain enumerator; it is converted so both list elements have one type,
        // which the loop over a braced list needs to deduce.
        for (const auto modifiers : { Qt::KeyboardModifiers(shift), shiftOption }) {
            const auto shape = VeskCreationTool::makeAnnotationKind(modifiers, context(), VeskToolKind::rect, origin, point);
            ASSERT_TRUE(shape);
            const VeskRect rect = shape->as<AnnotationKind::Shape>()->rect;
            EXPECT_NEAR(rect.size.width, rect.size.height, 1e-9) << step;
            EXPECT_GE(rect.size.width, std::max(std::abs(point.x - origin.x), std::abs(point.y - origin.y)) - 1e-9);
            if (modifiers.testFlag(Qt::AltModifier)) {
                EXPECT_NEAR(rect.midX(), origin.x, 1e-9);
                EXPECT_NEAR(rect.midY(), origin.y, 1e-9);
            } else {
                // The square has the press point as a corner and holds the pointer's side.
                EXPECT_TRUE(std::abs(rect.minX() - origin.x) < 1e-9 || std::abs(rect.maxX() - origin.x) < 1e-9);
                EXPECT_TRUE(std::abs(rect.minY() - origin.y) < 1e-9 || std::abs(rect.maxY() - origin.y) < 1e-9);
            }

            const auto line = VeskCreationTool::makeAnnotationKind(modifiers, context(), VeskToolKind::line, origin, point);
            ASSERT_TRUE(line);
            const auto* segment = line->as<AnnotationKind::Line>();
            // Measured from the press point and not from segment->from, since Alt moves the start
            // to the mirrored side and doubles the whole length.
            const double dx = segment->to.x - origin.x, dy = segment->to.y - origin.y;
            EXPECT_NEAR(std::hypot(dx, dy), length, 1e-9);
            // The direction in units of 45 degrees, which is whole after a snap. At step 5 the
            // drag points to 25.6 degrees, or 0.57 units, and the snapped line must give 1.
            const double eighths = std::atan2(dy, dx) / (std::numbers::pi / 4);
            EXPECT_NEAR(eighths, std::round(eighths), 1e-9) << step;
            if (modifiers.testFlag(Qt::AltModifier)) {
                EXPECT_NEAR((segment->from.x + segment->to.x) / 2, origin.x, 1e-9);
                EXPECT_NEAR((segment->from.y + segment->to.y) / 2, origin.y, 1e-9);
            }
            EXPECT_TRUE(sameGeometry(line,
                VeskCreationTool::makeAnnotationKind(modifiers, context(), VeskToolKind::line, origin, point)));
        }
    }
}

// The model form reads the style of the tool in hand, the chosen emoji and
// the document's canvas, not the style of the tool the gesture was made with.
class CreationFromModelTest : public EditorModelTest { };

TEST_F(CreationFromModelTest, ReadsTheActiveToolsStyleAndTheChosenEmoji)
{
    model->setActiveTool(VeskToolKind::text);
    model->applyStyleChange(VeskStyleChange::fontSize(40), true);
    // These two asserts show that the sizes really differ; with equal sizes the checks below could
    // not tell which tool's style was read.
    ASSERT_EQ(model->style(VeskToolKind::text).fontSize, 40);
    ASSERT_EQ(model->style(VeskToolKind::emoji).fontSize, 18);
    model->setSelectedEmoji(QStringLiteral("🐙"));

    // The router passes the tool recorded at the press; the size comes from the tool in hand.
    const auto emoji = VeskCreationTool::makeAnnotationKind(none, *model, VeskToolKind::emoji, { 0, 0 }, { 100, 100 });
    // Size 40 centred on 100 starts at 80, so the text tool's style was used although the emoji
    // kind was asked for.
    EXPECT_TRUE(sameGeometry(emoji, AnnotationKind::emoji(QStringLiteral("🐙"), { 80, 80, 40, 40 })))
        << describe(emoji);

    model->setActiveTool(VeskToolKind::emoji);
    const auto small = VeskCreationTool::makeAnnotationKind(none, *model, VeskToolKind::emoji, { 0, 0 }, { 100, 100 });
    EXPECT_TRUE(sameGeometry(small, AnnotationKind::emoji(QStringLiteral("🐙"), { 91, 91, 18, 18 }))) << describe(small);
}

TEST_F(CreationFromModelTest, FitsTextIntoTheDocumentsCanvasAndChangesNothing)
{
    model->setActiveTool(VeskToolKind::text);
    const VeskDocument before = model->document();
    // Cleared after the tool switch, and the signals below are connected after it too, so only the
    // call under test can raise the counts.
    onChangeCount = 0;
    int changes = 0;
    QObject::connect(model.get(), &VeskEditorModel::activeToolChanged, [&] { ++changes; });
    QObject::connect(model.get(), &VeskEditorModel::stylesChanged, [&] { ++changes; });

    const auto kind = VeskCreationTool::makeAnnotationKind(none, *model, VeskToolKind::text, { 790, 590 }, { 790, 590 });
    EXPECT_TRUE(sameGeometry(kind, text({ 632, 565, 160, 27 }))) << describe(kind);
    EXPECT_EQ(model->document(), before);
    EXPECT_EQ(changes, 0);
    EXPECT_EQ(onChangeCount, 0);
}

TEST(CreationToolTags, EachTagStandsForItsToolKind)
{
    EXPECT_EQ(ArrowTool().kind(), VeskToolKind::arrow);
    EXPECT_EQ(CounterTool().kind(), VeskToolKind::number);
    EXPECT_EQ(CropTool().kind(), VeskToolKind::crop);
    EXPECT_EQ(EmojiTool().kind(), VeskToolKind::emoji);
    EXPECT_EQ(LineTool().kind(), VeskToolKind::line);
    EXPECT_EQ(PenTool().kind(), VeskToolKind::draw);
    EXPECT_EQ(RedactTool().kind(), VeskToolKind::blur);
    EXPECT_EQ(SelectTool().kind(), VeskToolKind::select);
    EXPECT_EQ(ShapeTool().kind(), VeskToolKind::rect);
    EXPECT_EQ(ShapeTool(VeskToolKind::filledRect).kind(), VeskToolKind::filledRect);
    EXPECT_EQ(ShapeTool(VeskToolKind::ellipse).kind(), VeskToolKind::ellipse);
    // A kind that is not a shape is not kept: the tag falls back to rect.
    EXPECT_EQ(ShapeTool(VeskToolKind::arrow).kind(), VeskToolKind::rect);
    EXPECT_FALSE(EmojiTool().emoji.has_value());
    EXPECT_EQ(ArrowTool().router(), nullptr);
}

}
}
