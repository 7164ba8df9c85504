/*
 * Carries out one step of a pointer gesture that has already begun. applyGesture picks the routine
 * from the recorded gesture: crop first, otherwise by the kind of target. Moving, resizing and end
 * point steps put the recorded document back and then write the new geometry, while creation
 * rewrites the kind of the annotation added at drag start. Crop steps change just the crop
 * rectangle, and a marquee step just the band and the selection. The pen is the one case that
 * builds up state between steps, in the gesture's point list. Opening and closing the edit is left
 * to the code that calls applyGesture.
 */
#include "KivoVeskApp/Canvas/VeskInteractionRouter.h"

#include "KivoVesk/VeskGeometry.h"
#include "KivoVesk/VeskTextEffects.h"
#include "KivoVesk/VeskTextLayoutManager.h"
#include "KivoVeskApp/EditorModel/VeskEditorModel.h"

#include <algorithm>
#include <cmath>

// One drag step: every step starts again from the document recorded at the
// press and applies the whole displacement, so a step depends only on the
// press and the pointer, and repeating one changes nothing.

namespace kivo {

namespace routerDragDetail {

    // A pen stroke keeps a point only this far (view points) from the last kept
    // one.
    constexpr double penSpacing = 1.5;
    // Bounds width divided by this gives a counter's font size. It has to stay twice counterReach,
    // or a resized counter would not fill the rectangle it was dragged to.
    constexpr double counterGrowth = 1.6;
    // With the factor above, widths under 24 end at this size and widths over 153.6 end at the
    // maximum.
    constexpr double counterMinimumSize = 15;
    constexpr double counterMaximumSize = 96;
    // A counter's square reaches this many font sizes from its centre.
    constexpr double counterReach = 0.8;

    VeskPoint handlePoint(const VeskRect& rect, ResizeHandle handle)
    {
        return VeskGeometry::handlePoints(rect).at(handle);
    }

    // The result is width divided by height, and an empty one means both sides are free.
    std::optional<double> cropRatio(const VeskCropSession& session, Qt::KeyboardModifiers modifiers)
    {
        // Shift turns the session's rule around while it is held: free becomes a
        // square, a fixed aspect becomes free.
        const std::optional<double> fixed = ratio(session.aspect);
        if (modifiers & Qt::ShiftModifier)
            return fixed ? std::nullopt : std::optional<double>(1);
        return fixed;
    }

    // Linear map from one interval to another: 15 in an interval from 10 with length 20 lands on
    // 110 in one from 100 with length 40.
    double mapCoordinate(double value, double fromMin, double fromLength, double toMin, double toLength, double toMid)
    {
        // An interval without length would divide by zero, as the height of a flat stroke can, so
        // the value goes to the middle of the target.
        if (fromLength <= 0)
            return toMid;
        return toMin + (value - fromMin) * toLength / fromLength;
    }

    // The text box after a handle drag: the side handles change only the width,
    // the corners scale the font with the box; the height always follows the text.
    std::pair<TextContent, double> resizedText(const Annotation& annotation, const TextContent& content,
        ResizeHandle handle, const VeskRect& resized, const VeskRect& bounds, double dx, const VeskRect& canvasBounds)
    {
        const VeskRect t = content.rect.standardized();
        const double f = annotation.style.fontSize;
        double fontSize = f;
        VeskRect box;
        if (handle == ResizeHandle::left || handle == ResizeHandle::right) {
            // The width comes straight from the pointer's travel and stops at one font size
            // rounded up, so a font of 18.5 allows no box narrower than 19.
            const double width = std::max(
                handle == ResizeHandle::right ? t.width() + dx : t.width() - dx, std::max(std::ceil(f), 1.0));
            // Taking x from the clamped width holds the right edge still when the left handle is
            // dragged, even once the minimum is reached.
            const double x = handle == ResizeHandle::right ? t.minX() : t.maxX() - width;
            box = VeskRect(x, t.minY(), width, t.height());
        } else {
            // The width alone sets the scale: a font of 20 in bounds 100 wide becomes 30 when they
            // are dragged to 150. The lower limit of 1 keeps an empty box from dividing by zero.
            fontSize = f * resized.width() / std::max(bounds.width(), 1.0);
            const VeskTextEffects effects
                = VeskTextEffects::forText(fontSize, annotation.style.color, annotation.style.textOutline);
            // The dragged rectangle includes the room that shadow and outline take around the
            // text, so that room comes off to get the text box. The first limit leaves at least 1
            // unit of the shorter side: with a side of 11 the margin is at most 5. A side under 1
            // gets no margin.
            const double margin = std::min(std::max((std::min(resized.width(), resized.height()) - 1) / 2, 0.0),
                std::ceil(std::max(std::abs(effects.offset.width), std::abs(effects.offset.height))
                    + effects.outlineWidth + 3 * effects.blurRadius));
            box = resized.insetBy(margin, margin);
            if (box.isNull())
                box = VeskRect(resized.midX(), resized.midY(), 0, 0);
        }
        // Computed here for both branches, because the corner branch has changed the font size by
        // now.
        const VeskTextEffects effects
            = VeskTextEffects::forText(fontSize, annotation.style.color, annotation.style.textOutline);
        // Fitted twice, since the height depends on where the lines wrap. The first pass settles
        // the width that the text is measured with, and the second places the box with its
        // measured height.
        const VeskRect first = effects.fittedTextRect(box, canvasBounds);
        const double height = VeskTextLayoutManager::measure(content.text, first.width(), fontSize);
        const VeskRect fitted
            = effects.fittedTextRect(VeskRect(first.minX(), first.minY(), first.width(), height), canvasBounds);
        return { TextContent { content.text, fitted }, fontSize };
    }

} // namespace routerDragDetail

void VeskInteractionRouter::applyGesture(Gesture& gesture, VeskPoint p, Qt::KeyboardModifiers modifiers)
{
    // Crop comes before the switch because its targets have no case there. The gesture is passed
    // on by mutable reference since a pen step appends to its points.
    if (gesture.crop) {
        applyCrop(gesture, p, modifiers);
        return;
    }
    switch (gesture.target.kind) {
    case Target::Kind::body:
        applyMove(gesture, p, modifiers);
        break;
    case Target::Kind::resize:
        applyResize(gesture, p, modifiers);
        break;
    case Target::Kind::endpoint:
        applyEndpoint(gesture, p, modifiers);
        break;
    case Target::Kind::create:
        applyCreation(gesture, p, modifiers);
        break;
    case Target::Kind::marquee:
        applyMarquee(gesture, p);
        break;
    // A text target ends here, and startDrag refuses to begin a drag for one.
    default:
        break;
    }
}

void VeskInteractionRouter::applyMove(const Gesture& gesture, VeskPoint p, Qt::KeyboardModifiers modifiers)
{
    // With Option the recorded state has to be the one taken after duplicating. Going back to the
    // document from the press would drop the copy at each step.
    m_model->setDocument(gesture.transformDocument ? *gesture.transformDocument : gesture.document);
    double dx = p.x - gesture.origin.x;
    double dy = p.y - gesture.origin.y;
    if (modifiers & Qt::ShiftModifier) {
        // Shift keeps the longer axis, and a tie goes to the horizontal one: (10, -10) moves by
        // (10, 0), but (10, -12) moves by (0, -12).
        if (std::abs(dy) <= std::abs(dx))
            dy = 0;
        else
            dx = 0;
    }
    m_model->moveSelection(dx, dy);
}

void VeskInteractionRouter::applyResize(const Gesture& gesture, VeskPoint p, Qt::KeyboardModifiers modifiers)
{
    VeskEditorModel& model = *m_model;
    model.setDocument(gesture.document);
    const QUuid& id = gesture.target.id;
    const ResizeHandle handle = gesture.target.handle;
    const bool shift = modifiers & Qt::ShiftModifier;
    const bool option = modifiers & Qt::AltModifier;
    const VeskPoint o = gesture.origin;

    // Geometry is computed from the recorded annotation and written to the model's annotation with
    // the same id. Image layers are searched after the annotations, and an id found in neither
    // leaves the document as it was at the press.
    for (const auto& annotation : gesture.document.annotations) {
        if (annotation.id != id)
            continue;
        // Lines and arrows change shape through applyEndpoint, not through a box.
        if (annotation.kind.is<AnnotationKind::Arrow>() || annotation.kind.is<AnnotationKind::Line>())
            return;
        const VeskRect b = VeskGeometry::bounds(annotation);
        // Counters stay square and emoji keep their proportions whatever keys are held. Others do
        // so just with Shift.
        std::optional<double> aspect;
        if (annotation.kind.is<AnnotationKind::Counter>())
            aspect = 1;
        else if (shift || annotation.kind.is<AnnotationKind::Emoji>())
            aspect = b.width() / std::max(b.height(), 1.0);
        // The handle follows the pointer at the offset where it was grabbed.
        const VeskPoint grabbed = routerDragDetail::handlePoint(b, handle);
        // A handle at x 100 grabbed at 103 goes to 117 when the pointer reaches 120, so the edge
        // does not jump at the first step.
        const VeskPoint q { p.x + grabbed.x - o.x, p.y + grabbed.y - o.y };
        const VeskRect r = resizedRect(handle, aspect, option, b, q);

        // Local copies: the pointers taken from kind below edit this copy, and nothing reaches the
        // model before mutateDocument.
        AnnotationKind kind = annotation.kind;
        VeskStyle style = annotation.style;
        if (auto* shape = kind.as<AnnotationKind::Shape>()) {
            shape->rect = r;
        } else if (auto* redact = kind.as<AnnotationKind::Redact>()) {
            redact->rect = r;
        } else if (auto* emoji = kind.as<AnnotationKind::Emoji>()) {
            emoji->rect = r;
            style.fontSize = r.width();
        } else if (auto* counter = kind.as<AnnotationKind::Counter>()) {
            // A width of 80 gives size 50, while 200 would give 125 and is held at 96.
            const double size = std::clamp(r.width() / routerDragDetail::counterGrowth,
                routerDragDetail::counterMinimumSize, routerDragDetail::counterMaximumSize);
            style.fontSize = size;
            if (option) {
                // With Option the counter grows around its old centre.
                counter->center = { b.midX(), b.midY() };
            } else {
                // The square keeps its corner at the opposite handle, on the
                // side towards which it was dragged.
                const VeskPoint c = routerDragDetail::handlePoint(b, VeskHandleGeometry::opposite(handle));
                // The centre is measured from the fixed corner with the clamped size, not taken
                // from the dragged rectangle, so the corner stays put at the size limits too. With
                // the corner at x 100 and size 50 the centre lies at 140, or at 60 when dragged
                // past the corner to the left.
                const double reach = routerDragDetail::counterReach * size;
                counter->center = { c.x + (r.midX() < c.x ? -reach : reach), c.y + (r.midY() < c.y ? -reach : reach) };
            }
        } else if (auto* pen = kind.as<AnnotationKind::Pen>()) {
            // Points move in proportion from the old bounds to the new ones. The style is not
            // touched, so the stroke is not made thicker or thinner.
            for (auto& point : pen->points) {
                point = { routerDragDetail::mapCoordinate(point.x, b.minX(), b.width(), r.minX(), r.width(), r.midX()),
                    routerDragDetail::mapCoordinate(point.y, b.minY(), b.height(), r.minY(), r.height(), r.midY()) };
            }
        } else if (auto* text = kind.as<AnnotationKind::Text>()) {
            // Side handles work from the horizontal travel and the corners from r, so Option has
            // no effect on the sides of a text.
            auto [content, fontSize] = routerDragDetail::resizedText(
                annotation, text->content, handle, r, b, p.x - o.x, gesture.document.canvasBounds);
            text->content = std::move(content);
            style.fontSize = fontSize;
        }
        model.mutateDocument([&](VeskDocument& document) {
            for (auto& target : document.annotations) {
                if (target.id == id) {
                    target.kind = kind;
                    target.style = style;
                }
            }
        });
        return;
    }

    for (const auto& layer : gesture.document.layers) {
        if (layer.id != id)
            continue;
        // Corners keep an image's proportions unless Shift is held, the
        // opposite of annotations.
        const bool corner = (VeskHandleGeometry::isLeft(handle) || VeskHandleGeometry::isRight(handle))
            && (VeskHandleGeometry::isTop(handle) || VeskHandleGeometry::isBottom(handle));
        std::optional<double> aspect;
        // A frame of 400 by 200 keeps the ratio 2 at a corner. Edge handles leave the ratio empty
        // and stretch the image in one direction.
        if (corner && !shift)
            aspect = layer.frame.width() / std::max(layer.frame.height(), 1.0);
        const VeskPoint grabbed = routerDragDetail::handlePoint(layer.frame, handle);
        const VeskPoint q { p.x + grabbed.x - o.x, p.y + grabbed.y - o.y };
        const VeskRect frame = resizedRect(handle, aspect, option, layer.frame, q);
        model.mutateDocument([&](VeskDocument& document) {
            for (auto& target : document.layers) {
                if (target.id == id)
                    target.frame = frame;
            }
        });
        return;
    }
}

void VeskInteractionRouter::applyEndpoint(const Gesture& gesture, VeskPoint p, Qt::KeyboardModifiers modifiers)
{
    m_model->setDocument(gesture.document);
    for (const auto& annotation : gesture.document.annotations) {
        if (annotation.id != gesture.target.id)
            continue;
        VeskPoint from;
        VeskPoint to;
        if (auto* arrow = annotation.kind.as<AnnotationKind::Arrow>()) {
            from = arrow->from;
            to = arrow->to;
        } else if (auto* line = annotation.kind.as<AnnotationKind::Line>()) {
            from = line->from;
            to = line->to;
        } else {
            return;
        }
        // The flag tells which end moves. The other end, read from the recorded annotation, is the
        // pivot that Shift snaps the angle around.
        const bool start = gesture.target.start;
        VeskPoint point = p;
        if (modifiers & Qt::ShiftModifier)
            point = VeskGeometry::snapAngle(start ? to : from, p);
        m_model->setEndpoint(annotation.id, start, point);
        return;
    }
}

void VeskInteractionRouter::applyCreation(Gesture& gesture, VeskPoint p, Qt::KeyboardModifiers modifiers)
{
    // Set by startDrag when it adds the annotation; without it there is nothing to update.
    if (!gesture.annotationID)
        return;
    const QUuid id = *gesture.annotationID;
    std::optional<AnnotationKind> kind;
    if (gesture.tool == VeskToolKind::draw) {
        if (!gesture.points.empty()) {
            const VeskPoint last = gesture.points.back();
            // Measured on screen, so at zoom 2 a point is kept after 0.75 document units. A
            // skipped point does not become the new reference, which lets slow movement add up
            // until it counts.
            if (std::hypot(p.x - last.x, p.y - last.y) * gesture.zoom >= routerDragDetail::penSpacing)
                gesture.points.push_back(p);
        }
        kind = AnnotationKind::pen(gesture.points);
    } else {
        kind = creationKind(modifiers, gesture.tool, gesture.origin, p);
    }
    // When no kind can be made for this pointer position, the annotation keeps the shape of the
    // step before.
    if (!kind)
        return;
    m_model->mutateDocument([&](VeskDocument& document) {
        for (auto& annotation : document.annotations) {
            if (annotation.id == id)
                annotation.kind = *kind;
        }
    });
}

void VeskInteractionRouter::applyMarquee(const Gesture& gesture, VeskPoint p)
{
    const VeskPoint o = gesture.origin;
    // Minimum and absolute difference make the band valid whichever way it is pulled.
    const VeskRect rect(std::min(p.x, o.x), std::min(p.y, o.y), std::abs(p.x - o.x), std::abs(p.y - o.y));
    m_marqueeRect = rect;

    // Only what the band encloses whole; the capture's own image never.
    std::set<QUuid> found;
    for (const auto& annotation : gesture.document.annotations) {
        if (rect.contains(VeskGeometry::bounds(annotation)))
            found.insert(annotation.id);
    }
    const auto& root = m_model->rootLayerID();
    for (const auto& layer : gesture.document.layers) {
        if (root && layer.id == *root)
            continue;
        if (rect.contains(layer.frame))
            found.insert(layer.id);
    }
    // The keys and the selection are those of the press. Adding to the current selection instead
    // would keep objects that the band has since let go.
    if (gesture.modifiers & Qt::ShiftModifier)
        found.insert(gesture.selection.begin(), gesture.selection.end());
    m_model->setSelection(std::move(found));
}

void VeskInteractionRouter::applyCrop(const Gesture& gesture, VeskPoint p, Qt::KeyboardModifiers modifiers)
{
    VeskEditorModel& model = *m_model;
    const VeskCropSession& session = *gesture.crop;
    const VeskRect& c = session.rect;
    const VeskPoint o = gesture.origin;
    double dx = p.x - o.x;
    double dy = p.y - o.y;
    const bool option = modifiers & Qt::AltModifier;

    // The pointer goes in as it is, without the grab offset that applyResize adds.
    if (gesture.target.kind == Target::Kind::cropHandle) {
        model.setCropRect(
            resizedRect(gesture.target.handle, routerDragDetail::cropRatio(session, modifiers), option, c, p));
        return;
    }
    if (gesture.target.kind == Target::Kind::cropBody) {
        model.setCropRect(c.offsetBy(dx, dy));
        return;
    }
    if (auto k = routerDragDetail::cropRatio(session, modifiers)) {
        // The shorter side grows, so the box still reaches the pointer both ways.
        const double t = std::abs(dx) / (std::abs(dy) < 0.001 ? 0.001 : std::abs(dy));
        // With ratio 2, a pull of (100, 20) is too wide and becomes (100, 50), and one of (30,
        // -40) is too tall and becomes (80, -40). The signs keep the box on the side of the
        // pointer, and a side without travel grows in the positive direction.
        if (*k < t)
            dy = std::copysign(std::abs(dx) / *k, dy < 0 ? -1.0 : 1.0);
        else
            dx = std::copysign(std::abs(dy) * *k, dx < 0 ? -1.0 : 1.0);
    }
    // The press is a corner of the new box, or its centre with Option: from x 50 with dx -20 the
    // box starts at 30 either way, 20 wide or 40 wide.
    VeskRect rect;
    if (option)
        rect = VeskRect(o.x - std::abs(dx), o.y - std::abs(dy), 2 * std::abs(dx), 2 * std::abs(dy));
    else
        rect = VeskRect(std::min(o.x, o.x + dx), std::min(o.y, o.y + dy), std::abs(dx), std::abs(dy));
    model.setCropRect(rect);
}

} // namespace kivo
