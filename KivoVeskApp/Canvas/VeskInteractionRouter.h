#pragma once

#include "KivoVesk/Annotation.h"
#include "KivoVesk/ImageLayer.h"
#include "KivoVesk/VeskGeometryTypes.h"
#include "KivoVeskApp/Canvas/VeskHandleGeometry.h"
#include "KivoVeskApp/Canvas/VeskInteractionGesture.h"
#include "KivoVeskApp/Canvas/VeskInteractionTarget.h"
#include "KivoVeskApp/EditorModel/VeskToolKind.h"

#include <QtCore/QUuid>
#include <QtCore/Qt>
#include <QtGui/QCursor>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace kivo {

class VeskEditorModel;

// The pointer shapes the canvas shows; `cursor()` turns one into a QCursor.
struct VeskPointerCursor {
    enum class Shape { arrow, crosshair, closedHand, openHand, dragCopy, iBeam, resize };
    Shape shape = Shape::arrow;
    ResizeHandle handle = ResizeHandle::topLeft; // for resize only
    bool operator==(const VeskPointerCursor&) const = default;
};

// Every pointer event of the canvas goes through one router: it hit-tests the
// document, follows the pointer for hover feedback, and turns each press, drag
// and release into one gesture on the editor model (one undo step per drag).
//
// It works on neutral input so that it runs without a widget: points in
// document coordinates (y down), Qt's modifier flags read the editor's way
// (Command is Ctrl, Option is Alt, Control is Super) and the click count.
// Reaches and thresholds are fixed on screen and divided by the model's zoom.
//
//   VeskInteractionRouter router(model);
//   router.onVisualChange = [canvas] { ... repaint ... };
//   router.mouseDown(point, Qt::ShiftModifier, 1);
//   router.mouseDragged(next, Qt::ShiftModifier);
//   router.mouseUp(next, Qt::ShiftModifier);
//
// Main thread only. The model must outlive the router.
class VeskInteractionRouter {
public:
    using Target = VeskInteractionTarget;
    using Gesture = VeskInteractionGesture;
    using HandleList = std::vector<VeskHandleEntry>;

    explicit VeskInteractionRouter(VeskEditorModel& model);

    VeskEditorModel& model() const { return *m_model; }

    // Starts in-place editing of a text annotation: its id, an optional caret
    // point (document coordinates) and whether the word there is selected.
    std::function<void(const QUuid& annotationID, std::optional<VeskPoint> point, bool selectsWord)> onEditText;
    // Something the canvas draws from the router changed: hover, marquee,
    // gesture.
    std::function<void()> onVisualChange;
    // The eyedropper's click at a document point (the canvas picks the colour
    // there onto its clipboard). A press with the colour picker does only this.
    std::function<void(VeskPoint point)> onPickColor;

    const std::optional<Gesture>& gesture() const { return m_gesture; }
    bool swallowingDrag() const { return m_swallowingDrag; }
    Qt::KeyboardModifiers hoverModifiers() const { return m_hoverModifiers; }
    const std::optional<Target>& hoverTarget() const { return m_hoverTarget; }
    const std::optional<VeskRect>& marqueeRect() const { return m_marqueeRect; }

    // --- Hit testing and hover ------------------------------------------------
    // What a press at the document point with these modifiers would hit. Reads
    // the model afresh, changes nothing.
    Target hitTest(VeskPoint point, Qt::KeyboardModifiers modifiers) const;
    // A mouse move, or a change of the modifier keys at the pointer's position.
    void mouseMoved(VeskPoint point, Qt::KeyboardModifiers modifiers);
    void mouseExited();
    VeskPointerCursor cursorShape() const;
    QCursor cursor() const;

    bool hitsAnnotation(const Annotation& annotation, bool freeSelection, Qt::KeyboardModifiers modifiers,
        VeskPoint point, double zoom) const;
    bool hitsSelectedLayer(const ImageLayer& layer, VeskPoint point) const;
    bool hitsLayerBody(const ImageLayer& layer, VeskPoint point, Qt::KeyboardModifiers modifiers) const;

    // The handle list of a box, shared with the canvas drawing.
    static HandleList handles(const VeskRect& rect, double zoom, bool includeEdges, bool isText);
    // The end point of an arrow or line, or the corner (or text side) handle of
    // anything else, within reach of the point.
    static std::optional<Target> handleTarget(const Annotation& annotation, VeskPoint point, double zoom);
    // A selected object is grabbed anywhere inside its box (an outline
    // rectangle too); arrows, lines, pens and ellipse outlines by their geometry.
    static bool hitsSelectedBody(const Annotation& annotation, VeskPoint point, double tolerance);

    // --- Gestures
    // -----------------------------------------------------------------
    void mouseDown(VeskPoint point, Qt::KeyboardModifiers modifiers, int clickCount);
    void mouseDragged(VeskPoint point, Qt::KeyboardModifiers modifiers);
    void mouseUp(VeskPoint point, Qt::KeyboardModifiers modifiers);
    void handleEscape();
    // Puts back what the gesture in progress changed and ignores the rest of
    // the press. False when there was none.
    bool cancelGesture();
    void returnToSelectAfterCreation(VeskToolKind tool);

    // One drag step of a started gesture; may append to the gesture's points.
    void applyGesture(Gesture& gesture, VeskPoint point, Qt::KeyboardModifiers modifiers);
    static VeskRect resizedRect(
        ResizeHandle handle, std::optional<double> aspect, bool fromCenter, const VeskRect& rect, VeskPoint point);

private:
    double effectiveZoom() const;
    void visualChanged() const;
    // The creation geometry of the tools, in one place.
    std::optional<AnnotationKind> creationKind(
        Qt::KeyboardModifiers modifiers, VeskToolKind tool, VeskPoint origin, VeskPoint point) const;
    const Annotation* topmostAnnotationAt(VeskPoint point, double zoom) const;
    bool startDrag(Gesture& gesture, VeskPoint point, Qt::KeyboardModifiers modifiers);
    void finishDrag(Gesture gesture, VeskPoint point, Qt::KeyboardModifiers modifiers);
    void click(const Gesture& gesture, VeskPoint point, Qt::KeyboardModifiers modifiers);

    void applyMove(const Gesture& gesture, VeskPoint point, Qt::KeyboardModifiers modifiers);
    void applyResize(const Gesture& gesture, VeskPoint point, Qt::KeyboardModifiers modifiers);
    void applyEndpoint(const Gesture& gesture, VeskPoint point, Qt::KeyboardModifiers modifiers);
    void applyCreation(Gesture& gesture, VeskPoint point, Qt::KeyboardModifiers modifiers);
    void applyMarquee(const Gesture& gesture, VeskPoint point);
    void applyCrop(const Gesture& gesture, VeskPoint point, Qt::KeyboardModifiers modifiers);

    VeskEditorModel* m_model;
    std::optional<Gesture> m_gesture;
    bool m_swallowingDrag = false;
    Qt::KeyboardModifiers m_hoverModifiers;
    std::optional<Target> m_hoverTarget;
    std::optional<VeskRect> m_marqueeRect;
};

} // namespace kivo
