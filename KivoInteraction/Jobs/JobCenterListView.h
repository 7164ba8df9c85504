#pragma once

#include <QtCore/QMetaObject>
#include <QtCore/QUuid>
#include <QtWidgets/QWidget>

#include <vector>

namespace kivo {

class JobCenter;

// The owner's list of jobs: one row per record with its status line, a
// progress bar while it runs or waits and its summary once finished, and a
// cancel mark on jobs that can still be cancelled, an Undo control on finished
// jobs whose file effects can be taken back (and the undo's outcome in place
// of the summary); a header with the overall progress and a Clear control for
// finished jobs. It reads the center and acts only through cancel() and
// clearFinished(); an undo is the owner's, asked for with undoRequested.
class JobCenterListView : public QWidget {
    Q_OBJECT
public:
    explicit JobCenterListView(JobCenter& center, QWidget* parent = nullptr);

    static constexpr int headerHeight = 40;
    static constexpr int rowHeight = 52;
    QRect rowRect(int index) const;
    QRect progressTrack(int index) const;
    QRect cancelMark(int index) const;
    QRect clearControl() const;
    QRect undoControl(int index) const;
    QSize sizeHint() const override;
    // As tall as its rows: a scroll area that holds it scrolls instead of
    // squeezing the rows out of sight.
    QSize minimumSizeHint() const override;

signals:
    void undoRequested(const QUuid& jobID);

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void watchRecords();

    JobCenter& m_center;
    std::vector<QMetaObject::Connection> m_recordWatches;
};

}
