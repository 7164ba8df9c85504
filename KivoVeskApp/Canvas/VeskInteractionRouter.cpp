/*
 * Decides what a press at a document point would hit and turns that answer into hover feedback and
 * a cursor. hitTest works through its candidates in priority order: colour picker, crop session,
 * the selection's handles and bodies, other annotations, then layers or empty canvas. mouseMoved
 * stores the answer as the hover target, which cursorShape combines with the active tool and the
 * running gesture, and cursor translates that for Qt. Reaches are view points divided by a zoom
 * with a lower limit, so they keep their size on screen.
 */
#include "KivoVeskApp/Canvas/VeskInteractionRouter.h"

#include "KivoVesk/VeskGeometry.h"
#include "KivoVeskApp/Canvas/VeskCanvasCursors.h"
#include "KivoVeskApp/Canvas/VeskClickOrder.h"
#include "KivoVeskApp/EditorModel/VeskEditorModel.h"

#include <algorithm>
#include <cmath>

namespace kivo {

namespace routerHitDetail {

    // Reaches in view points; each is divided by the zoom.
    constexpr double handleReach = 8;
    // The gap between an object's outer edge and the frame its handles sit on.
    constexpr double frameMargin = 4;
    constexpr double bodyTolerance = 6;
    // With the text tool, a press on a selected text this close to its border grabs the text
    // instead of editing it.
    constexpr double textEditInset = 5;
    // Keeps the divisions by zoom finite when the zoom is zero or negative.
    constexpr double minimumZoom = 0.0001;

    bool isArrowOrLine(const Annotation& annotation)
    {
        return annotation.kind.is<AnnotationKind::Arrow>() || annotation.kind.is<AnnotationKind::Line>();
    }

    bool isText(const Annotation& annotation) { return annotation.kind.is<AnnotationKind::Text>(); }

    VeskRect grown(const VeskRect& rect, double by) { return rect.insetBy(-by, -by); }

    // The reach here is a circle around each end, unlike the square that nearestHandle uses. The
    // flag in the returned target is true for the start (from) and false for the end (to).
    std::optional<VeskInteractionTarget> endpointNear(const Annotation& annotation, VeskPoint p, double reach)
    {
        VeskPoint from;
        VeskPoint to;
        if (auto* arrow = annotation.kind.as<AnnotationKind::Arrow>()) {
            from = arrow->from;
            to = arrow->to;
        } else if (auto* line = annotation.kind.as<AnnotationKind::Line>()) {
            from = line->from;
            to = line->to;
        } else {
            return std::nullopt;
        }
        const double ds = std::hypot(p.x - from.x, p.y - from.y);
        const double de = std::hypot(p.x - to.x, p.y - to.y);
        const bool startInReach = ds <= reach;
        const bool endInReach = de <= reach;
        // On a short arrow both ends can be in reach. The nearer one wins, and the start wins a
        // tie, so with ds 3 and de 5 the start is taken.
        if (startInReach && (!endInReach || ds <= de))
            return VeskInteractionTarget::endpoint(annotation.id, true);
        if (endInReach)
            return VeskInteractionTarget::endpoint(annotation.id, false);
        return std::nullopt;
    }

    // The exact hit test of an arrow builds and strokes its outline, far too
    // slow for a thousand arrows on every pointer move. The outline never
    // strays from the segment by more than half its head's width, and the head
    // is never longer than 3.5 line widths + 4, so anything farther than that
    // (plus the tolerance) is a miss without building it.
    bool mayHitArrow(const Annotation& annotation, VeskPoint p, double tolerance)
    {
        const auto* arrow = annotation.kind.as<AnnotationKind::Arrow>();
        // True means "maybe": other kinds pass through to the exact test.
        if (!arrow)
            return true;
        // The same floor of 0.5 applies to a NaN width, which would otherwise make the whole bound
        // NaN.
        const double width = std::isnan(annotation.style.lineWidth) ? 0.5 : std::max(annotation.style.lineWidth, 0.5);
        // For a line width of 2 and a tolerance of 6 this is 0.85 * 11 / 2 + 1 + 6 = 11.675. It
        // must never be smaller than what the exact test accepts, or real hits would be lost.
        const double reach = 0.85 * (3.5 * width + 4) / 2 + 1 + std::max(tolerance, 0.0);
        // The negated comparison sends a NaN distance on to the exact test instead of calling it a
        // miss.
        return !(VeskGeometry::distanceToSegment(p, arrow->from, arrow->to) > reach);
    }

    // The same for an ellipse, whose exact test strokes its outline: only the
    // band around the outline can be hit, so a point outside the box or deep
    // inside the ellipse is a miss.
    bool mayHitEllipse(const Annotation& annotation, VeskPoint p, double tolerance)
    {
        const auto* shape = annotation.kind.as<AnnotationKind::Shape>();
        if (!shape || shape->variant != ShapeVariant::ellipse)
            return true;
        const double reach = std::max(tolerance, annotation.style.lineWidth / 2) + 1;
        // A negative or NaN reach gives no usable bound, so the exact test decides.
        if (!(reach >= 0))
            return true;
        const VeskRect r = shape->rect.standardized();
        if (!r.insetBy(-reach, -reach).contains(p))
            return false;
        // A point on the ellipse scaled by s about its centre is at least
        // (1 - s) x the smaller radius from the outline (the ellipse is convex
        // and holds the disc of that radius about its centre).
        const double rx = r.width() / 2;
        const double ry = r.height() / 2;
        // A flat ellipse has no radius to divide by below.
        if (rx <= 0 || ry <= 0)
            return true;
        const double nx = (p.x - r.midX()) / rx;
        const double ny = (p.y - r.midY()) / ry;
        const double s = std::sqrt(nx * nx + ny * ny);
        // With radii 100 and 50 and a reach of 7, the centre has s = 0 and 50 > 7, a miss. At s =
        // 0.9 the bound is 5, so the exact test must decide. Outside the ellipse s exceeds 1 and
        // the left side is negative, so nothing is rejected here.
        return !((1 - s) * std::min(rx, ry) > reach);
    }

    // The order of the operands is the point: the two cheap checks run first, and the costly hit
    // test runs only when neither rules the point out.
    bool geometryHit(const Annotation& annotation, VeskPoint p, double tolerance)
    {
        return mayHitArrow(annotation, p, tolerance) && mayHitEllipse(annotation, p, tolerance)
            && VeskGeometry::hitTest(annotation, p, tolerance);
    }

} // namespace routerHitDetail

VeskInteractionRouter::VeskInteractionRouter(VeskEditorModel& model)
    : m_model(&model)
{
}

double VeskInteractionRouter::effectiveZoom() const { return std::max(m_model->zoom(), routerHitDetail::minimumZoom); }

void VeskInteractionRouter::visualChanged() const
{
    // The callback is optional, and calling an empty std::function throws.
    if (onVisualChange)
        onVisualChange();
}

// --- Type operations
// ----------------------------------------------------------------

VeskInteractionRouter::HandleList VeskInteractionRouter::handles(
    const VeskRect& rect, double zoom, bool includeEdges, bool isText)
{
    return VeskHandleGeometry::handles(rect, zoom, includeEdges, isText);
}

std::optional<VeskInteractionTarget> VeskInteractionRouter::handleTarget(
    const Annotation& annotation, VeskPoint p, double zoom)
{
    const double z = std::max(zoom, routerHitDetail::minimumZoom);
    const double reach = routerHitDetail::handleReach / z;
    if (routerHitDetail::isArrowOrLine(annotation))
        return routerHitDetail::endpointNear(annotation, p, reach);
    // The frame goes around half the line width plus the margin: a width of 2 at zoom 2 grows the
    // bounds by 1 + 2 = 3 document units. A negative line width counts as 0.
    const VeskRect box = routerHitDetail::grown(VeskGeometry::bounds(annotation),
        std::max(annotation.style.lineWidth, 0.0) / 2 + routerHitDetail::frameMargin / z);
    if (auto handle
        = VeskHandleGeometry::nearestHandle(handles(box, z, false, routerHitDetail::isText(annotation)), p, reach))
        return Target::resize(annotation.id, *handle);
    return std::nullopt;
}

bool VeskInteractionRouter::hitsSelectedBody(const Annotation& annotation, VeskPoint p, double tolerance)
{
    if (auto* shape = annotation.kind.as<AnnotationKind::Shape>()) {
        if (shape->variant == ShapeVariant::ellipse) {
            const VeskRect r = shape->rect.standardized();
            if (r.width() > 0 && r.height() > 0) {
                const double nx = (p.x - r.midX()) / (r.width() / 2);
                const double ny = (p.y - r.midY()) / (r.height() / 2);
                // Dividing by the radii turns the ellipse into a unit circle. For one 200 x 100
                // centred on the origin, (60, 30) gives 0.36 + 0.36 = 0.72, which is inside.
                // Points beyond 1 and ellipses without area fall through to the outline test,
                // where the tolerance still applies.
                if (nx * nx + ny * ny <= 1)
                    return true;
            }
            return routerHitDetail::geometryHit(annotation, p, tolerance);
        }
        return routerHitDetail::grown(VeskGeometry::bounds(annotation), tolerance).contains(p);
    }
    // The box of a diagonal line or a pen stroke is mostly empty, so these kinds are tested by
    // their geometry.
    switch (annotation.kind.kindCase()) {
    case AnnotationKind::Case::arrow:
    case AnnotationKind::Case::line:
    case AnnotationKind::Case::pen:
        return routerHitDetail::geometryHit(annotation, p, tolerance);
    default:
        return routerHitDetail::grown(VeskGeometry::bounds(annotation), tolerance).contains(p);
    }
}

VeskRect VeskInteractionRouter::resizedRect(
    ResizeHandle handle, std::optional<double> aspect, bool fromCenter, const VeskRect& rect, VeskPoint point)
{
    return VeskHandleGeometry::resizedRect(handle, aspect, fromCenter, rect, point);
}

// --- Hit testing
// ----------------------------------------------------------------------

bool VeskInteractionRouter::hitsAnnotation(
    const Annotation& annotation, bool freeSelection, Qt::KeyboardModifiers modifiers, VeskPoint p, double zoom) const
{
    // A creation tool reaches only the objects it makes itself, unless Shift asks
    // for any.
    if (!freeSelection && !(modifiers & Qt::ShiftModifier) && toolKind(annotation) != m_model->activeTool())
        return false;
    const double z = std::max(zoom, routerHitDetail::minimumZoom);
    // Handles lie outside the bounds, so a press there could miss the body test yet still has to
    // count as a hit.
    if (handleTarget(annotation, p, z))
        return true;
    return routerHitDetail::geometryHit(annotation, p, routerHitDetail::bodyTolerance / z);
}

// A selected layer answers over its whole frame without any modifier, even the root layer, which
// hitsLayerBody reserves for Command.
bool VeskInteractionRouter::hitsSelectedLayer(const ImageLayer& layer, VeskPoint p) const
{
    return m_model->selection().count(layer.id) && layer.frame.contains(p);
}

bool VeskInteractionRouter::hitsLayerBody(const ImageLayer& layer, VeskPoint p, Qt::KeyboardModifiers modifiers) const
{
    // The capture's own image only answers Command, so a plain press on it draws
    // a marquee.
    if (m_model->rootLayerID() && layer.id == *m_model->rootLayerID())
        return (modifiers & Qt::ControlModifier) && layer.frame.contains(p);
    return layer.frame.contains(p);
}

VeskInteractionTarget VeskInteractionRouter::hitTest(VeskPoint p, Qt::KeyboardModifiers modifiers) const
{
    const VeskEditorModel& model = *m_model;
    const VeskToolKind tool = model.activeTool();
    // Comes before the crop check, so the colour picker ignores a crop session and whatever lies
    // under the pointer.
    if (tool == VeskToolKind::colorPicker)
        return Target::create();

    const double z = effectiveZoom();
    const double reach = routerHitDetail::handleReach / z;
    // While a crop session exists, every path returns here and no object can be hit. Handles are
    // tried before the body because half of each one's reach lies inside the rectangle.
    if (const auto& session = model.cropSession()) {
        const VeskRect& c = session->rect;
        if (auto handle = VeskHandleGeometry::nearestHandle(handles(c, z, true, false), p, reach))
            return Target::cropHandle(*handle);
        return c.contains(p) ? Target::cropBody() : Target::cropCreate();
    }

    const VeskDocument& document = model.document();
    const std::set<QUuid>& selection = model.selection();
    // Command gives a creation tool the reach of the select tool for this one test.
    const bool freeSelection = tool == VeskToolKind::select || (modifiers & Qt::ControlModifier);
    auto selected = [&](const QUuid& id) { return !selection.empty() && selection.count(id) > 0; };

    // The selection goes first, so its handles can be grabbed even where another object covers
    // them.
    if (!selection.empty()) {
        // Walks the list backwards, so the later annotation wins where the handles of two selected
        // ones overlap.
        for (auto it = document.annotations.rbegin(); it != document.annotations.rend(); ++it) {
            if (!selected(it->id))
                continue;
            if (auto target = handleTarget(*it, p, z))
                return *target;
        }
        for (auto it = document.layers.rbegin(); it != document.layers.rend(); ++it) {
            if (!selected(it->id))
                continue;
            const VeskRect box = routerHitDetail::grown(it->frame, routerHitDetail::frameMargin / z);
            if (auto handle = VeskHandleGeometry::nearestHandle(handles(box, z, false, false), p, reach))
                return Target::resize(it->id, *handle);
        }
        // Bodies wait until every selected handle has been tried. Otherwise one selected object's
        // body could swallow a press on another's handle.
        const Annotation* body = firstInClickOrder(document.annotations, [&](const Annotation& a) {
            return selected(a.id) && hitsSelectedBody(a, p, routerHitDetail::bodyTolerance / z);
        });
        if (body) {
            // The inset is divided by the zoom: at zoom 2 the rim that still moves the text is 2.5
            // document units wide.
            if (!freeSelection && tool == VeskToolKind::text && routerHitDetail::isText(*body)
                && VeskGeometry::bounds(*body)
                       .insetBy(routerHitDetail::textEditInset / z, routerHitDetail::textEditInset / z)
                       .contains(p))
                return Target::text(body->id);
            return Target::body(body->id);
        }
        // Selected layers come after selected annotations, so an annotation on top of a selected
        // image can still be grabbed.
        for (auto it = document.layers.rbegin(); it != document.layers.rend(); ++it) {
            if (hitsSelectedLayer(*it, p))
                return Target::body(it->id);
        }
    }

    const Annotation* hit = firstInClickOrder(
        document.annotations, [&](const Annotation& a) { return hitsAnnotation(a, freeSelection, modifiers, p, z); });
    if (hit) {
        // hitsAnnotation only says yes or no, so the handle is looked up again to learn whether
        // the press resizes or moves.
        if (auto target = handleTarget(*hit, p, z))
            return *target;
        // Unlike a selected text, this one has no rim for moving: any hit that is not on a handle
        // opens it for editing.
        if (!freeSelection && tool == VeskToolKind::text && routerHitDetail::isText(*hit))
            return Target::text(hit->id);
        return Target::body(hit->id);
    }

    // Creation tools stop here, so a press on an unselected image starts a new object on top of
    // it. Shift does not change that, since it widens only the annotation test.
    if (!freeSelection)
        return Target::create();
    for (auto it = document.layers.rbegin(); it != document.layers.rend(); ++it) {
        if (hitsLayerBody(*it, p, modifiers))
            return Target::body(it->id);
    }
    return Target::marquee();
}

// --- Hover
// ------------------------------------------------------------------------------

void VeskInteractionRouter::mouseMoved(VeskPoint p, Qt::KeyboardModifiers modifiers)
{
    // During a press the hover target stays as it was, and cursorShape keeps reading it.
    if (m_gesture || m_swallowingDrag)
        return;
    // Stored before the early return below, because cursorShape reads Alt from here and the target
    // can stay equal while the keys change.
    m_hoverModifiers = modifiers;
    Target target = hitTest(p, modifiers);
    // Skips the notification while the pointer moves within one target, which spares the canvas a
    // repaint per mouse move.
    if (m_hoverTarget && *m_hoverTarget == target)
        return;
    m_hoverTarget = target;
    visualChanged();
}

void VeskInteractionRouter::mouseExited()
{
    if (!m_hoverTarget)
        return;
    m_hoverTarget.reset();
    visualChanged();
}

VeskPointerCursor VeskInteractionRouter::cursorShape() const
{
    using Shape = VeskPointerCursor::Shape;
    const VeskToolKind tool = m_model->activeTool();
    if (tool == VeskToolKind::colorPicker)
        return { Shape::crosshair };
    // The closed hand waits for the drag to start. Until then, and during other kinds of gesture,
    // the shape comes from the hover target.
    if (m_gesture && m_gesture->started && m_gesture->target.kind == Target::Kind::body)
        return { Shape::closedHand };
    const VeskPointerCursor idle { tool == VeskToolKind::select ? Shape::arrow : Shape::crosshair };
    if (!m_hoverTarget)
        return idle;
    switch (m_hoverTarget->kind) {
    case Target::Kind::body:
        // Alt over a body shows the copy cursor before any press.
        return { (m_hoverModifiers & Qt::AltModifier) ? Shape::dragCopy : Shape::openHand };
    case Target::Kind::resize:
    case Target::Kind::cropHandle:
        return { Shape::resize, m_hoverTarget->handle };
    case Target::Kind::endpoint:
        return { Shape::crosshair };
    case Target::Kind::text:
        return { Shape::iBeam };
    case Target::Kind::cropBody:
        return { Shape::openHand };
    // These targets have no shape of their own: the select tool keeps its arrow and the other
    // tools their crosshair.
    case Target::Kind::create:
    case Target::Kind::marquee:
    case Target::Kind::cropCreate:
        return idle;
    }
    return idle;
}

QCursor VeskInteractionRouter::cursor() const
{
    using Shape = VeskPointerCursor::Shape;
    const VeskPointerCursor shape = cursorShape();
    switch (shape.shape) {
    case Shape::arrow:
        return QCursor(Qt::ArrowCursor);
    case Shape::crosshair:
        return QCursor(Qt::CrossCursor);
    case Shape::closedHand:
        return QCursor(Qt::ClosedHandCursor);
    case Shape::openHand:
        return QCursor(Qt::OpenHandCursor);
    case Shape::dragCopy:
        return QCursor(Qt::DragCopyCursor);
    case Shape::iBeam:
        return QCursor(Qt::IBeamCursor);
    case Shape::resize:
        // The handle carried by the shape picks the direction of the resize cursor. For the other
        // shapes it is just the default and is not read.
        return VeskCanvasCursors::resizeCursor(shape.handle, true);
    }
    return QCursor(Qt::ArrowCursor);
}

} // namespace kivo
