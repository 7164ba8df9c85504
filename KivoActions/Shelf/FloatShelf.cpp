/*
 * Holds a set of files in a floating panel that shrinks by itself after a quiet period and
 * remembers where the user put it. State changes go through setState(), which announces a changed
 * selection, reconsiders the collapse timer and refreshes the controls. The panel is created on
 * the first show(), so the other methods must work without it. Previews load on pool threads and
 * return through the main thread, where the maps are filled. Delayed callbacks reach the shelf
 * through a weak link, which the destructor empties.
 */
#include "KivoActions/Shelf/FloatShelf.h"

#include "KivoActions/Shelf/FloatShelfPanel.h"
#include "KivoActions/Shelf/FloatSurface.h"
#include "KivoCore/Jobs/LocalEffectChannel.h"
#include "Platform/Defaults.h"
#include "Platform/MainThread.h"
#include "PlissaCore/FileTypeIcon.h"

#include <QtCore/QMimeDatabase>
#include <QtCore/QRegularExpression>
#include <QtCore/QThreadPool>
#include <QtGui/QGuiApplication>
#include <QtGui/QIcon>
#include <QtGui/QScreen>

#include <algorithm>
#include <cmath>

namespace kivo {

namespace {

constexpr auto shelfCollapseDelay = std::chrono::seconds(5);
const char* const shelfOriginKey = "floatPanelOrigin";
const char* const shelfListModeKey = "floatListMode";

// "{x, y}", the form the origin is stored in.
std::optional<QPoint> shelfParsePoint(const std::string& text)
{
    // Accepts the stored text only as a whole. The pattern lets "1.2.3" through, so the number
    // conversions below are checked as well.
    static const QRegularExpression form(QStringLiteral("^\\{\\s*(-?[0-9.]+)\\s*,\\s*(-?[0-9.]+)\\s*\\}$"));
    QRegularExpressionMatch match = form.match(QString::fromStdString(text));
    if (!match.hasMatch())
        return std::nullopt;
    bool xRead = false;
    bool yRead = false;
    double x = match.captured(1).toDouble(&xRead);
    double y = match.captured(2).toDouble(&yRead);
    if (!xRead || !yRead || !std::isfinite(x) || !std::isfinite(y))
        return std::nullopt;
    // Rounds to whole pixels, halves away from zero: "{12.5, -3}" becomes (13, -3).
    return QPoint(int(std::lround(x)), int(std::lround(y)));
}

}

// Shared by callbacks that may run after the shelf is gone. They hold it weakly and must also test
// shelf, since another holder can keep the link itself alive.
struct FloatShelf::Link {
    FloatShelf* shelf = nullptr;
};

ShelfSelectionObservation& ShelfSelectionObservation::shared()
{
    // Allocated once and not deleted, so the reference stays valid while other statics are being
    // destroyed.
    static auto* observation = new ShelfSelectionObservation;
    return *observation;
}

void ShelfSelectionObservation::advance()
{
    ++m_revision; // unsigned: wraps to 0 after 2^64 - 1
    emit revisionChanged(m_revision);
}

FloatShelf& FloatShelf::shared()
{
    MainThread::assertCurrent();
    static auto* shelf = new FloatShelf(Clock::system(), Defaults::standard());
    return *shelf;
}

void FloatShelf::installAsShared()
{
    // Registers a function, not the object, so the shelf is not created by this call itself.
    FloatShelfAccess::registerShared([]() -> FloatShelfAccess& { return FloatShelf::shared(); });
}

FloatShelf::FloatShelf(Clock& clock, Defaults& defaults, ShelfPreviewLoader::Sources previewSources)
    : m_collapseClock(clock)
    , m_defaults(defaults)
    , m_previewSources(std::move(previewSources))
    , m_link(std::make_shared<Link>())
{
    m_link->shelf = this;
    m_listMode = defaults.boolValue(shelfListModeKey).value_or(false);
    m_state.lastInteraction = clock.now();
}

FloatShelf::~FloatShelf()
{
    // The link is emptied first, so a callback that runs later finds no shelf. Running preview
    // loads are not waited for; their results are dropped.
    m_link->shelf = nullptr;
    if (m_effectChannel && m_effectSubscription)
        m_effectChannel->unsubscribe(*m_effectSubscription);
    for (auto& [url, token] : m_previewTasks)
        token.cancel();
}

QWidget* FloatShelf::panel() const
{
    return m_panel.get();
}

void FloatShelf::touch()
{
    // Changes are made on a copy, so setState() can still compare the old selection with the new
    // one.
    FloatShelfState changed = m_state;
    changed.lastInteraction = m_collapseClock.clock().now();
    setState(changed);
}

void FloatShelf::setState(FloatShelfState state)
{
    // Must be compared before the move below, which overwrites the old state.
    const bool selectionChanged = state.selection != m_state.selection;
    m_state = std::move(state);
    if (selectionChanged)
        ShelfSelectionObservation::shared().advance();
    scheduleCollapse();
    if (m_surface)
        m_surface->refreshControls();
}

void FloatShelf::itemsChanged(const std::vector<FileItem>& previous)
{
    // The revision advances on item changes too, even when the set of selected URLs stays the
    // same. The surface needs the old list to settle its focus.
    ShelfSelectionObservation::shared().advance();
    if (m_surface) {
        m_surface->reconcileFocus(previous);
        m_surface->clampScrollOffset();
        m_surface->refreshControls();
        m_surface->update();
    }
}

QImage FloatShelf::iconFor(const QUrl& url) const
{
    // Matches on the file name alone, so no file content is read on this thread.
    const QMimeType type = QMimeDatabase().mimeTypeForFile(url.toLocalFile(), QMimeDatabase::MatchExtension);
    const QIcon icon = fileTypeIcon(type);
    if (icon.isNull())
        return {};
    return icon.pixmap(64, 64).toImage();
}

void FloatShelf::add(const std::vector<FileItem>& items)
{
    for (const FileItem& item : items) {
        // Compares URLs against the live list, so a duplicate within items is skipped as well.
        // This method neither lays out the panel nor loads previews; show() does both.
        bool present = std::any_of(m_items.begin(), m_items.end(), [&](const FileItem& held) { return held.url == item.url; });
        if (present)
            continue;
        // The lease is stored under the item's URL before the item is listed, and remove() drops
        // it under the same key.
        m_scopeLeases[item.url] = SecurityScopeLease::make({ item.url });
        std::vector<FileItem> previous = m_items;
        m_items.push_back(item);
        itemsChanged(previous);
        // The type icon stands in until a thumbnail arrives, and stays if none does.
        m_previews[item.url] = iconFor(item.url);
    }
}

void FloatShelf::makePanel()
{
    auto panel = std::make_unique<FloatShelfPanel>(*this);
    m_surface = panel->surface();
    m_panel = std::move(panel);
    // A missing or unreadable origin leaves m_expandedOrigin empty, and layoutPanel() then uses
    // its default place.
    if (std::optional<std::string> stored = m_defaults.stringValue(shelfOriginKey))
        m_expandedOrigin = shelfParsePoint(*stored);
}

void FloatShelf::show()
{
    if (!m_panel)
        makePanel();
    touch();
    expand();
    m_panel->show();
    if (QGuiApplication::platformName() == QLatin1String("xcb"))
        m_panel->raise();
    // touch() and expand() have already tried to schedule, but on a first show the panel was still
    // hidden and gave no deadline. It has to be asked again once visible.
    scheduleCollapse();
    startPreviewTasks();
}

void FloatShelf::expand()
{
    FloatShelfState changed = m_state;
    changed.isCollapsed = false;
    // The state has to change before layoutPanel(), which reads isCollapsed to choose the size.
    setState(changed);
    touch();
    layoutPanel(true);
}

void FloatShelf::collapse()
{
    if (!m_panel || m_state.isDragging || m_state.ownsActionInteraction)
        return;
    // Saves the bottom-left corner while the panel still has its full size. If it is already
    // collapsed, its position is the docked one and must not replace the saved one.
    if (!m_state.isCollapsed)
        m_expandedOrigin = QPoint(m_panel->x(), m_panel->y() + m_panel->height());
    FloatShelfState changed = m_state;
    changed.isCollapsed = true;
    setState(changed);
    layoutPanel(true);
}

int FloatShelf::expandedHeight(int itemCount, bool listMode)
{
    // Grid rows hold three items, rounded up: 4 items make 2 rows and 260 in height. In list mode
    // 6 items give 398, and 7 would give 451 but are held to 440.
    int height = listMode ? 53 * itemCount + 80 : 90 * ((itemCount + 2) / 3) + 80;
    return std::min(height, 440);
}

void FloatShelf::layoutPanel(bool)
{
    // Moves are immediate: the desktop animates nothing for a frameless panel.
    if (!m_panel)
        return;
    const int expanded = expandedHeight(int(m_items.size()), m_listMode);
    QScreen* screen = nullptr;
    std::optional<QPoint> base;
    if (m_expandedOrigin) {
        // The saved point is the bottom-left corner, so the top is found by subtracting the
        // height. The full size is used even when collapsed, so the same screen is picked in both
        // states.
        const QRect wanted(m_expandedOrigin->x(), m_expandedOrigin->y() - expanded, panelWidth, expanded);
        long long best = 0;
        for (QScreen* candidate : QGuiApplication::screens()) {
            QRect overlap = candidate->geometry().intersected(wanted);
            long long area = overlap.isEmpty() ? 0 : (long long)overlap.width() * overlap.height();
            // Takes the screen with the largest overlap. If none overlaps, as when a monitor was
            // unplugged, base stays empty and the default place is used.
            if (area > best) {
                best = area;
                screen = candidate;
            }
        }
        if (screen)
            base = m_expandedOrigin;
    }
    if (!screen)
        screen = m_panel->screen() ? m_panel->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QSize size = m_state.isCollapsed ? collapsedSize : QSize(panelWidth, expanded);
    const QRect visible = screen->availableGeometry();
    // The base point is the panel's bottom-left corner; by default the panel
    // stands 20 points in from the right edge and 30 below the top.
    int x = base ? base->x() : visible.x() + visible.width() - 300;
    // The bottom edge stays put while the height changes: with the base at y 600, a height of 239
    // puts the top at 361 and 292 puts it at 308.
    int top = base ? base->y() - size.height() : visible.y() + 30;
    // Keeps the panel within the area left free by bars and docks.
    x = std::min(std::max(x, visible.x()), visible.x() + visible.width() - size.width());
    top = std::min(std::max(top, visible.y()), visible.y() + visible.height() - size.height());
    // A collapsed panel always sits at the right edge, whatever the saved x, but keeps its height
    // on the screen.
    if (m_state.isCollapsed)
        x = visible.x() + visible.width() - size.width();
    // Covers move events that arrive while setGeometry() runs; m_placedTopLeft covers those that
    // arrive later. Without both, panelMoved() would store a computed place as the user's choice.
    m_positioning = true;
    m_placedTopLeft = QPoint(x, top);
    m_panel->setGeometry(QRect(QPoint(x, top), size));
    if (m_surface)
        m_surface->clampScrollOffset();
    m_positioning = false;
    if (m_surface)
        m_surface->update();
}

void FloatShelf::remove(const std::vector<QUrl>& urls)
{
    for (const QUrl& url : urls) {
        std::vector<FileItem> previous = m_items;
        std::erase_if(m_items, [&](const FileItem& item) { return item.url == url; });
        itemsChanged(previous);
        // The selection must lose the URL together with the item, or it would name something no
        // longer held.
        FloatShelfState changed = m_state;
        changed.selection.erase(url);
        setState(changed);
        if (auto task = m_previewTasks.find(url); task != m_previewTasks.end()) {
            // Cancelled before it is erased, so a load still running cannot bring back a preview
            // for the removed item.
            task->second.cancel();
            m_previewTasks.erase(task);
        }
        m_previews.erase(url);
        m_metadata.erase(url);
        m_scopeLeases.erase(url);
    }
    // An empty shelf hides its panel but keeps it for the next show().
    if (m_items.empty()) {
        if (m_surface)
            m_surface->setScrollOffset(0);
        if (m_panel)
            m_panel->hide();
        scheduleCollapse();
    } else {
        layoutPanel(false);
    }
    if (m_surface)
        m_surface->update();
}

void FloatShelf::setListMode(bool listMode)
{
    m_listMode = listMode;
    m_defaults.setBool(shelfListModeKey, listMode);
    // Rows have different heights in the two modes, so the old scroll offset has no meaning in the
    // new one.
    if (m_surface)
        m_surface->setScrollOffset(0);
    layoutPanel(true);
}

bool FloatShelf::canPresentActions() const
{
    if (!m_presentActions)
        return false;
    // Looks through the items rather than testing the selection for emptiness, so a selected URL
    // without an item does not count.
    return std::any_of(m_items.begin(), m_items.end(), [&](const FileItem& item) { return m_state.selection.count(item.url) != 0; });
}

void FloatShelf::setOwnsActionInteraction(bool owns)
{
    FloatShelfState changed = m_state;
    changed.ownsActionInteraction = owns;
    // The shelf does not collapse while this is set. Clearing it restarts the five seconds, so the
    // panel does not vanish as soon as an action ends.
    setState(changed);
    if (!owns)
        touch();
}

void FloatShelf::connect(Presenter presentActions, LocalEffectChannel& effectChannel)
{
    m_presentActions = std::move(presentActions);
    if (m_surface)
        m_surface->refreshControls();
    // A repeated call leaves the old channel before joining the new one. The channel is held by
    // pointer, so it must outlive the shelf or be replaced by another connect() first.
    if (m_effectChannel && m_effectSubscription)
        m_effectChannel->unsubscribe(*m_effectSubscription);
    m_effectChannel = &effectChannel;
    std::weak_ptr<Link> link = m_link;
    m_effectSubscription = effectChannel.subscribe([link](const LocalEffectEvent& event) {
        if (auto alive = link.lock(); alive && alive->shelf)
            alive->shelf->apply(event);
    });
}

void FloatShelf::scheduleCollapse()
{
    std::optional<Clock::Instant> deadline;
    const bool idle = !m_state.isCollapsed && !m_state.isHovered && !m_state.isDragging && !m_state.ownsActionInteraction;
    // A deadline is set only for a visible, inactive panel that holds items and is not hovered,
    // dragged or in use by an action. In all other cases an empty one is passed.
    if (m_panel && !m_panel->isActiveWindow() && m_panel->isVisible() && !m_items.empty() && idle)
        deadline = m_state.lastInteraction + shelfCollapseDelay;
    std::weak_ptr<Link> link = m_link;
    m_collapseClock.reschedule(deadline, [link] {
        if (auto alive = link.lock(); alive && alive->shelf)
            alive->shelf->collapseClockFired();
    });
}

void FloatShelf::collapseClockFired()
{
    const bool idle = !m_state.isCollapsed && !m_state.isHovered && !m_state.isDragging && !m_state.ownsActionInteraction;
    // The state is checked again when the timer fires. If it fires at 5 s but the last interaction
    // was at 3 s, only 2 s have passed, and the collapse is set anew for 8 s.
    if (idle && m_collapseClock.clock().now() - m_state.lastInteraction >= shelfCollapseDelay)
        collapse();
    else
        scheduleCollapse();
}

void FloatShelf::startPreviewTasks()
{
    for (const FileItem& item : m_items) {
        // Metadata marks a finished load and a task entry a running one, so repeated calls to
        // show() do not load an item twice.
        if (m_previewTasks.count(item.url) || m_metadata.count(item.url))
            continue;
        CancellationToken token;
        m_previewTasks[item.url] = token;
        std::weak_ptr<Link> link = m_link;
        // The worker gets its own copies of the item and sources and does not touch the shelf;
        // only the posted part below does.
        QThreadPool::globalInstance()->start([item, token, link, sources = m_previewSources] {
            ShelfPreviewLoader::Preview preview = ShelfPreviewLoader::load(item, sources);
            MainThread::post([item, token, link, preview = std::move(preview)] {
                auto alive = link.lock();
                // The token is checked here, after loading, so a cancelled load may still run to
                // its end but its result is ignored.
                if (token.isCancelled() || !alive || !alive->shelf)
                    return;
                FloatShelf& shelf = *alive->shelf;
                if (std::find(shelf.m_items.begin(), shelf.m_items.end(), item) == shelf.m_items.end())
                    return;
                if (preview.thumbnail && !preview.thumbnail->isNull())
                    shelf.m_previews[item.url] = *preview.thumbnail;
                // Stored even without a thumbnail, so the item counts as done once its task entry
                // is erased.
                shelf.m_metadata[item.url] = preview.line;
                shelf.m_previewTasks.erase(item.url);
                if (shelf.m_surface)
                    shelf.m_surface->update();
            });
        });
    }
}

void FloatShelf::panelBecameKey()
{
    scheduleCollapse();
}

void FloatShelf::panelResignedKey()
{
    // The quiet period starts when the panel loses focus, not at the last click inside it.
    touch();
    scheduleCollapse();
}

void FloatShelf::panelMoved()
{
    // The window system reports our own placements later, as moves: only a
    // position other than the one we set is the user's.
    if (m_positioning || m_state.isCollapsed || !m_panel || m_panel->pos() == m_placedTopLeft)
        return;
    // Saved as the bottom-left corner, the form layoutPanel() expects. The text written below,
    // such as "{100, 600}", must stay readable by shelfParsePoint().
    m_expandedOrigin = QPoint(m_panel->x(), m_panel->y() + m_panel->height());
    m_defaults.setString(shelfOriginKey,
        "{" + std::to_string(m_expandedOrigin->x()) + ", " + std::to_string(m_expandedOrigin->y()) + "}");
    touch();
}

}
