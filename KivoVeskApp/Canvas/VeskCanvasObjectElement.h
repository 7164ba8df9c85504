#pragma once

#include "KivoVeskApp/Canvas/VeskCanvasObjectSource.h"

#include <QtCore/QPointer>
#include <QtCore/QUuid>
#include <QtGui/QAccessible>
#include <QtGui/QAccessibleActionInterface>
#include <QtWidgets/QWidget>

#include <optional>

namespace kivo {

class VeskCanvasAccessibility;

// One image layer or annotation of the canvas as assistive tools see it: an
// image-role child of the canvas with a spoken label, its frame on screen, its
// selected, focused and hidden flags, and a press that selects the object.
//
// Elements are made and brought up to date only by the canvas's accessibility
// refresh, which keeps them by object id so that an element keeps its identity
// (and its id with the accessibility bridge) while its object lives. The
// element holds its canvas weakly: once the canvas is gone it reports a zero
// frame and refuses presses.
//
// Main thread only.
class VeskCanvasObjectElement final : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    VeskCanvasObjectElement(QUuid id, QWidget* canvas, VeskCanvasAccessibility* owner);
    ~VeskCanvasObjectElement() override;

    const QUuid& id() const { return m_id; }
    QWidget* canvas() const { return m_canvas.data(); }
    const VeskRect& documentBounds() const { return m_documentBounds; }
    const std::optional<VeskCanvasObjectSource>& source() const { return m_source; }
    // The state of the last update (the accessibility flags are state()).
    const std::optional<VeskCanvasObjectState>& objectState() const { return m_state; }
    const std::optional<QString>& label() const { return m_label; }

    // Takes a new source and state; tells assistive tools only what changed.
    void update(const VeskCanvasObjectSource& source, const VeskCanvasObjectState& state);

    // The object's bounds on screen (global coordinates), or the zero
    // rectangle once the canvas is gone.
    QRect accessibilityFrame() const;
    // Makes the object the one explicit selection and gives the canvas the
    // keyboard. Refused (false) without a canvas or during a crop.
    bool accessibilityPerformPress();

    // The label spoken for a source ("Screenshot background", "Number 2",
    // "Text: Hello", "Arrow"...).
    static QString labelFor(const VeskCanvasObjectSource& source);

    // --- QAccessibleInterface ---------------------------------------------
    bool isValid() const override;
    QObject* object() const override { return nullptr; }
    QWindow* window() const override;
    QAccessibleInterface* focusChild() const override { return nullptr; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QAccessibleInterface* parent() const override;
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QString text(QAccessible::Text type) const override;
    void setText(QAccessible::Text, const QString&) override { }
    QRect rect() const override { return accessibilityFrame(); }
    QAccessible::Role role() const override { return QAccessible::Graphic; }
    QAccessible::State state() const override;
    void* interface_cast(QAccessible::InterfaceType type) override;

    // --- QAccessibleActionInterface ------------------------------------------
    QStringList actionNames() const override;
    void doAction(const QString& actionName) override;
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

private:
    void setAccessibilityLabel(const QString& label);
    void setAccessibilityFlag(bool& flag, bool value, void (*mark)(QAccessible::State&));

    QUuid m_id;
    QPointer<QWidget> m_canvas;
    VeskCanvasAccessibility* m_owner;
    VeskRect m_documentBounds;
    std::optional<VeskCanvasObjectSource> m_source;
    std::optional<VeskCanvasObjectState> m_state;
    std::optional<QString> m_label;

    // What assistive tools were last told.
    QString m_accessibilityLabel;
    bool m_accessibilitySelected = false;
    bool m_accessibilityFocused = false;
    bool m_accessibilityHidden = false;
};

}
