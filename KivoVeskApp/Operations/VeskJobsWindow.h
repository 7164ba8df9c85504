#pragma once

#include <QtWidgets/QWidget>

class QScrollArea;

namespace kivo {

class JobCenter;
class JobCenterListView;
class VeskJobUndo;

// The window of the jobs run outside the editor: the job center's list, whose
// finished rows offer Undo where the job's file effects can be taken back.
class VeskJobsWindow : public QWidget {
    Q_OBJECT
public:
    VeskJobsWindow(JobCenter& jobs, VeskJobUndo& undo, QWidget* parent = nullptr);

    JobCenterListView& list() const { return *m_list; }

    // Brings the window before the user for a job that needs to be seen: out
    // of its minimised state too, and at the newest row when it was out of
    // sight; a window in sight keeps the rows the user scrolled to.
    void present();

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void scrollToNewest();

    JobCenterListView* m_list;
    QScrollArea* m_scroll;
};

}
