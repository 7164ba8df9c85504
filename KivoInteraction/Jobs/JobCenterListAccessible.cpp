/*
 * Presents the painted job list to assistive technologies, although its rows are not widgets. A
 * row element keeps its job's id and looks up the index anew for each question, so it still
 * answers for the same job after the list shifts. The list interface makes row elements on demand
 * in child(), remembers their registered ids in m_rows, and deletes them once their job has left
 * the list or the interface itself goes. install() must run before a list is first asked for its
 * interface.
 */
#include "KivoInteraction/Jobs/JobCenterListAccessible.h"

#include "KivoInteraction/Jobs/JobCenter.h"
#include "KivoInteraction/Jobs/JobCenterListView.h"

#include <algorithm>

namespace kivo {

JobRowAccessibilityElement::JobRowAccessibilityElement(JobCenterListView* view, QUuid jobID)
    : m_view(view)
    , m_jobID(jobID)
{
}

// Gives -1 both when the view is destroyed and when the job was cleared. The other methods test
// the index before they use m_view, so a non-negative index also vouches for the pointer.
int JobRowAccessibilityElement::row() const
{
    if (!m_view)
        return -1;
    const auto& jobs = m_view->center().jobs();
    auto found = std::find_if(jobs.begin(), jobs.end(), [this](const auto& job) { return job->id() == m_jobID; });
    return found == jobs.end() ? -1 : int(found - jobs.begin());
}

bool JobRowAccessibilityElement::isValid() const
{
    return row() >= 0;
}

QWindow* JobRowAccessibilityElement::window() const
{
    return m_view ? m_view->window()->windowHandle() : nullptr;
}

QAccessibleInterface* JobRowAccessibilityElement::parent() const
{
    return m_view ? QAccessible::queryAccessibleInterface(m_view.data()) : nullptr;
}

QString JobRowAccessibilityElement::text(QAccessible::Text kind) const
{
    const int index = row();
    if (index < 0)
        return {};
    const JobRowText text = m_view->rowText(index);
    if (kind == QAccessible::Name)
        return QString::fromStdString(text.title);
    if (kind != QAccessible::Description)
        return {};
    QStringList lines;
    for (const JobRowText::Line& line : text.lines)
        lines << QString::fromStdString(line.text);
    return lines.join(QLatin1Char('\n'));
}

QRect JobRowAccessibilityElement::rect() const
{
    const int index = row();
    if (index < 0)
        return {};
    const QRect frame = m_view->rowRect(index);
    // rowRect() is in the view's coordinates, while accessibility clients expect screen
    // coordinates.
    return QRect(m_view->mapToGlobal(frame.topLeft()), frame.size());
}

QAccessible::State JobRowAccessibilityElement::state() const
{
    QAccessible::State state;
    const int index = row();
    state.invalid = index < 0;
    state.focusable = true;
    state.focused = index >= 0 && index == m_view->currentRow() && m_view->hasFocus();
    state.offscreen = index >= 0 && !m_view->rowInSight(index);
    return state;
}

JobCenterListAccessible::JobCenterListAccessible(JobCenterListView* view)
    : QAccessibleWidget(view, QAccessible::List)
{
}

JobCenterListAccessible::~JobCenterListAccessible()
{
    // Registered interfaces belong to Qt's accessibility cache, so they are deleted through their
    // ids and not with delete.
    for (const auto& entry : m_rows)
        QAccessible::deleteAccessibleInterface(entry.second);
}

JobCenterListView* JobCenterListAccessible::view() const
{
    return static_cast<JobCenterListView*>(widget());
}

int JobCenterListAccessible::childCount() const
{
    return int(view()->center().jobs().size());
}

QAccessibleInterface* JobCenterListAccessible::child(int index) const
{
    const auto& jobs = view()->center().jobs();
    // Elements of cleared jobs go; the others are kept.
    for (auto it = m_rows.begin(); it != m_rows.end();) {
        const bool present = std::any_of(jobs.begin(), jobs.end(), [&](const auto& job) { return job->id() == it->first; });
        if (present) {
            ++it;
        } else {
            QAccessible::deleteAccessibleInterface(it->second);
            it = m_rows.erase(it);
        }
    }
    if (index < 0 || index >= int(jobs.size()))
        return nullptr;
    const QUuid id = jobs[std::size_t(index)]->id();
    auto found = m_rows.find(id);
    // Registration happens once per listed job. Later calls find the id and return the same
    // interface, which indexOfChild() needs because it compares pointers.
    if (found == m_rows.end())
        found = m_rows.emplace(id, QAccessible::registerAccessibleInterface(new JobRowAccessibilityElement(view(), id))).first;
    return QAccessible::accessibleInterface(found->second);
}

int JobCenterListAccessible::indexOfChild(const QAccessibleInterface* child) const
{
    for (int index = 0; index < childCount(); ++index)
        if (this->child(index) == child)
            return index;
    return -1;
}

QAccessibleInterface* JobCenterListAccessible::focusChild() const
{
    const int current = view()->currentRow();
    return current >= 0 && view()->hasFocus() ? child(current) : nullptr;
}

void JobCenterListAccessible::install()
{
    // Each list view's constructor calls this; the flag keeps a second factory from being added.
    static bool installed = false;
    if (installed)
        return;
    installed = true;
    QAccessible::installFactory([](const QString& className, QObject* object) -> QAccessibleInterface* {
        // Qt offers a class name along with the object; the cast relies on that name. A null
        // result leaves the object to other factories.
        if (className == QLatin1String("kivo::JobCenterListView") && object && object->isWidgetType())
            return new JobCenterListAccessible(static_cast<JobCenterListView*>(object));
        return nullptr;
    });
}

void JobCenterListAccessible::announceCurrentRow(JobCenterListView* view, int row)
{
    if (!QAccessible::isActive())
        return;
    QAccessibleEvent focus(view, QAccessible::Focus);
    // The child number is the row's index, in the same order that child() uses.
    focus.setChild(row);
    QAccessible::updateAccessibility(&focus);
}

}
