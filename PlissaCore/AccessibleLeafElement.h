#pragma once

#include <QtGui/QAccessible>

namespace kivo {

// An element for assistive technologies that stands for one drawn part of a
// custom-drawn view (a row, a file): no object or children of its own and
// nothing to set. A subclass gives its validity, window, parent, texts,
// frame, role and state.
class AccessibleLeafElement : public QAccessibleInterface {
public:
    QObject* object() const override { return nullptr; }
    QVector<QPair<QAccessibleInterface*, QAccessible::Relation>> relations(QAccessible::Relation) const override { return {}; }
    QAccessibleInterface* focusChild() const override { return nullptr; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    void setText(QAccessible::Text, const QString&) override { }
};

}
