#include "KivoInteraction/Jobs/JobCenterListView.h"

#include "KivoInteraction/Jobs/JobCenter.h"
#include "KivoInteraction/Jobs/JobCenterText.h"
#include "PlissaCore/PlissaChrome.h"

#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtWidgets/QToolTip>

#include <algorithm>

namespace kivo {

namespace {

void jobListText(QPainter& painter, const QRectF& rect, const QString& text, int pixelSize, bool semibold, const QColor& color,
    Qt::Alignment alignment = Qt::AlignLeft)
{
    QFont font = painter.font();
    font.setPixelSize(pixelSize);
    font.setWeight(semibold ? QFont::DemiBold : QFont::Normal);
    painter.setFont(font);
    painter.setPen(color);
    painter.drawText(rect, int(alignment | Qt::AlignVCenter), QFontMetrics(font).elidedText(text, Qt::ElideMiddle, int(rect.width())));
}

void jobListBar(QPainter& painter, const QRect& track, double fraction)
{
    QPainterPath whole;
    whole.addRoundedRect(track, 2, 2);
    painter.fillPath(whole, PlissaChrome::hairline().color());
    const double clamped = std::clamp(std::isnan(fraction) ? 0.0 : fraction, 0.0, 1.0);
    if (clamped <= 0)
        return;
    QPainterPath done;
    done.addRoundedRect(QRectF(track.x(), track.y(), track.width() * clamped, track.height()), 2, 2);
    painter.fillPath(done, PlissaChrome::accent().color());
}

}

JobCenterListView::JobCenterListView(JobCenter& center, QWidget* parent)
    : QWidget(parent)
    , m_center(center)
{
    setAccessibleName(QString::fromStdString(jobCenterText("Jobs")));
    QObject::connect(&center, &JobCenter::jobsChanged, this, [this] {
        watchRecords();
        updateGeometry();
        update();
    });
    QObject::connect(&center, &JobCenter::hasUnseenFailuresChanged, this, [this] { update(); });
    watchRecords();
}

void JobCenterListView::watchRecords()
{
    for (const QMetaObject::Connection& watch : m_recordWatches)
        QObject::disconnect(watch);
    m_recordWatches.clear();
    for (const auto& record : m_center.jobs())
        m_recordWatches.push_back(QObject::connect(record.get(), &JobRecord::changed, this, [this] { update(); }));
}

QSize JobCenterListView::sizeHint() const
{
    return QSize(380, headerHeight + rowHeight * int(std::max<std::size_t>(m_center.jobs().size(), 1)) + 8);
}

QSize JobCenterListView::minimumSizeHint() const
{
    return QSize(240, sizeHint().height());
}

QRect JobCenterListView::rowRect(int index) const
{
    return QRect(8, headerHeight + index * rowHeight, width() - 16, rowHeight - 4);
}

QRect JobCenterListView::progressTrack(int index) const
{
    const QRect row = rowRect(index);
    return QRect(row.x() + 10, row.y() + 30, row.width() - 52, 4);
}

QRect JobCenterListView::cancelMark(int index) const
{
    const QRect row = rowRect(index);
    return QRect(row.right() - 30, row.y() + 12, 22, 22);
}

QRect JobCenterListView::undoControl(int index) const
{
    const QRect row = rowRect(index);
    return QRect(row.right() - 58, row.y() + 12, 52, 22);
}

QRect JobCenterListView::clearControl() const
{
    return QRect(width() - 70, 8, 62, 24);
}

void JobCenterListView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const auto& jobs = m_center.jobs();
    const QColor ink = PlissaChrome::ink().color();
    const QColor secondary = PlissaChrome::inkSecondary().color();

    QString heading = QString::fromStdString(jobCenterText("Jobs"));
    if (m_center.hasRunningJobs())
        heading += QStringLiteral(" · %1%").arg(int(m_center.aggregateProgress() * 100 + 0.5));
    jobListText(painter, QRectF(16, 8, width() - 100, 24), heading, 13, true, ink);
    const bool anyFinished = std::any_of(jobs.begin(), jobs.end(), [](const auto& job) { return job->result().has_value(); });
    if (anyFinished)
        jobListText(painter, clearControl(), QString::fromStdString(jobCenterText("Clear")), 12, false, PlissaChrome::accent().color(), Qt::AlignRight);
    painter.fillRect(QRectF(0, headerHeight - 1, width(), 0.5), PlissaChrome::separator());

    for (int i = 0; i < int(jobs.size()); ++i) {
        const JobRecord& job = *jobs[i];
        const QRect row = rowRect(i);
        const bool failed = job.result() && !job.result()->failures.empty();
        const int room = row.width() - (job.offersUndo() ? 80 : 52);
        jobListText(painter, QRectF(row.x() + 10, row.y() + 6, room, 20), QString::fromStdString(job.title()), 12, false,
            failed ? PlissaChrome::danger().color() : ink);
        if (job.result()) {
            const auto& note = job.undoNote();
            const bool refused = note && note->state == JobRecord::UndoNote::State::refused;
            QString line = QString::fromStdString(note ? note->text : job.summaryText().value_or(std::string()));
            line.replace(QLatin1Char('\n'), QStringLiteral(" · "));
            jobListText(painter, QRectF(row.x() + 10, row.y() + 26, room, 16), line, 11, false,
                refused ? PlissaChrome::danger().color() : secondary);
        } else {
            jobListBar(painter, progressTrack(i), job.isQueued() ? 0.0 : job.progress());
        }
        if (!job.result() && job.isCancellable()) {
            const QRect mark = cancelMark(i);
            QPainterPath circle;
            circle.addEllipse(mark);
            painter.fillPath(circle, PlissaChrome::hairline().color());
            jobListText(painter, mark.translated(0, -1), QStringLiteral("×"), 14, false, secondary, Qt::AlignHCenter);
        }
        if (job.offersUndo()) {
            const QRect control = undoControl(i);
            QPainterPath pill;
            pill.addRoundedRect(control, 11, 11);
            painter.fillPath(pill, PlissaChrome::hairline().color());
            jobListText(painter, control, QString::fromStdString(jobCenterText("Undo")), 12, false,
                PlissaChrome::accent().color(), Qt::AlignHCenter);
        }
    }
}

bool JobCenterListView::event(QEvent* event)
{
    // An undo's reason can be longer than its row: the whole text on hover.
    if (event->type() == QEvent::ToolTip) {
        const QPoint p = static_cast<QHelpEvent*>(event)->pos();
        const auto& jobs = m_center.jobs();
        for (int i = 0; i < int(jobs.size()); ++i) {
            if (rowRect(i).contains(p) && jobs[i]->undoNote()) {
                QToolTip::showText(static_cast<QHelpEvent*>(event)->globalPos(), QString::fromStdString(jobs[i]->undoNote()->text), this);
                return true;
            }
        }
        QToolTip::hideText();
        event->ignore();
        return true;
    }
    return QWidget::event(event);
}

void JobCenterListView::mouseReleaseEvent(QMouseEvent* event)
{
    const QPoint p = event->position().toPoint();
    if (clearControl().contains(p)) {
        m_center.clearFinished();
        return;
    }
    const auto jobs = m_center.jobs();
    for (int i = 0; i < int(jobs.size()); ++i) {
        if (cancelMark(i).contains(p) && !jobs[i]->result() && jobs[i]->isCancellable()) {
            m_center.cancel(jobs[i]->id());
            return;
        }
        if (undoControl(i).contains(p) && jobs[i]->offersUndo()) {
            emit undoRequested(jobs[i]->id());
            return;
        }
    }
}

}
