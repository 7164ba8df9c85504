/*
 * Paints the center's jobs as rows below a header pinned to the top of the visible part, and turns
 * mouse and key input into cancel, undo, clear and unfold. Geometry comes from layoutRows(), which
 * caches the measured rows for one width; painting, hit tests, tooltips, size hints and the
 * accessibility code share it, so they agree on where a row is. Changes to the list or to a record
 * pass through relayout(), which marks what is stale, has it measured again and redraws as little
 * as the height allows. The chosen row is an index, while unfolded and stale rows are remembered
 * by job id.
 */
#include "KivoInteraction/Jobs/JobCenterListView.h"

#include "KivoInteraction/Jobs/JobCenter.h"
#include "KivoInteraction/Jobs/JobCenterListAccessible.h"
#include "KivoInteraction/Jobs/JobCenterText.h"
#include "Platform/LanguageDirection.h"
#include "PlissaCore/PlissaChrome.h"

#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtGui/QTextLayout>
#include <QtWidgets/QToolTip>

#include <algorithm>
#include <cmath>
#include <map>

namespace kivo {

namespace {

// The title starts 6 below the row's top and is 20 high, so the wrapped lines begin at 26.
constexpr int jobListLinesTop = 26;
// Taken off the minimum row height and added again between frames, so rows of minimum height
// repeat every rowHeight pixels.
constexpr int jobListRowGap = 4;

QFont jobListFont(QFont font, int pixelSize, bool semibold)
{
    font.setPixelSize(pixelSize);
    font.setWeight(semibold ? QFont::DemiBold : QFont::Normal);
    return font;
}

void jobListText(QPainter& painter, const QRectF& rect, const QString& text, const QFont& font, const QColor& color,
    Qt::Alignment alignment = Qt::AlignLeft)
{
    painter.setFont(font);
    painter.setPen(color);
    painter.drawText(rect, int(alignment | Qt::AlignVCenter), QFontMetrics(font).elidedText(text, Qt::ElideMiddle, int(rect.width())));
}

// A reason is wrapped, not cut: at word boundaries, and inside a word (a long
// file name) only where one word is wider than the line.
int jobListWrap(QTextLayout& layout, int width)
{
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    // The reason's paragraph reads in the app's language's direction, not in
    // that of a name at its start.
    option.setTextDirection(sentencesReadRightToLeft() ? Qt::RightToLeft : Qt::LeftToRight);
    layout.setTextOption(option);
    layout.beginLayout();
    double y = 0;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        // A very narrow list can give a width of zero or less; one pixel still lets the layout go
        // on.
        line.setLineWidth(std::max(width, 1));
        line.setPosition(QPointF(0, y));
        y += line.height();
    }
    layout.endLayout();
    // Rounded up, so that the whole-pixel rectangle made from this height holds the last line
    // completely.
    return int(std::ceil(y));
}

void jobListBar(QPainter& painter, const QRect& track, double fraction)
{
    QPainterPath whole;
    whole.addRoundedRect(track, 2, 2);
    painter.fillPath(whole, PlissaChrome::hairline().color());
    // std::clamp would hand a NaN through, because comparisons with it are false, so it becomes 0
    // first. A fraction of 1.2 fills the track exactly.
    const double clamped = std::clamp(std::isnan(fraction) ? 0.0 : fraction, 0.0, 1.0);
    if (clamped <= 0)
        return;
    QPainterPath done;
    done.addRoundedRect(QRectF(track.x(), track.y(), track.width() * clamped, track.height()), 2, 2);
    painter.fillPath(done, PlissaChrome::accent().color());
}

QColor jobListLineColor(JobRowText::Line::Tone tone)
{
    switch (tone) {
    case JobRowText::Line::Tone::alarming:
        return PlissaChrome::danger().color();
    case JobRowText::Line::Tone::showsMore:
        return PlissaChrome::accent().color();
    case JobRowText::Line::Tone::plain:
        break;
    }
    return PlissaChrome::inkSecondary().color();
}

}

JobCenterListView::JobCenterListView(JobCenter& center, QWidget* parent)
    : QWidget(parent)
    , m_center(center)
{
    JobCenterListAccessible::install();
    setAccessibleName(QString::fromStdString(jobCenterText("Jobs")));
    setFocusPolicy(Qt::StrongFocus);
    QObject::connect(&center, &JobCenter::jobsChanged, this, [this] {
        // After clearing, the chosen index may lie past the end: with index 4 and two jobs left it
        // becomes 1. An empty list gives -1, which means that no row is chosen.
        m_current = std::min(m_current, int(m_center.jobs().size()) - 1);
        watchRecords();
        relayout(std::nullopt);
    });
    QObject::connect(&center, &JobCenter::hasUnseenFailuresChanged, this, [this] { update(); });
    watchRecords();
}

// Rebuilds the connections from nothing. Without the disconnects, a record that stays in the list
// would be connected again at each list change and cause several relayouts per change. The handler
// captures the id, not the index, since rows can move.
void JobCenterListView::watchRecords()
{
    for (const QMetaObject::Connection& watch : m_recordWatches)
        QObject::disconnect(watch);
    m_recordWatches.clear();
    for (const auto& record : m_center.jobs()) {
        m_recordWatches.push_back(
            QObject::connect(record.get(), &JobRecord::changed, this, [this, id = record->id()] { relayout(id); }));
    }
}

void JobCenterListView::relayout(std::optional<QUuid> changedRow)
{
    // A finished job's reasons take room: the list's height follows its rows,
    // and only then is the layout around it asked again (not at every tick of
    // progress), and the whole list drawn again. Otherwise only the changed
    // row is drawn, and the header with the overall progress.
    const bool laidOut = m_laidOutWidth >= 0;
    // Taken from the cached rows before anything is marked stale, as heightForWidth() below
    // replaces them. Until a first layout exists there is no height to compare, and everything is
    // redrawn.
    const int before = laidOut ? listHeight(m_layout) : -1;
    auto frameOf = [this](const QUuid& id) {
        const auto row = std::find_if(m_layout.begin(), m_layout.end(), [&](const RowLayout& laid) { return laid.job == id; });
        return row == m_layout.end() ? QRect() : row->frame;
    };
    QRect touched;
    if (changedRow) {
        m_staleRows.insert(*changedRow);
        touched = frameOf(*changedRow);
    } else {
        m_rowsChanged = true;
    }
    if (!laidOut || heightForWidth(width()) != before || !changedRow) {
        updateGeometry();
        update();
        return;
    }
    // heightForWidth() has measured the row again by now, so this joins its old frame with its new
    // one. The extra pixel covers smoothed edges and matches the margin in paintEvent().
    update(touched.united(frameOf(*changedRow)).adjusted(-1, -1, 1, 1));
    update(QRect(0, pinnedTop(), width(), headerHeight));
}

int JobCenterListView::listHeight(const std::vector<RowLayout>& rows)
{
    // QRect::bottom() is the last pixel inside, hence the + 1. A last frame with top 100 and
    // height 40 has bottom 139, so the rows end at 144 and the list at 152. An empty list keeps
    // the room of one row.
    const int bottom = rows.empty() ? headerHeight + rowHeight : rows.back().frame.bottom() + 1 + jobListRowGap;
    return bottom + 8;
}

// Text starts 10 inside the frame, and both deductions leave 11 pixels before the control at the
// right. In a frame 300 wide, text beside Undo ends at 230 and the control starts at 241; without
// Undo it ends at 248 and the cancel mark starts at 269.
int JobCenterListView::lineRoom(int rowWidth, bool offersUndo) const
{
    return rowWidth - (offersUndo ? 80 : 52);
}

JobRowText JobCenterListView::rowText(int index) const
{
    const auto& jobs = m_center.jobs();
    if (index < 0 || index >= int(jobs.size()))
        return {};
    // The unfolded state goes into the text itself, so painting and the accessibility elements
    // show the same failures.
    return JobRowText::of(*jobs[std::size_t(index)], m_unfolded.count(jobs[std::size_t(index)]->id()) > 0);
}

JobCenterListView::RowLayout JobCenterListView::layoutRow(int index, int width, int top) const
{
    ++m_rowsLaidOut;
    const JobRecord& job = *m_center.jobs()[std::size_t(index)];
    const QFont lineFont = jobListFont(font(), 11, false);
    RowLayout row;
    row.job = job.id();
    row.text = rowText(index);
    // 8 is the frame's distance from the list's edge and 10 the text's inset in the frame; the 16
    // below is the frame's margin on both sides.
    const int left = 8 + 10;
    const int room = lineRoom(width - 16, job.offersUndo());
    int y = top + jobListLinesTop;
    for (const JobRowText::Line& line : row.text.lines) {
        auto layout = std::make_shared<QTextLayout>(QString::fromStdString(jobLineKeepingNamesWhole(line.text)), lineFont);
        const int height = jobListWrap(*layout, room);
        row.lines.push_back(QRect(left, y, room, height));
        row.wrapped.push_back(std::move(layout));
        y += height;
    }
    // A row with few or no lines keeps the minimum height. Otherwise 6 pixels follow the last
    // line: 40 pixels of lines make 26 + 40 + 6 = 72, if that is above the minimum.
    const int height = std::max(rowHeight - jobListRowGap, y + 6 - top);
    row.frame = QRect(8, top, width - 16, height);
    return row;
}

// Returns the cache untouched when width, list and rows are unchanged. A new width measures all
// rows again, because wrapping depends on it; otherwise new and stale rows are measured and the
// others are moved into place. The reference is to m_layout, whose contents the next relayout
// replaces, so callers must not keep using rows from it after a change.
const std::vector<JobCenterListView::RowLayout>& JobCenterListView::layoutRows(int width) const
{
    const bool everyRow = width != m_laidOutWidth;
    if (!everyRow && !m_rowsChanged && m_staleRows.empty())
        return m_layout;
    std::map<QUuid, std::size_t> kept;
    if (!everyRow) {
        for (std::size_t i = 0; i < m_layout.size(); ++i)
            kept.emplace(m_layout[i].job, i);
    }
    const auto& jobs = m_center.jobs();
    std::vector<RowLayout> rows;
    rows.reserve(jobs.size());
    int top = headerHeight;
    for (int i = 0; i < int(jobs.size()); ++i) {
        const QUuid& id = jobs[std::size_t(i)]->id();
        const auto found = kept.find(id);
        if (found == kept.end() || m_staleRows.count(id) > 0) {
            rows.push_back(layoutRow(i, width, top));
        } else {
            // Moving empties the old entry, so m_layout is partly hollow until it is replaced
            // after the loop. layoutRow() must therefore not read it.
            RowLayout row = std::move(m_layout[found->second]);
            // If a row above grew by 30 pixels, the frame and line rectangles go down by 30. The
            // wrapped text needs no change, since its positions start at 0 and it is drawn at the
            // line rectangle's corner.
            const int shift = top - row.frame.top();
            row.frame.translate(0, shift);
            for (QRect& line : row.lines)
                line.translate(0, shift);
            rows.push_back(std::move(row));
        }
        top = rows.back().frame.bottom() + 1 + jobListRowGap;
    }
    m_layout = std::move(rows);
    m_staleRows.clear();
    m_rowsChanged = false;
    m_laidOutWidth = width;
    return m_layout;
}

int JobCenterListView::heightForWidth(int width) const
{
    return listHeight(layoutRows(width));
}

QSize JobCenterListView::sizeHint() const
{
    // The height is measured for the width the list has, but for no less than the 380 that the
    // hint asks for.
    const int width = std::max(this->width(), 380);
    return QSize(380, heightForWidth(width));
}

QSize JobCenterListView::minimumSizeHint() const
{
    return QSize(240, heightForWidth(width()));
}

int JobCenterListView::pinnedTop() const
{
    // Inside a scroll area the list's y turns negative: scrolled by 120 it is -120, and the header
    // is drawn at 120. An unscrolled list gives 0.
    return std::max(0, -y());
}

QRect JobCenterListView::rowRect(int index) const
{
    const auto& rows = layoutRows(width());
    if (index >= 0 && index < int(rows.size()))
        return rows[std::size_t(index)].frame;
    // An index without a row gets the place it would have if all rows had the minimum height.
    return QRect(8, headerHeight + index * rowHeight, width() - 16, rowHeight - jobListRowGap);
}

bool JobCenterListView::rowInSight(int index) const
{
    if (!isVisible())
        return false;
    QRect area = rowRect(index);
    // The header covers this strip, so a row wholly beneath it counts as out of sight; its
    // rectangle then becomes empty.
    area.setTop(std::max(area.top(), pinnedTop() + headerHeight));
    if (area.isEmpty())
        return false;
    // Carries the rectangle up through the parents, clipping it to each one, until the window is
    // reached. What is left is the part that no parent cuts off.
    for (const QWidget* widget = this; !widget->isWindow() && widget->parentWidget(); widget = widget->parentWidget())
        area = area.translated(widget->pos()).intersected(widget->parentWidget()->rect());
    return !area.isEmpty();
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

// Shares its place at the right with the cancel mark, so a click there is decided by the job's
// state as well as by position.
QRect JobCenterListView::undoControl(int index) const
{
    const QRect row = rowRect(index);
    return QRect(row.right() - 58, row.y() + 12, 52, 22);
}

QRect JobCenterListView::clearControl() const
{
    return QRect(width() - 70, pinnedTop() + 8, 62, 24);
}

void JobCenterListView::moveEvent(QMoveEvent* event)
{
    // A scroll area moves the list to scroll it: the header is drawn anew
    // where the sight now begins.
    QWidget::moveEvent(event);
    update();
}

void JobCenterListView::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const auto& jobs = m_center.jobs();
    const QColor ink = PlissaChrome::ink().color();
    const QColor secondary = PlissaChrome::inkSecondary().color();
    const QFont titleFont = jobListFont(font(), 12, false);
    const auto& rows = layoutRows(width());

    for (int i = 0; i < int(jobs.size()); ++i) {
        const JobRecord& job = *jobs[std::size_t(i)];
        const RowLayout& layout = rows[std::size_t(i)];
        const QRect row = layout.frame;
        // A progress tick asks for one row and the header, so rows outside the asked area are
        // skipped.
        if (!event->rect().intersects(row.adjusted(-1, -1, 1, 1)))
            continue;
        if (i == m_current && hasFocus()) {
            QPainterPath ring;
            ring.addRoundedRect(QRectF(row).adjusted(1, 1, -1, -1), 6, 6);
            painter.strokePath(ring, QPen(PlissaChrome::accent().color(), 2));
        }
        const int room = lineRoom(row.width(), job.offersUndo());
        jobListText(painter, QRectF(row.x() + 10, row.y() + 6, room, 20), QString::fromStdString(layout.text.title), titleFont,
            layout.text.failed ? PlissaChrome::danger().color() : ink);
        for (std::size_t line = 0; line < layout.text.lines.size(); ++line) {
            painter.setPen(jobListLineColor(layout.text.lines[line].tone));
            layout.wrapped[line]->draw(&painter, layout.lines[line].topLeft());
        }
        // The track stays until the job has a result; a queued job shows it empty.
        if (!job.result())
            jobListBar(painter, progressTrack(i), job.isQueued() ? 0.0 : job.progress());
        if (!job.result() && job.isCancellable()) {
            const QRect mark = cancelMark(i);
            QPainterPath circle;
            circle.addEllipse(mark);
            painter.fillPath(circle, PlissaChrome::hairline().color());
            jobListText(painter, mark.translated(0, -1), QStringLiteral("×"), jobListFont(font(), 14, false), secondary, Qt::AlignHCenter);
        }
        if (job.offersUndo()) {
            const QRect control = undoControl(i);
            QPainterPath pill;
            pill.addRoundedRect(control, 11, 11);
            painter.fillPath(pill, PlissaChrome::hairline().color());
            jobListText(painter, control, QString::fromStdString(jobCenterText("Undo")), titleFont, PlissaChrome::accent().color(),
                Qt::AlignHCenter);
        }
    }

    // The header last, over the rows that scrolled beneath it.
    const int top = pinnedTop();
    painter.fillRect(QRect(0, top, width(), headerHeight), palette().window());
    QString heading = QString::fromStdString(jobCenterText("Jobs"));
    // Adding 0.5 before the cut to int rounds to the nearest percent: 0.456 gives 46.1 and shows
    // 46.
    if (m_center.hasRunningJobs())
        heading += QStringLiteral(" · %1%").arg(int(m_center.aggregateProgress() * 100 + 0.5));
    jobListText(painter, QRectF(16, top + 8, width() - 100, 24), heading, jobListFont(font(), 13, true), ink);
    const bool anyFinished = std::any_of(jobs.begin(), jobs.end(), [](const auto& job) { return job->result().has_value(); });
    if (anyFinished)
        jobListText(painter, clearControl(), QString::fromStdString(jobCenterText("Clear")), titleFont, PlissaChrome::accent().color(),
            Qt::AlignRight);
    painter.fillRect(QRectF(0, top + headerHeight - 1, width(), 0.5), PlissaChrome::separator());
}

bool JobCenterListView::event(QEvent* event)
{
    // The rows were wrapped with the old font. No real width equals -1, so the next layoutRows()
    // measures them all again.
    if (event->type() == QEvent::FontChange)
        m_laidOutWidth = -1;
    // The whole text of a row on hover, for a reason wider than the window.
    if (event->type() == QEvent::ToolTip) {
        const QPoint p = static_cast<QHelpEvent*>(event)->pos();
        const auto& rows = layoutRows(width());
        for (const RowLayout& row : rows) {
            // A row beneath the header is hidden there and must not answer for it.
            if (p.y() >= pinnedTop() + headerHeight && row.frame.contains(p) && !row.text.lines.empty()) {
                QToolTip::showText(static_cast<QHelpEvent*>(event)->globalPos(), QString::fromStdString(row.text.wholeText()), this);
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
    // The control lies inside the header, so it is tested before the check below drops the
    // header's other clicks.
    if (clearControl().contains(p)) {
        m_center.clearFinished();
        return;
    }
    if (p.y() < pinnedTop() + headerHeight)
        return;
    // A copy on purpose: it keeps the records alive while a cancel or an undo changes the center's
    // own list.
    const auto jobs = m_center.jobs();
    const auto& rows = layoutRows(width());
    for (int i = 0; i < int(jobs.size()); ++i) {
        if (cancelMark(i).contains(p) && !jobs[std::size_t(i)]->result() && jobs[std::size_t(i)]->isCancellable()) {
            m_center.cancel(jobs[std::size_t(i)]->id());
            return;
        }
        if (undoControl(i).contains(p) && jobs[std::size_t(i)]->offersUndo()) {
            emit undoRequested(jobs[std::size_t(i)]->id());
            return;
        }
        const RowLayout& row = rows[std::size_t(i)];
        // The line that folds or unfolds the failures is looked for at the end of the row's text,
        // and a click counts only on that line.
        if (!row.text.lines.empty() && row.text.lines.back().tone == JobRowText::Line::Tone::showsMore && row.lines.back().contains(p)) {
            toggleAllFailures(i);
            return;
        }
    }
}

void JobCenterListView::choose(int row)
{
    const int count = int(m_center.jobs().size());
    if (count == 0)
        return;
    // Arrow keys may step past either end and stop here: of three rows, 3 becomes 2 and -1 becomes
    // 0.
    m_current = std::clamp(row, 0, count - 1);
    update();
    emit currentRowChanged(rowRect(m_current));
    JobCenterListAccessible::announceCurrentRow(this, m_current);
}

void JobCenterListView::toggleAllFailures(int row)
{
    const auto& jobs = m_center.jobs();
    // Also turns away -1, so keyPressEvent() can pass m_current without a check of its own.
    if (row < 0 || row >= int(jobs.size()) || !JobRowText::foldsFailures(*jobs[std::size_t(row)]))
        return;
    const QUuid id = jobs[std::size_t(row)]->id();
    // erase() returns how many ids it removed; 0 means the row was folded, so it is unfolded now.
    if (!m_unfolded.erase(id))
        m_unfolded.insert(id);
    relayout(id);
}

void JobCenterListView::focusInEvent(QFocusEvent* event)
{
    QWidget::focusInEvent(event);
    // Reached by Tab, the list starts at the newest job, the one just run.
    const bool byKeyboard = event->reason() == Qt::TabFocusReason || event->reason() == Qt::BacktabFocusReason;
    // Records are appended, so the last index is the newest job. An empty list passes -1, which
    // choose() ignores. A row chosen earlier is kept, and focus by mouse chooses none.
    if (byKeyboard && m_current < 0)
        choose(int(m_center.jobs().size()) - 1);
    update();
}

void JobCenterListView::focusOutEvent(QFocusEvent* event)
{
    QWidget::focusOutEvent(event);
    update();
}

void JobCenterListView::keyPressEvent(QKeyEvent* event)
{
    const int count = int(m_center.jobs().size());
    if (event->matches(QKeySequence::Undo)) {
        if (m_current >= 0 && m_current < count && m_center.jobs()[std::size_t(m_current)]->offersUndo())
            emit undoRequested(m_center.jobs()[std::size_t(m_current)]->id());
        // The shortcut is used up here even when the chosen job offers no undo.
        return;
    }
    switch (event->key()) {
    case Qt::Key_Down:
        // With no row chosen, Down enters at the first row and Up at the last.
        choose(m_current < 0 ? 0 : m_current + 1);
        return;
    case Qt::Key_Up:
        choose(m_current < 0 ? count - 1 : m_current - 1);
        return;
    case Qt::Key_Home:
        choose(0);
        return;
    case Qt::Key_End:
        choose(count - 1);
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        toggleAllFailures(m_current);
        // Unfolding can change the row's height, so its rectangle is sent again although the
        // chosen row is the same.
        if (m_current >= 0)
            emit currentRowChanged(rowRect(m_current));
        return;
    case Qt::Key_Delete:
        if (m_current >= 0 && m_current < count) {
            const auto& job = m_center.jobs()[std::size_t(m_current)];
            // A finished job stays in the list: the key cancels and does not remove.
            if (!job->result() && job->isCancellable())
                m_center.cancel(job->id());
        }
        return;
    default:
        QWidget::keyPressEvent(event);
    }
}

}
