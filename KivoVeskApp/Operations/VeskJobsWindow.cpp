#include "KivoVeskApp/Operations/VeskJobsWindow.h"

#include "KivoInteraction/Jobs/JobCenter.h"
#include "KivoInteraction/Jobs/JobCenterListView.h"
#include "KivoVeskApp/Operations/VeskJobUndo.h"
#include "Platform/Localization.h"

#include <QtWidgets/QScrollArea>
#include <QtWidgets/QVBoxLayout>

namespace kivo {

VeskJobsWindow::VeskJobsWindow(JobCenter& jobs, VeskJobUndo& undo, QWidget* parent)
    : QWidget(parent, Qt::Window)
    , m_list(new JobCenterListView(jobs))
{
    setWindowTitle(QString::fromStdString(localized("KivoVeskApp", "Jobs")));
    auto* scroll = new QScrollArea(this);
    scroll->setWidget(m_list);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(scroll);
    resize(m_list->sizeHint().width(), 360);
    connect(m_list, &JobCenterListView::undoRequested, &undo, [&undo](const QUuid& id) { undo.undo(id); });
}

}
