#include "KivoVeskApp/Operations/VeskJobsWindow.h"

#include "KivoInteraction/Jobs/JobCenter.h"
#include "KivoInteraction/Jobs/JobCenterListView.h"
#include "KivoVeskApp/Operations/VeskJobUndo.h"
#include "Platform/Localization.h"

#include <QtCore/QCoreApplication>
#include <QtGui/QKeyEvent>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QVBoxLayout>

#include <memory>

namespace kivo {

VeskJobsWindow::VeskJobsWindow(JobCenter& jobs, VeskJobUndo& undo, QWidget* parent)
    : QWidget(parent, Qt::Window)
    , m_list(new JobCenterListView(jobs))
    , m_scroll(new QScrollArea(this))
{
    setWindowTitle(QString::fromStdString(localized("KivoVeskApp", "Jobs")));
    QScrollArea* scroll = m_scroll;
    scroll->setWidget(m_list);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(scroll);
    resize(m_list->sizeHint().width(), 360);
    // The newest job is appended last: once the list has grown for it, the
    // view goes to the end so that it is the one in sight. Its reasons come
    // when it ends and grow its row again: a view at the end stays at the end,
    // so they are read whole; one the user scrolled back stays where it is.
    auto jobCount = std::make_shared<std::size_t>(jobs.jobs().size());
    auto follow = std::make_shared<bool>(false);
    connect(&jobs, &JobCenter::jobsChanged, this, [&jobs, jobCount, follow] {
        *follow = jobs.jobs().size() > *jobCount;
        *jobCount = jobs.jobs().size();
    });
    QScrollBar* bar = scroll->verticalScrollBar();
    auto atEnd = std::make_shared<bool>(true);
    connect(bar, &QScrollBar::valueChanged, this, [bar, atEnd](int value) { *atEnd = value >= bar->maximum(); });
    connect(bar, &QScrollBar::rangeChanged, this, [bar, follow, atEnd](int, int maximum) {
        if (!*follow && !*atEnd)
            return;
        *follow = false;
        bar->setValue(maximum);
    });
    // The row chosen by keyboard is kept in sight, below the header that
    // stays at the top.
    connect(m_list, &JobCenterListView::currentRowChanged, this, [scroll](const QRect& row) {
        scroll->ensureVisible(row.center().x(), row.center().y(), 0, row.height() / 2 + JobCenterListView::headerHeight);
    });
    connect(m_list, &JobCenterListView::undoRequested, &undo, [&undo](const QUuid& id) { undo.undo(id); });
}

void VeskJobsWindow::present()
{
    // A minimised window stays minimised through show() and raise(), and the
    // desktop ignores the activation of a window it does not map: the failure
    // that called for it would be seen by no one.
    const bool minimised = isMinimized();
    if (minimised)
        setWindowState(windowState() & ~Qt::WindowMinimized);
    show();
    raise();
    activateWindow();
    if (minimised)
        scrollToNewest();
}

void VeskJobsWindow::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    scrollToNewest();
}

void VeskJobsWindow::scrollToNewest()
{
    // A hidden window's scroll area hears nothing of the list's growth: the
    // rows of the jobs run meanwhile were laid out, but the list kept its old
    // height, and the newest rows lay past its end where no scrolling
    // reached. The scroll area takes the list's height now, and the window
    // comes up at the end, where the job that brought it up is.
    QEvent request(QEvent::LayoutRequest);
    QCoreApplication::sendEvent(m_scroll, &request);
    m_scroll->verticalScrollBar()->setValue(m_scroll->verticalScrollBar()->maximum());
}

void VeskJobsWindow::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

}
