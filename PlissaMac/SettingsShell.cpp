/*
 * Joins a searchable pane list with the page of the selected pane. The caller owns the selection
 * and the shell reads it through a resolver, so list and page work from the same corrected id.
 * Changes to panes or selection run through refreshSidebar() and refreshDetail(), while a query
 * change refreshes only the list and hands the text to the shared query object. Pages are built on
 * demand by their pane, and the current one is kept for as long as its id stays displayed.
 */
#include "PlissaMac/SettingsShell.h"

#include "PlissaCore/PlissaAppearance.h"
#include "PlissaCore/PlissaChrome.h"
#include "PlissaCore/PlissaPalette.h"
#include "PlissaMac/PlissaMacStrings.h"
#include "PlissaMac/SettingsSearchField.h"
#include "PlissaMac/SettingsShellMetrics.h"
#include "PlissaMac/SettingsSidebarList.h"
#include "PlissaSettings/SettingsSearch.h"
#include "PlissaSettings/SettingsSearchQuery.h"

#include <QEvent>
#include <QPainter>
#include <QShortcut>
#include <QSplitter>
#include <QVBoxLayout>

namespace kivo {

using namespace SettingsShellMetrics;

namespace {

// The sidebar column's backdrop: a quiet tone apart from the page, with a
// hairline on its trailing edge.
class SidebarColumn : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        const bool dark = PlissaAppearance::isDark();
        painter.fillRect(rect(), dark ? QColor(37, 38, 43) : QColor(236, 236, 240));
        painter.setPen(dark ? QColor(0, 0, 0, 90) : QColor(0, 0, 0, 30));
        // The column's trailing edge is its last pixel column, or column 0 when the layout runs
        // right to left.
        const int x = layoutDirection() == Qt::RightToLeft ? 0 : width() - 1;
        painter.drawLine(x, 0, x, height());
    }
};

}

SettingsShell::SettingsShell(std::vector<SettingsPane> panes, Binding selection, std::string fallback, QWidget* parent)
    : QWidget(parent)
    , m_panes(std::move(panes))
    , m_selection(std::move(selection))
    , m_fallback(std::move(fallback))
{
    setAttribute(Qt::WA_StyledBackground, false);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    m_splitter = new QSplitter(Qt::Horizontal, this);
    m_splitter->setChildrenCollapsible(false);
    m_splitter->setHandleWidth(1);
    outer->addWidget(m_splitter);

    // Sidebar column: search field above the list.
    m_sidebarColumn = new SidebarColumn;
    m_sidebarColumn->setMinimumWidth(int(sidebarMinWidth));
    m_sidebarColumn->setMaximumWidth(int(sidebarMaxWidth));
    auto* sidebarLayout = new QVBoxLayout(m_sidebarColumn);
    sidebarLayout->setContentsMargins(0, int(sidebarTopPadding), 0, 0);
    sidebarLayout->setSpacing(0);
    m_searchField = new SettingsSearchField(m_sidebarColumn);
    // The field gets a layout of its own so that its side padding does not narrow the list below.
    auto* fieldRow = new QVBoxLayout;
    fieldRow->setContentsMargins(int(searchFieldHorizontalPadding), 0, int(searchFieldHorizontalPadding), 0);
    fieldRow->addWidget(m_searchField);
    sidebarLayout->addLayout(fieldRow);
    m_sidebar = new SettingsSidebarList(m_sidebarColumn);
    sidebarLayout->addWidget(m_sidebar, 1);
    m_splitter->addWidget(m_sidebarColumn);

    // Detail column: the page of the displayed pane.
    m_detailColumn = new QWidget;
    m_detailLayout = new QVBoxLayout(m_detailColumn);
    m_detailLayout->setContentsMargins(0, int(detailTopPadding), 0, 0);
    m_detailLayout->setSpacing(0);
    m_splitter->addWidget(m_detailColumn);
    m_splitter->setStretchFactor(0, 0);
    m_splitter->setStretchFactor(1, 1);
    // Starts at 232 for the sidebar and 548 for the page. The stretch factors above give extra
    // window width to the page.
    m_splitter->setSizes({ int(sidebarIdealWidth), 548 });

    m_searchQuery = new SettingsSearchQuery(this);
    SettingsSearchQuery::install(m_detailColumn, m_searchQuery);

    // Connected after m_searchQuery exists, because setQuery() writes to it without a null check.
    m_searchField->setQuerySetter([this](const QString& text) { setQuery(text); });

    auto* find = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_F), this);
    find->setContext(Qt::WindowShortcut);
    connect(find, &QShortcut::activated, this, &SettingsShell::focusSearch);
    // Escape anywhere in the window that no control consumes clears the search.
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    // While the search field has focus it claims Escape itself, so this shortcut serves the rest
    // of the window.
    escape->setContext(Qt::WindowShortcut);
    connect(escape, &QShortcut::activated, this, [this] { setQuery(QString()); });

    restyle();
    // The selection is corrected once when the shell first appears.
    correctSelection();
    refreshSidebar();
    refreshDetail();
    m_searchField->updateFromShell(m_query, locale());
}

SettingsShell::~SettingsShell() = default;

std::vector<std::string> SettingsShell::paneIDs() const
{
    std::vector<std::string> ids;
    ids.reserve(m_panes.size());
    for (const SettingsPane& pane : m_panes)
        ids.push_back(pane.id);
    return ids;
}

std::string SettingsShell::resolvedSelection() const
{
    // Without a getter the resolver is given no current id and has only the pane ids and the
    // fallback to go by.
    const std::optional<std::string> current
        = m_selection.get ? std::optional<std::string>(m_selection.get()) : std::nullopt;
    return SettingsSelection::resolve(current, paneIDs(), m_fallback);
}

void SettingsShell::correctSelection()
{
    const std::string resolved = resolvedSelection();
    // Written back only when it differs. A caller that answers a write by calling
    // selectionChanged() therefore comes here again, finds the stored value equal and stops. With
    // no setter the caller's value stays as it is, and the shell still works with the resolved
    // one.
    if (m_selection.get && m_selection.set && resolved != m_selection.get())
        m_selection.set(resolved);
}

void SettingsShell::setPanes(std::vector<SettingsPane> panes)
{
    // Taken before the move replaces the panes. If the ids come back the same and in the same
    // order, the caller's selection is not touched.
    const std::vector<std::string> before = paneIDs();
    m_panes = std::move(panes);
    if (paneIDs() != before)
        correctSelection();
    // A changed pane may build a different page.
    m_displayedID.reset();
    refreshSidebar();
    refreshDetail();
}

void SettingsShell::selectionChanged()
{
    correctSelection();
    refreshSidebar();
    refreshDetail();
}

void SettingsShell::setQuery(const QString& query)
{
    // Ends the echo from the search field. For setQuery("ab") from outside, m_query becomes "ab",
    // the field takes the text and its change signal calls back here with "ab", which now matches.
    if (query == m_query) {
        m_searchField->updateFromShell(m_query, locale());
        return;
    }
    // Must be stored before the field is updated, or the nested call would see the old query and
    // recurse.
    m_query = query;
    m_searchField->updateFromShell(m_query, locale());
    // As typed: the rows trim and fold it themselves.
    m_searchQuery->setText(m_query);
    refreshSidebar();
}

void SettingsShell::refreshSidebar()
{
    SettingsSidebarList::Binding binding;
    binding.get = [this]() -> std::optional<std::string> { return resolvedSelection(); };
    // A choice in the list goes through the resolver before it reaches the caller, so an empty
    // choice is turned into an id too. Both halves are then refreshed here, without relying on the
    // caller to call selectionChanged(); if it does so anyway, the second refreshDetail() keeps
    // the page it finds. With no setter a choice changes nothing.
    binding.set = [this](const std::optional<std::string>& value) {
        if (!m_selection.set)
            return;
        m_selection.set(SettingsSelection::resolve(value, paneIDs(), m_fallback));
        refreshSidebar();
        refreshDetail();
    };
    // The filter narrows only the rows. A selected pane that does not match the query stays
    // selected and its page stays open.
    m_sidebar->refresh(SettingsSearch::filter(m_panes, m_query.toStdString()), binding);
}

void SettingsShell::refreshDetail()
{
    // The page never follows the search: it always comes from all panes.
    const std::string resolved = resolvedSelection();
    const SettingsPane* shown = nullptr;
    for (const SettingsPane& pane : m_panes) {
        // If two panes share an id, the first one supplies the page.
        if (pane.id == resolved) {
            shown = &pane;
            break;
        }
    }
    const std::optional<std::string> shownID = shown ? std::optional<std::string>(shown->id) : std::nullopt;
    // Keeps the existing page, with whatever the user has entered or scrolled to, when its pane is
    // still the one to show. If the page was destroyed elsewhere, the QPointer is null and the
    // page is built again.
    if (shownID == m_displayedID && (m_page || !shown))
        return;
    if (m_page) {
        // Deletion waits for the event loop, since the page may be handling the event that led
        // here. Hiding it at once keeps it from showing beside its successor until then.
        m_page->hide();
        m_page->deleteLater();
        m_page = nullptr;
    }
    // Recorded before the page is built, so displayedPaneID() names the pane even when
    // makeContent() returns null. The next refresh then tries again, because m_page is still
    // empty.
    m_displayedID = shownID;
    if (!shown)
        return;
    QWidget* page = shown->makeContent();
    if (!page)
        return;
    m_page = page;
    // The layout reparents the page to the detail column, which owns it from here on.
    m_detailLayout->addWidget(page, 1, Qt::Alignment());
    page->show();
}

void SettingsShell::focusSearch()
{
    if (!m_searchField || !m_searchField->window())
        return;
    m_searchField->setFocus(Qt::ShortcutFocusReason);
    // Selecting the old query lets the next typed character replace it.
    m_searchField->selectAll();
}

bool SettingsShell::event(QEvent* event)
{
    switch (event->type()) {
    case QEvent::LocaleChange:
        m_searchField->updateFromShell(m_query, locale());
        // The rows are handed over again for the new locale; the open page is not rebuilt.
        refreshSidebar();
        break;
    case QEvent::ApplicationPaletteChange:
        restyle();
        break;
    default:
        break;
    }
    return QWidget::event(event);
}

void SettingsShell::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // The same colour pair opens the list in restyle(); change the two together.
    painter.fillRect(rect(), PlissaAppearance::isDark() ? QColor(29, 30, 34) : QColor(250, 250, 251));
}

void SettingsShell::restyle()
{
    // The shell's controls follow the kit's appearance even where the
    // desktop palette has not caught up (or a test pins the appearance).
    const bool dark = PlissaAppearance::isDark();
    QPalette palette = plissaPalette(this->palette(),
        { dark ? QColor(29, 30, 34) : QColor(250, 250, 251), dark ? QColor(44, 45, 51) : QColor(255, 255, 255),
            dark ? QColor(38, 39, 44) : QColor(244, 244, 246), dark ? QColor(58, 60, 67) : QColor(255, 255, 255),
            dark ? PlissaChrome::navy().color() : QColor(Qt::white) });
    palette.setColor(QPalette::Shadow, QColor(0, 0, 0, dark ? 160 : 60));
    // Setting a palette notifies this widget and its children, so an equal one is not set again.
    if (palette != this->palette())
        setPalette(palette);
}

}
