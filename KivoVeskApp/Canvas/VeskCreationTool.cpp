/*
 * Turns a pointer gesture into the geometry of a new annotation. The model overload gathers a
 * context and passes it to the explicit one, which derives two readings of the gesture before
 * choosing by tool: a box for shapes, text and redactions, and a pair of end points for lines and
 * arrows. Counters, pen strokes and emoji use the raw points and ignore the modifiers. The tool
 * objects themselves hold only a kind and a router, and the geometry uses neither.
 */
#include "KivoVeskApp/Canvas/VeskCreationTool.h"

#include "KivoVesk/VeskGeometry.h"
#include "KivoVesk/VeskTextEffects.h"
#include "KivoVeskApp/EditorModel/VeskEditorModel.h"

#include <algorithm>
#include <cmath>

namespace kivo {

namespace {

// Below this a delta counts as zero when deciding which side of a Shift-drag
// leads, so a purely horizontal drag still squares up.
constexpr double squareEpsilon = 0.001;

struct Delta {
    double dx;
    double dy;
};

// Shift makes the box square on its longer side, staying in the quadrant of the
// drag; a zero component counts as positive.
Delta squared(Delta delta)
{
    // The floor keeps the division defined: (50, 0) gives a ratio of 50000, so the height follows
    // the width and the result is (50, 50). For (30, -50) the ratio is 0.6 and the width grows,
    // giving (50, -50).
    const double m = std::abs(delta.dy) < squareEpsilon ? squareEpsilon : std::abs(delta.dy);
    const double ratio = std::abs(delta.dx) / m;
    if (ratio > 1)
        delta.dy = delta.dy < 0 ? -std::abs(delta.dx) : std::abs(delta.dx);
    else
        delta.dx = delta.dx < 0 ? -std::abs(delta.dy) : std::abs(delta.dy);
    return delta;
}

// The size is never negative, whichever way the drag went. From (100, 100) a delta of (-30, 20)
// gives a 30 x 20 box at (70, 100), or from the centre a 60 x 40 box at (70, 80).
VeskRect box(VeskPoint origin, Delta delta, bool fromCentre)
{
    if (fromCentre) {
        return { origin.x - std::abs(delta.dx), origin.y - std::abs(delta.dy), 2 * std::abs(delta.dx),
            2 * std::abs(delta.dy) };
    }
    return { std::min(origin.x, origin.x + delta.dx), std::min(origin.y, origin.y + delta.dy), std::abs(delta.dx),
        std::abs(delta.dy) };
}

// A click leaves room for a few words; a drag keeps the size the user drew,
// but never so small that the caret has nowhere to go.
VeskRect textRect(const VeskRect& drawn, bool isClick, const VeskCreationContext& context)
{
    const double fontSize = context.style.fontSize;
    // Font size 20 gives a click the 160 floor, while size 40 gives it 240. The height is at least
    // one and a half font sizes in both cases.
    const double minimumWidth = isClick ? std::max(6 * fontSize, 160.0) : 24.0;
    const VeskRect sized { drawn.origin.x, drawn.origin.y, std::max(drawn.size.width, minimumWidth),
        std::max(drawn.size.height, 1.5 * fontSize) };
    // Fitting comes last, so the box that meets the canvas bounds already has its minimum size.
    const auto effects = VeskTextEffects::forText(fontSize, context.style.color, context.style.textOutline);
    return effects.fittedTextRect(sized, context.canvasBounds);
}

}

VeskCreationTool::VeskCreationTool(VeskToolKind kind)
    : m_kind(kind)
{
}

VeskCreationTool::~VeskCreationTool() = default;

VeskToolKind VeskCreationTool::kind() const
{
    return m_kind;
}

void VeskCreationTool::setRouter(std::shared_ptr<VeskInteractionRouter> router)
{
    m_router = std::move(router);
}

void VeskCreationTool::activate() { }

void VeskCreationTool::deactivate() { }

void VeskCreationTool::cancel() { }

void VeskCreationTool::reset() { }

VeskCreationContext VeskCreationTool::context(const VeskEditorModel& model)
{
    // The values are positional and must follow the field order of VeskCreationContext.
    return { model.style(model.activeTool()), model.selectedEmoji(), model.document().canvasBounds };
}

std::optional<AnnotationKind> VeskCreationTool::makeAnnotationKind(Qt::KeyboardModifiers modifiers,
    const VeskEditorModel& model, VeskToolKind tool, VeskPoint origin, VeskPoint point)
{
    return makeAnnotationKind(modifiers, context(model), tool, origin, point);
}

std::optional<AnnotationKind> VeskCreationTool::makeAnnotationKind(Qt::KeyboardModifiers modifiers,
    const VeskCreationContext& context, VeskToolKind tool, VeskPoint origin, VeskPoint point)
{
    const bool shift = modifiers.testFlag(Qt::ShiftModifier);
    const bool fromCentre = modifiers.testFlag(Qt::AltModifier);

    Delta delta { point.x - origin.x, point.y - origin.y };
    if (shift)
        delta = squared(delta);
    const VeskRect drawnBox = box(origin, delta, fromCentre);

    // Snapping starts from the raw pointer, not the squared delta, which would turn every
    // Shift-drag into a diagonal.
    const VeskPoint to = shift ? VeskGeometry::snapAngle(origin, point) : point;
    // Mirroring uses the snapped end, so both halves stay on one straight line: start (50, 50) and
    // end (80, 50) put the other end at (20, 50).
    const VeskPoint from = fromCentre ? VeskPoint { 2 * origin.x - to.x, 2 * origin.y - to.y } : origin;

    switch (tool) {
    case VeskToolKind::rect:
        return AnnotationKind::shape(ShapeVariant::rect, drawnBox);
    case VeskToolKind::filledRect:
        return AnnotationKind::shape(ShapeVariant::filledRect, drawnBox);
    case VeskToolKind::ellipse:
        return AnnotationKind::shape(ShapeVariant::ellipse, drawnBox);
    case VeskToolKind::line:
        return AnnotationKind::line(from, to);
    case VeskToolKind::arrow:
        return AnnotationKind::arrow(from, to);
    case VeskToolKind::text: {
        // The comparison is exact, so the slightest movement already counts as a drag and gets the
        // smaller minimum width.
        const bool isClick = point.x == origin.x && point.y == origin.y;
        return AnnotationKind::text(TextContent { QString(), textRect(drawnBox, isClick, context) });
    }
    case VeskToolKind::blur:
        return AnnotationKind::redact(drawnBox);
    case VeskToolKind::number:
        // The counter sits at the current point, not the start, so it follows the pointer during a
        // drag.
        return AnnotationKind::counter(point);
    case VeskToolKind::draw:
        // Without movement the stroke holds one point rather than the same point twice.
        if (point.x == origin.x && point.y == origin.y)
            return AnnotationKind::pen({ origin });
        return AnnotationKind::pen({ origin, point });
    case VeskToolKind::emoji: {
        // The emoji is centred on the pointer: font size 24 at (100, 100) gives a 24 x 24 box at
        // (88, 88). The side never falls below 1.
        const double side = std::max(context.style.fontSize, 1.0);
        return AnnotationKind::emoji(
            context.selectedEmoji, VeskRect { point.x - side / 2, point.y - side / 2, side, side });
    }
    case VeskToolKind::crop:
    case VeskToolKind::addImage:
    case VeskToolKind::select:
    case VeskToolKind::colorPicker:
        return std::nullopt;
    }
    // Reached only by a value outside the listed kinds; leaving out a default case lets compilers
    // warn when a new kind is not handled.
    return std::nullopt;
}

ArrowTool::ArrowTool() : VeskCreationTool(VeskToolKind::arrow) { }

CounterTool::CounterTool() : VeskCreationTool(VeskToolKind::number) { }

CropTool::CropTool() : VeskCreationTool(VeskToolKind::crop) { }

EmojiTool::EmojiTool() : VeskCreationTool(VeskToolKind::emoji) { }

// The emoji member keeps its value when the tool is put away.
void EmojiTool::deactivate() { }

LineTool::LineTool() : VeskCreationTool(VeskToolKind::line) { }

PenTool::PenTool() : VeskCreationTool(VeskToolKind::draw) { }

RedactTool::RedactTool() : VeskCreationTool(VeskToolKind::blur) { }

SelectTool::SelectTool() : VeskCreationTool(VeskToolKind::select) { }

namespace {

VeskToolKind shapeToolKind(VeskToolKind kind)
{
    switch (kind) {
    case VeskToolKind::rect:
    case VeskToolKind::filledRect:
    case VeskToolKind::ellipse:
        return kind;
    default:
        return VeskToolKind::rect;
    }
}

}

// The kind is filtered before the base stores it, and the base has no setter, so a ShapeTool
// reports one of the three shape kinds for its whole life.
ShapeTool::ShapeTool(VeskToolKind kind) : VeskCreationTool(shapeToolKind(kind)) { }

}
