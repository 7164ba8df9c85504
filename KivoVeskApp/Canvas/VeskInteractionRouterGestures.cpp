/*
 * Turns pointer presses, drags and releases into edits of the model. mouseDown finds the target
 * and records document, selection, tool, zoom and crop in m_gesture. mouseDragged waits in
 * startDrag for enough movement, which opens the edit unless a crop is running, and then applies
 * each step. mouseUp ends a started gesture in finishDrag and any other in click. Escape goes
 * through cancelGesture, which restores the recorded state and sets m_swallowingDrag so that the
 * rest of the press is ignored. An edit once opened has to be committed, cancelled or handed to
 * the text session.
 */
#include "KivoVeskApp/Canvas/VeskInteractionRouter.h"

#include "KivoVesk/VeskGeometry.h"
#include "KivoVeskApp/Canvas/VeskClickOrder.h"
#include "KivoVeskApp/Canvas/VeskCreationTool.h"
#include "KivoVeskApp/EditorModel/VeskEditorModel.h"

#include <algorithm>
#include <cmath>

// Press, drag start, release and Escape: the life of one pointer gesture.

namespace kivo {

namespace routerGestureDetail {

    // A press becomes a drag once the pointer has moved this far on screen.
    constexpr double dragThreshold = 3;
    // In view points; topmostAnnotationAt divides by the zoom, so 6 means 3 document units at zoom
    // 2.
    constexpr double hitTolerance = 6;
    // On screen for a line or an arrow, in document units for boxes.
    constexpr double tinyLineLength = 3;
    constexpr double tinyBoxSide = 2;

    // The pointer leads into the document passed in, so copy what is needed from it before that
    // document is changed.
    const Annotation* findAnnotation(const VeskDocument& document, const QUuid& id)
    {
        for (const auto& annotation : document.annotations) {
            if (annotation.id == id)
                return &annotation;
        }
        return nullptr;
    }

    // False as well for the id of an image layer, which is not among the annotations.
    bool holdsText(const VeskDocument& document, const QUuid& id)
    {
        const Annotation* annotation = findAnnotation(document, id);
        return annotation && annotation->kind.is<AnnotationKind::Text>();
    }

    // Tools for which a single point is enough. With the others, a click on empty canvas goes no
    // further than the selection.
    bool createsOnClick(VeskToolKind tool)
    {
        return tool == VeskToolKind::text || tool == VeskToolKind::number || tool == VeskToolKind::emoji
            || tool == VeskToolKind::draw;
    }

    // Each inner point becomes (previous + 2 x itself + next) / 4 of the unsmoothed
    // neighbours; the ends stay where the stroke began and ended.
    std::vector<VeskPoint> smoothed(const std::vector<VeskPoint>& points)
    {
        std::vector<VeskPoint> result = points;
        // Written as i + 1 < size because size - 1 would wrap around for an empty list. For x
        // values 0, 4, 4 the middle one becomes 3.
        for (std::size_t i = 1; i + 1 < points.size(); ++i) {
            result[i] = { (points[i - 1].x + 2 * points[i].x + points[i + 1].x) / 4,
                (points[i - 1].y + 2 * points[i].y + points[i + 1].y) / 4 };
        }
        return result;
    }

    // Too small to have been meant: a line or arrow under 3 view points, a box
    // under 2 units either way. Text, emoji and counters always stay.
    bool isTinyCreation(const Annotation& annotation, double zoom)
    {
        // Line length is judged on screen: 2 units are dropped at zoom 1 but kept at zoom 2, where
        // they cover 4 view points.
        VeskPoint from;
        VeskPoint to;
        if (auto* arrow = annotation.kind.as<AnnotationKind::Arrow>()) {
            from = arrow->from;
            to = arrow->to;
        } else if (auto* line = annotation.kind.as<AnnotationKind::Line>()) {
            from = line->from;
            to = line->to;
        } else if (annotation.kind.is<AnnotationKind::Shape>() || annotation.kind.is<AnnotationKind::Redact>()) {
            // One short side is enough, so a box of 40 by 1.5 counts as tiny.
            const VeskRect bounds = VeskGeometry::bounds(annotation);
            return bounds.width() < tinyBoxSide || bounds.height() < tinyBoxSide;
        } else {
            // Pen strokes end up here too, so a short one is kept.
            return false;
        }
        return std::hypot(from.x - to.x, from.y - to.y) * zoom < tinyLineLength;
    }

} // namespace routerGestureDetail

// The result can be empty. A starting drag is then abandoned, a running one keeps its last shape,
// and a click falls back to clearing the selection.
std::optional<AnnotationKind> VeskInteractionRouter::creationKind(
    Qt::KeyboardModifiers modifiers, VeskToolKind tool, VeskPoint origin, VeskPoint point) const
{
    return VeskCreationTool::makeAnnotationKind(modifiers, *m_model, tool, origin, point);
}

const Annotation* VeskInteractionRouter::topmostAnnotationAt(VeskPoint p, double zoom) const
{
    // The returned pointer leads into the live document and must not be held across an edit. Image
    // layers are not looked at.
    const auto& annotations = m_model->document().annotations;
    const double tolerance = routerGestureDetail::hitTolerance / zoom;
    return firstInClickOrder(annotations, [&](const Annotation& annotation) { return VeskGeometry::hitTest(annotation, p, tolerance); });
}

void VeskInteractionRouter::returnToSelectAfterCreation(VeskToolKind tool)
{
    // The pen and the counter stay in hand for the next stroke or number.
    if (tool == VeskToolKind::draw || tool == VeskToolKind::number)
        return;
    if (m_model->settings().returnToSelect())
        m_model->setActiveTool(VeskToolKind::select);
}

// --- Press
// -----------------------------------------------------------------------------

void VeskInteractionRouter::mouseDown(VeskPoint p, Qt::KeyboardModifiers modifiers, int clickCount)
{
    VeskEditorModel& model = *m_model;
    // While a text is being edited no gesture is recorded, so the drag and release that follow
    // find nothing to do.
    if (model.isEditingText())
        return;
    // Picking a colour is complete with the press and leaves no gesture behind.
    if (model.activeTool() == VeskToolKind::colorPicker) {
        if (onPickColor)
            onPickColor(p);
        return;
    }
    // Has to come before the document is recorded below, so that the snapshot is taken after the
    // nudge is finished.
    model.finishNudge();
    m_swallowingDrag = false;
    // Switched off again in mouseUp. After Escape the swallowing branch there does it, since
    // cancelGesture leaves the flag alone.
    model.setIsPointerGestureActive(true);

    const double z = effectiveZoom();
    Target target = hitTest(p, modifiers);
    // During a crop, or with Control held, the target stays as hitTest returned it.
    if (!model.cropSession() && !(modifiers & Qt::ControlModifier)) {
        if (target.kind == Target::Kind::create) {
            // A creation tool pressed on a text aims at that text: a click
            // selects or edits it, a drag still draws over it.
            const Annotation* under = topmostAnnotationAt(p, z);
            if (under && under->kind.is<AnnotationKind::Text>())
                target = Target::text(under->id);
        } else if (target.kind == Target::Kind::body && clickCount >= 2
            && routerGestureDetail::holdsText(model.document(), target.id)) {
            // A double-click on a text edits it. The text target also keeps the second press from
            // dragging the box, because startDrag refuses it.
            target = Target::text(target.id);
        }
    }

    // Recorded before the selection changes below, so cancelGesture can bring back the selection
    // from before the press.
    Gesture gesture;
    gesture.target = target;
    gesture.origin = p;
    gesture.document = model.document();
    gesture.selection = model.selection();
    gesture.modifiers = modifiers;
    gesture.tool = model.activeTool();
    gesture.zoom = z;
    // Whether this is set decides later between the crop path, which opens no edit, and the
    // document path.
    gesture.crop = model.cropSession();
    gesture.clickCount = clickCount;
    m_gesture = std::move(gesture);

    // A handle or an end point grabs its object at once, selected or not.
    if ((target.kind == Target::Kind::resize || target.kind == Target::Kind::endpoint)
        && !model.selection().count(target.id)) {
        std::set<QUuid> selection { target.id };
        // Shift adds the object to the selection; otherwise it replaces the selection.
        if (modifiers & Qt::ShiftModifier) {
            selection = model.selection();
            selection.insert(target.id);
        }
        model.setSelection(std::move(selection));
    }
    visualChanged();
}

// --- Drag
// ---------------------------------------------------------------------------------

bool VeskInteractionRouter::startDrag(Gesture& gesture, VeskPoint p, Qt::KeyboardModifiers modifiers)
{
    // True means the drag has begun and the step can be applied. On false the press can still end
    // as a click, except where the gesture is dropped below. The distance is taken on screen, so
    // at zoom 0.5 the pointer has to cover 6 document units.
    VeskEditorModel& model = *m_model;
    if (std::hypot(p.x - gesture.origin.x, p.y - gesture.origin.y) * gesture.zoom < routerGestureDetail::dragThreshold)
        return false;

    // A text aimed at by another creation tool is drawn over once dragged;
    // the text tool, a double-click, a selected text and free selection keep it.
    if (gesture.target.kind == Target::Kind::text && gesture.tool != VeskToolKind::text && gesture.clickCount < 2
        && !gesture.selection.count(gesture.target.id) && gesture.tool != VeskToolKind::select
        && !(gesture.modifiers & Qt::ControlModifier))
        gesture.target = Target::create();
    // The gesture stays unstarted, so its release is treated as a click on the text.
    if (gesture.target.kind == Target::Kind::text)
        return false;

    gesture.started = true;
    // A crop changes the session and not the document, so there is no edit to open; finishDrag and
    // cancelGesture skip theirs in the same way.
    if (gesture.crop)
        return true;

    // Opened before anything is added or duplicated, so that cancelEdit can take those changes
    // back as well.
    model.beginEdit();
    switch (gesture.target.kind) {
    case Target::Kind::create: {
        auto kind = creationKind(modifiers, gesture.tool, gesture.origin, p);
        // No shape can be made here, so the edit is closed and the rest of the press ignored. The
        // gesture parameter stays valid after the reset because mouseDragged passes a copy.
        if (!kind) {
            model.cancelEdit();
            m_gesture.reset();
            m_swallowingDrag = true;
            return false;
        }
        Annotation annotation { QUuid::createUuid(), std::move(*kind), model.style(model.activeTool()) };
        // Taken before the annotation is moved into the model; applyCreation finds it again by
        // this id.
        gesture.annotationID = annotation.id;
        // The step that follows at once uses the same p. Its distance to the last point is zero,
        // so p is not stored twice.
        gesture.points = { gesture.origin, p };
        model.addAnnotation(std::move(annotation));
        break;
    }
    case Target::Kind::body: {
        const QUuid& id = gesture.target.id;
        // Dragging an unselected object selects it first, as moveSelection works on the selection.
        // An object already selected takes the others along.
        if (!model.selection().count(id)) {
            std::set<QUuid> selection { id };
            if (gesture.modifiers & Qt::ShiftModifier) {
                selection = model.selection();
                selection.insert(id);
            }
            model.setSelection(std::move(selection));
        }
        // Option drags a copy; the original stays where it was.
        if (gesture.modifiers & Qt::AltModifier)
            model.duplicateSelection(0, 0);
        // Recorded after duplicating, so that applyMove starts each step from a document that
        // holds the copy.
        gesture.transformDocument = model.document();
        break;
    }
    case Target::Kind::resize:
    case Target::Kind::endpoint:
        gesture.transformDocument = gesture.document;
        break;
    default:
        break;
    }
    return true;
}

void VeskInteractionRouter::mouseDragged(VeskPoint p, Qt::KeyboardModifiers modifiers)
{
    if (m_swallowingDrag || !m_gesture)
        return;
    // A copy, because startDrag may reset m_gesture. It is stored back after a successful step, so
    // a refused start leaves the recorded press unchanged.
    Gesture gesture = *m_gesture;
    if (!gesture.started && !startDrag(gesture, p, modifiers))
        return;
    applyGesture(gesture, p, modifiers);
    m_gesture = std::move(gesture);
    visualChanged();
    if (m_gesture->target.kind == Target::Kind::marquee)
        m_model->notifyChange();
}

// --- Release
// -------------------------------------------------------------------------------

void VeskInteractionRouter::mouseUp(VeskPoint p, Qt::KeyboardModifiers modifiers)
{
    VeskEditorModel& model = *m_model;
    // The release of an ignored press: it ends the ignoring and the active state and changes
    // nothing else.
    if (m_swallowingDrag) {
        m_swallowingDrag = false;
        model.setIsPointerGestureActive(false);
        return;
    }
    if (!m_gesture)
        return;

    // Kept because the late mouseDragged below can drop m_gesture. In that case this unstarted
    // copy is used and the release is handled as a click.
    const Gesture before = *m_gesture;
    if (!before.started) {
        // A release 3 view points from the press is a drag even when no drag
        // event came in between.
        mouseDragged(p, modifiers);
        // A drag that swallowed itself here has no rest of the press left to
        // ignore: the release is that rest.
        m_swallowingDrag = false;
    }
    Gesture gesture = m_gesture ? *m_gesture : before;

    // Cleared before finishDrag or click runs, so the callbacks they call find no gesture in
    // progress.
    m_gesture.reset();
    m_marqueeRect.reset();
    model.setIsPointerGestureActive(false);

    if (gesture.started)
        finishDrag(std::move(gesture), p, modifiers);
    else
        click(gesture, p, modifiers);
}

void VeskInteractionRouter::finishDrag(Gesture gesture, VeskPoint p, Qt::KeyboardModifiers modifiers)
{
    VeskEditorModel& model = *m_model;
    // One more step at the release point with the keys held now, since the last drag event may
    // have come earlier.
    applyGesture(gesture, p, modifiers);
    // Needed again although mouseUp has cleared it: the step above sets the band anew for a
    // marquee.
    m_marqueeRect.reset();
    if (gesture.crop) {
        model.notifyChange();
        return;
    }

    const Target& target = gesture.target;
    if (target.kind == Target::Kind::create && gesture.annotationID) {
        if (const Annotation* created = routerGestureDetail::findAnnotation(model.document(), *gesture.annotationID)) {
            // Cancelling the edit takes the added annotation out again. The early return also
            // leaves the tool as it is.
            if (routerGestureDetail::isTinyCreation(*created, gesture.zoom)) {
                model.cancelEdit();
                return;
            }
            // Smoothing moves inner points only, so a stroke needs at least three. The stroke
            // shows its raw points until the release.
            if (created->kind.is<AnnotationKind::Pen>() && gesture.points.size() >= 3) {
                // Copied because created points into the document that is about to change.
                const QUuid id = created->id;
                auto points = routerGestureDetail::smoothed(gesture.points);
                model.mutateDocument([&](VeskDocument& document) {
                    for (auto& annotation : document.annotations) {
                        if (annotation.id == id)
                            annotation.kind = AnnotationKind::pen(points);
                    }
                });
            }
        }
    }

    if (target.kind == Target::Kind::body || target.kind == Target::Kind::resize
        || target.kind == Target::Kind::endpoint || target.kind == Target::Kind::marquee)
        model.confirmSelection();

    if (gesture.tool == VeskToolKind::text && gesture.annotationID) {
        // The text editing session takes over the open transaction, so the new
        // box and its typing are one undo step.
        if (onEditText)
            onEditText(*gesture.annotationID, std::nullopt, false);
    } else {
        // Also closes the edit that startDrag opened for a marquee, a move or a resize.
        model.commitEdit();
        if (target.kind == Target::Kind::create)
            returnToSelectAfterCreation(gesture.tool);
    }
    model.notifyChange();
}

void VeskInteractionRouter::click(const Gesture& gesture, VeskPoint p, Qt::KeyboardModifiers modifiers)
{
    VeskEditorModel& model = *m_model;
    const Target& target = gesture.target;
    // Selection follows the Shift key as it was at the press, while creating a shape below uses
    // the keys held at the release.
    const bool shift = gesture.modifiers & Qt::ShiftModifier;
    auto clearUnlessShift = [&] {
        if (!shift)
            model.setSelection({});
    };

    switch (target.kind) {
    case Target::Kind::resize:
    case Target::Kind::endpoint:
        model.confirmSelection();
        break;
    case Target::Kind::body: {
        std::set<QUuid> selection = model.selection();
        if (shift) {
            // Shift toggles: erase returns 0 when the object was not selected, and it is then
            // added.
            if (!selection.erase(target.id))
                selection.insert(target.id);
        } else if (!selection.count(target.id)) {
            // A plain click inside a multiple selection keeps all of it.
            selection = { target.id };
        }
        model.setSelection(std::move(selection));
        model.confirmSelection();
        // mouseDown turns a plain double-click on a text into a text target. With Control held the
        // target stays a body, and the editor opens from here.
        if (gesture.clickCount >= 2 && routerGestureDetail::holdsText(model.document(), target.id) && onEditText)
            onEditText(target.id, p, true);
        break;
    }
    case Target::Kind::text:
        model.setSelection({ target.id });
        model.confirmSelection();
        // Checks the selection from the press, because the model's selection already holds this
        // text by now. With another tool, the first click selects the text and a click on the
        // selected text edits it.
        if ((gesture.tool == VeskToolKind::text || gesture.clickCount > 1 || gesture.selection.count(target.id))
            && onEditText)
            onEditText(target.id, p, gesture.clickCount > 1);
        break;
    case Target::Kind::create: {
        std::optional<AnnotationKind> kind;
        // Limited to the first click, so a double-click does not leave two objects on top of each
        // other.
        if (routerGestureDetail::createsOnClick(gesture.tool) && gesture.clickCount == 1)
            kind = creationKind(modifiers, gesture.tool, p, p);
        if (!kind) {
            clearUnlessShift();
            break;
        }
        Annotation annotation { QUuid::createUuid(), std::move(*kind), model.style(model.activeTool()) };
        const QUuid id = annotation.id;
        model.beginEdit();
        model.addAnnotation(std::move(annotation));
        // The edit stays open here for the text session, as in finishDrag; the other tools commit
        // at once.
        if (gesture.tool == VeskToolKind::text) {
            if (onEditText)
                onEditText(id, p, false);
        } else {
            model.commitEdit();
            returnToSelectAfterCreation(gesture.tool);
        }
        break;
    }
    case Target::Kind::marquee:
        clearUnlessShift();
        break;
    // A click in a crop session leaves the crop rectangle as it is.
    case Target::Kind::cropHandle:
    case Target::Kind::cropBody:
    case Target::Kind::cropCreate:
        break;
    }
    model.notifyChange();
}

// --- Escape
// ---------------------------------------------------------------------------------

bool VeskInteractionRouter::cancelGesture()
{
    // False tells handleEscape that there was no gesture to cancel and that Escape may act on
    // something else.
    if (!m_gesture)
        return false;
    VeskEditorModel& model = *m_model;
    const Gesture gesture = *m_gesture;
    if (!gesture.crop) {
        // A press that has not become a drag has opened no edit, so there is nothing to cancel.
        if (gesture.started)
            model.cancelEdit();
    } else {
        // Crop drags write straight into the session, so putting the recorded one back undoes
        // them.
        model.setCropSession(gesture.crop);
    }
    // The press or the drag start may have changed the selection, even where no edit was opened.
    model.setSelection(gesture.selection);
    m_gesture.reset();
    m_marqueeRect.reset();
    // The button is still down. Without this flag the release would not switch off the active
    // state, as mouseUp returns early when no gesture is stored.
    m_swallowingDrag = true;
    model.notifyChange();
    // The rubber band and the drag chrome are gone from the canvas too.
    visualChanged();
    return true;
}

void VeskInteractionRouter::handleEscape()
{
    VeskEditorModel& model = *m_model;
    // One Escape takes back one thing, in this order: a gesture, a text session, the colour
    // picker, a crop, the selection and last the tool.
    model.finishNudge();
    if (cancelGesture())
        return;
    if (model.isEditingText()) {
        model.finishTextSession();
        return;
    }
    if (model.activeTool() == VeskToolKind::colorPicker) {
        model.setActiveTool(VeskToolKind::select);
        return;
    }
    if (!model.cropSession()) {
        // The first Escape clears the selection and keeps the tool; the next finds it empty and
        // returns to the select tool.
        if (model.selection().empty()) {
            model.setActiveTool(VeskToolKind::select);
            return;
        }
        model.setSelection({});
        model.notifyChange();
        return;
    }
    // The crop is dropped, not applied.
    model.setCropSession(std::nullopt);
    model.restorePreCropZoom();
    model.setActiveTool(VeskToolKind::select);
    model.notifyChange();
}

} // namespace kivo
