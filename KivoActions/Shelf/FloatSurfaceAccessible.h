#pragma once

#include "PlissaCore/AccessibleLeafElement.h"

#include <QtCore/QPointer>
#include <QtCore/QUrl>
#include <QtGui/QAccessible>
#include <QtWidgets/QAccessibleWidget>

#include <map>

namespace kivo {

class FloatSurface;

// One shelf file for assistive technologies: a button named after the file,
// described by its folder, selected with the file; pressing it toggles the
// file's selection, "Remove from shelf" takes it off.
class ShelfFileAccessibilityElement : public AccessibleLeafElement, public QAccessibleActionInterface {
public:
    ShelfFileAccessibilityElement(FloatSurface* surface, QUrl url);

    bool isValid() const override;
    QWindow* window() const override;
    QAccessibleInterface* parent() const override;
    QString text(QAccessible::Text kind) const override;
    QRect rect() const override;
    QAccessible::Role role() const override { return QAccessible::Button; }
    QAccessible::State state() const override;
    void* interface_cast(QAccessible::InterfaceType type) override;

    QStringList actionNames() const override;
    void doAction(const QString& actionName) override;
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

    static QString removeActionName();

private:
    QPointer<FloatSurface> m_surface;
    QUrl m_url;
};

// The surface's children: the header buttons, one element per file in shelf
// order and the footer buttons; only the expand button while collapsed.
class FloatSurfaceAccessible : public QAccessibleWidget {
public:
    explicit FloatSurfaceAccessible(FloatSurface* surface);
    ~FloatSurfaceAccessible() override;

    int childCount() const override;
    QAccessibleInterface* child(int index) const override;
    int indexOfChild(const QAccessibleInterface* child) const override;

    // Registers the factory that gives every float surface this interface.
    static void install();

private:
    std::vector<QAccessibleInterface*> children() const;
    FloatSurface* surface() const;
    mutable std::map<QUrl, QAccessible::Id> m_fileElements;
};

}
