#pragma once

#include "KivoVesk/VeskGeometryTypes.h"

#include <QtCore/QPointer>
#include <QtCore/QRectF>
#include <QtCore/QUuid>
#include <QtGui/QAccessible>
#include <QtWidgets/QWidget>

#include <functional>
#include <map>
#include <set>
#include <vector>

namespace kivo {

class VeskCanvasObjectElement;
class VeskEditorModel;

// The canvas as assistive tools see it: a group labelled "Screenshot canvas"
// whose children are one element per image layer (bottom to top) and then one
// per annotation (bottom to top), with the model's selection as its selected
// children.
//
// The canvas owns one of these, made in its constructor (before anything asks
// for the canvas's accessibility interface), and calls refreshAccessibility at
// the end of every layout and after Tab selection. The refresh reuses
// elements by object id and tells assistive tools only what changed: the
// children when the order of ids changed, the selected children when that or
// the selection changed, and each element's label and flags when they did.
//
// Main thread only.
class VeskCanvasAccessibility {
public:
    // Maps a rectangle in document points to the canvas's own coordinates
    // (the canvas's viewRect(fromDocument:)).
    using ViewRectFromDocument = std::function<QRectF(const VeskRect&)>;

    VeskCanvasAccessibility(QWidget& canvas, VeskEditorModel& model, ViewRectFromDocument viewRectFromDocument);
    ~VeskCanvasAccessibility();
    VeskCanvasAccessibility(const VeskCanvasAccessibility&) = delete;
    VeskCanvasAccessibility& operator=(const VeskCanvasAccessibility&) = delete;

    void refreshAccessibility();

    // Tells assistive tools that focus moved to the first selected child (Tab
    // selection); nothing when no child is selected.
    void announceSelectedObject();

    const std::vector<VeskCanvasObjectElement*>& accessibilityObjects() const { return m_objects; }
    const std::map<QUuid, VeskCanvasObjectElement*>& accessibilityByID() const { return m_byID; }
    const std::vector<QUuid>& accessibilityOrder() const { return m_order; }
    const std::set<QUuid>& accessibilitySelection() const { return m_selection; }
    const std::vector<VeskCanvasObjectElement*>& selectedAccessibilityChildren() const { return m_selectedChildren; }

    VeskEditorModel& model() const { return *m_model; }
    QWidget* canvas() const { return m_canvas.data(); }
    QRectF viewRect(const VeskRect& documentRect) const { return m_viewRectFromDocument(documentRect); }

    // Every change told to assistive tools passes here on its way to the
    // accessibility bridge; an observer sees each one (tests watch what a
    // refresh told, which the bridge does not show without a screen reader).
    using EventObserver = std::function<void(QAccessible::Event, QAccessibleInterface*)>;
    void setEventObserver(EventObserver observer) { m_eventObserver = std::move(observer); }
    void notify(QAccessibleEvent& event) const;

    // The accessibility of a canvas widget, when it has one.
    static VeskCanvasAccessibility* forCanvas(const QObject* canvas);

    // The label of the canvas group.
    static QString canvasLabel();

private:
    VeskCanvasObjectElement* element(const QUuid& id);
    void dropElement(VeskCanvasObjectElement* element);

    QPointer<QWidget> m_canvas;
    const QObject* m_canvasKey;
    VeskEditorModel* m_model;
    ViewRectFromDocument m_viewRectFromDocument;
    std::vector<VeskCanvasObjectElement*> m_objects;
    std::map<QUuid, VeskCanvasObjectElement*> m_byID;
    std::vector<QUuid> m_order;
    std::set<QUuid> m_selection;
    std::vector<VeskCanvasObjectElement*> m_selectedChildren;
    EventObserver m_eventObserver;
};

}
