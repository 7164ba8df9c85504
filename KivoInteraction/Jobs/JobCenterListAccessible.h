#pragma once

#include "PlissaCore/AccessibleLeafElement.h"

#include <QtCore/QPointer>
#include <QtCore/QUuid>
#include <QtGui/QAccessible>
#include <QtWidgets/QAccessibleWidget>

#include <map>

namespace kivo {

class JobCenterListView;

// One job's row for assistive technologies: a list item named by its status
// line and described by the rest of its text (the summary, the undo's
// outcome, each failed file with its reason); focused while it is the row
// chosen by keyboard.
class JobRowAccessibilityElement : public AccessibleLeafElement {
public:
    JobRowAccessibilityElement(JobCenterListView* view, QUuid jobID);

    bool isValid() const override;
    QWindow* window() const override;
    QAccessibleInterface* parent() const override;
    QString text(QAccessible::Text kind) const override;
    QRect rect() const override;
    QAccessible::Role role() const override { return QAccessible::ListItem; }
    QAccessible::State state() const override;

private:
    int row() const;

    QPointer<JobCenterListView> m_view;
    QUuid m_jobID;
};

// The job list: a list whose children are its rows, in the list's order.
class JobCenterListAccessible : public QAccessibleWidget {
public:
    explicit JobCenterListAccessible(JobCenterListView* view);
    ~JobCenterListAccessible() override;

    int childCount() const override;
    QAccessibleInterface* child(int index) const override;
    int indexOfChild(const QAccessibleInterface* child) const override;
    QAccessibleInterface* focusChild() const override;

    // Registers the factory that gives every job list this interface.
    static void install();
    // Tells assistive technologies that the row chosen by keyboard changed.
    static void announceCurrentRow(JobCenterListView* view, int row);

private:
    JobCenterListView* view() const;
    mutable std::map<QUuid, QAccessible::Id> m_rows;
};

}
