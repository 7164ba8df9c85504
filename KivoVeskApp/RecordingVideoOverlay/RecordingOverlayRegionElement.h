#pragma once

#include <QtCore/QUuid>
#include <QtGui/QAccessible>
#include <QtGui/QAccessibleActionInterface>

namespace kivo {

class RecordingOverlayAccessibility;

// One blur region as a button for assistive tools: its title, whether it is
// active at the playhead, selected or not; pressing selects it, and the
// selected one offers the six adjustment actions.
class RecordingOverlayRegionElement final : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    RecordingOverlayRegionElement(const QUuid& id, RecordingOverlayAccessibility& owner);

    const QUuid& regionID() const { return m_id; }

    bool isValid() const override;
    QObject* object() const override { return nullptr; }
    QWindow* window() const override;
    QAccessibleInterface* parent() const override;
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QString text(QAccessible::Text type) const override;
    void setText(QAccessible::Text, const QString&) override { }
    QRect rect() const override;
    QAccessible::Role role() const override { return QAccessible::Button; }
    QAccessible::State state() const override;
    void* interface_cast(QAccessible::InterfaceType type) override;

    QStringList actionNames() const override;
    void doAction(const QString& actionName) override;
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

private:
    bool isSelected() const;

    QUuid m_id;
    RecordingOverlayAccessibility* m_owner;
};

}
