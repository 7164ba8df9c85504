#pragma once

#include <QtCore/QMetaObject>
#include <QtWidgets/QWidget>

#include <vector>

namespace kivo {

class JobCenter;

// The owner's list of jobs: one row per record with its status line, a
// progress bar while it runs or waits and its summary once finished, and a
// cancel mark on jobs that can still be cancelled; a header with the overall
// progress and a Clear control for finished jobs. It reads the center and
// acts only through cancel() and clearFinished().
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
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void watchRecords();

    JobCenter& m_center;
    std::vector<QMetaObject::Connection> m_recordWatches;
};

}
