#pragma once

#include "KivoInteraction/Jobs/JobRowText.h"

#include <QtCore/QMetaObject>
#include <QtCore/QUuid>
#include <QtWidgets/QWidget>

class QTextLayout;

#include <memory>
#include <optional>
#include <set>
#include <vector>

namespace kivo {

class JobCenter;

// The owner's list of jobs: one row per record with its status line, a
// progress bar while it runs or waits, and once finished its summary (or the
// outcome of its undo) and the reason of each failed file, wrapped, never
// cut; a cancel mark on jobs that can still be cancelled, an Undo control on
// finished jobs whose file effects can be taken back. A header with the
// overall progress and a Clear control for finished jobs stays at the top of
// the sight of a scroll area that holds the list. It reads the center and
// acts only through cancel() and clearFinished(); an undo is the owner's,
// asked for with undoRequested.
//
// By keyboard (Tab into the list chooses the newest row): the arrows, Home
// and End choose a row (the owner keeps it in
// sight through currentRowChanged), Return or Space shows every failed file
// of the chosen row, Delete cancels it and the Undo keys undo it; each row
// is an element of the list for assistive technologies, which read its
// whole text.
class JobCenterListView : public QWidget {
    Q_OBJECT
public:
    explicit JobCenterListView(JobCenter& center, QWidget* parent = nullptr);

    const JobCenter& center() const { return m_center; }

    static constexpr int headerHeight = 40;
    static constexpr int rowHeight = 52; // the least a row takes, with its gap
    QRect rowRect(int index) const;
    QRect progressTrack(int index) const;
    QRect cancelMark(int index) const;
    QRect clearControl() const;
    QRect undoControl(int index) const;
    // The row's text as it stands drawn (folded or with every failed file).
    JobRowText rowText(int index) const;
    int currentRow() const { return m_current; }
    // Whether some of the row is in its window's sight: below the header, not
    // scrolled out of a scroll area that holds the list, the window shown.
    bool rowInSight(int index) const;
    // How many rows were laid out since the view was made: a change lays out
    // only the rows it touched (a progress report its own row, not the list).
    std::size_t rowsLaidOut() const { return m_rowsLaidOut; }
    QSize sizeHint() const override;
    // As tall as its rows: a scroll area that holds it scrolls instead of
    // squeezing the rows out of sight.
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

signals:
    void undoRequested(const QUuid& jobID);
    // The chosen row's frame, for the owner to scroll it into sight.
    void currentRowChanged(const QRect& row);

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void moveEvent(QMoveEvent* event) override;

private:
    struct RowLayout {
        QUuid job;
        QRect frame;
        JobRowText text;
        std::vector<QRect> lines;
        // The lines wrapped to their frames, drawn as they are.
        std::vector<std::shared_ptr<QTextLayout>> wrapped;
    };
    // The rows laid out for a width: a paint asks for every row's frame
    // several times, and a change lays out again only the rows it touched
    // (the others only move).
    const std::vector<RowLayout>& layoutRows(int width) const;
    RowLayout layoutRow(int index, int width, int top) const;
    // A row's text or the list changed: lays out what changed and asks the
    // layout around the list again only when its height changed.
    void relayout(std::optional<QUuid> changedRow);
    static int listHeight(const std::vector<RowLayout>& rows);
    int lineRoom(int rowWidth, bool offersUndo) const;
    // Where the header is drawn: the top of what a scroll area shows of the list.
    int pinnedTop() const;
    void watchRecords();
    void choose(int row);
    void toggleAllFailures(int row);

    JobCenter& m_center;
    std::vector<QMetaObject::Connection> m_recordWatches;
    std::set<QUuid> m_unfolded;
    int m_current = -1;
    mutable int m_laidOutWidth = -1;
    mutable std::vector<RowLayout> m_layout;
    mutable std::set<QUuid> m_staleRows;
    mutable bool m_rowsChanged = false; // jobs came or went
    mutable std::size_t m_rowsLaidOut = 0;
};

}
