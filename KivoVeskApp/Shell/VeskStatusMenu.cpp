/*
 * Fills menus with capture, open, recent and application rows, refreshes them whenever a menu is
 * about to show, and keeps the global shortcuts suspended while its own menu is open. Rows are
 * found again through dynamic properties instead of stored pointers. Opening m_menu runs
 * menuWillOpen, which rebuilds the rows, suspends the shortcuts and starts two timers. Closing the
 * menu, picking a capture or a timer finding the menu gone leads to releaseHotKeySuspension, and
 * m_statusMenuOwnsHotKeys makes sure the shortcuts are given back once per suspension.
 */
#include "KivoVeskApp/Shell/VeskStatusMenu.h"

#include "KivoInteraction/MenuKeyEquivalent.h"
#include "KivoVeskApp/CaptureFlow/VeskFeature.h"
#include "KivoVeskApp/Editor/VeskEditorCoordinator.h"
#include "KivoVeskApp/Recent/VeskRecentStore.h"
#include "KivoVeskApp/Shell/VeskTrayHost.h"
#include "Platform/Localization.h"
#include "Platform/MainThread.h"

#include <QtCore/QLocale>
#include <QtCore/QRegularExpression>
#include <QtCore/QTextBoundaryFinder>
#include <QtGui/QFontMetrics>
#include <QtGui/QIcon>
#include <QtGui/QPainter>
#include <QtGui/QPixmap>
#include <QtWidgets/QMenu>
#include <QtWidgets/QProxyStyle>

#include <algorithm>

namespace kivo {

namespace {

// These properties mark a row's role. On a row without them the lookup yields an invalid QVariant,
// which reads as false or as an empty string, so unrelated rows in a shared menu are passed over.
const char* const recentSectionProperty = "vesk.recent";
const char* const captureModeProperty = "vesk.captureMode";
const char* const openItemProperty = "vesk.open";
const char* const undoItemProperty = "vesk.undo";

QString menuText(const char* english)
{
    return QString::fromStdString(localized("KivoVeskApp", english));
}

// Menu icons are 16 pixels in most styles: the recent thumbnails need room.
class StatusMenuIconStyle final : public QProxyStyle {
public:
    int pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const override
    {
        if (metric == PM_SmallIconSize)
            return VeskStatusMenu::thumbnailSize;
        return QProxyStyle::pixelMetric(metric, option, widget);
    }
};

QIcon recentThumbnailIcon(const std::optional<QImage>& thumbnail)
{
    if (!thumbnail || thumbnail->isNull())
        return {};
    // Centred on a square of the icon's size, so rows line up.
    const int side = VeskStatusMenu::thumbnailSize * 2;
    QPixmap square(side, side);
    square.fill(Qt::transparent);
    QPainter painter(&square);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // The proportions are kept: with a side of 100, a 400 by 200 image is fitted to 100 by 50 and
    // drawn at (0, 25), leaving transparent bands above and below.
    const QSize fitted = thumbnail->size().scaled(side, side, Qt::KeepAspectRatio);
    painter.drawImage(QRect(QPoint((side - fitted.width()) / 2, (side - fitted.height()) / 2), fitted), *thumbnail);
    // Painting must end before the pixmap is altered and copied into the icon.
    painter.end();
    square.setDevicePixelRatio(2);
    return QIcon(square);
}

QString recentSourceName(const VeskRecentEntry& entry)
{
    // A capture mode takes precedence over the source application. A value outside the four cases
    // falls through to the naming below, where a missing or empty application name gives "Copied
    // image".
    if (entry.mode) {
        switch (*entry.mode) {
        case CaptureMode::area:
            return menuText("Area");
        case CaptureMode::window:
            return menuText("Window");
        case CaptureMode::fullscreen:
            return menuText("Fullscreen");
        case CaptureMode::scrolling:
            return menuText("Scrolling");
        }
    }
    if (entry.sourceApp && !entry.sourceApp->empty())
        return QString::fromStdString(*entry.sourceApp);
    return menuText("Copied image");
}

}

VeskStatusMenu::VeskStatusMenu(VeskFeature& feature, Actions actions, Clock& clock)
    : m_feature(feature)
    , m_actions(std::move(actions))
    , m_clock(clock)
    , m_menu(new QMenu)
{
    if (!m_actions.hostMenuShown)
        m_actions.hostMenuShown = &VeskTrayHost::otherProgramsMenuShown;
    m_menu->setStyle(new StatusMenuIconStyle);
    // QMenu::setStyle does not take ownership, so the style is made a child of the menu and is
    // deleted with it.
    m_menu->style()->setParent(m_menu);
    connect(m_menu, &QMenu::aboutToShow, this, [this] { menuWillOpen(); });
    connect(m_menu, &QMenu::aboutToHide, this, [this] { menuDidClose(); });
    // This ends with a rebuild, so the feature and the recent and undo callbacks are already
    // queried during construction and must be ready by then.
    appendStandardItems(m_menu);
    // A global shortcut pressed while one of our menus is open closes it before
    // the capture starts (unless the shell has its own hook there).
    if (!m_feature.beforeHotKeyCapture) {
        m_installedHotKeyHook = true;
        // The guarded pointer becomes null when this object is destroyed, so a copy of the hook
        // called later does nothing. m_installedHotKeyHook tells the destructor whether this
        // object filled the slot.
        m_feature.beforeHotKeyCapture = [menu = QPointer<VeskStatusMenu>(this)] {
            if (menu)
                menu->closeMenus();
        };
    }
}

// The callbacks keep references, so the store and the coordinator must outlive the actions and the
// menu built from them.
void VeskStatusMenu::useRecentStore(Actions& actions, VeskRecentStore& store, VeskEditorCoordinator& coordinator)
{
    actions.recentEnabled = [&store] { return store.enabled(); };
    // Loading waits until a menu asks for rows. rebuildRecentSection checks recentEnabled first,
    // so it causes no load while the recent list is off.
    actions.recentItems = [&store] {
        store.loadIfNeeded();
        return store.entries();
    };
    actions.openRecent = [&coordinator](const VeskRecentEntry& entry) { coordinator.openRecent(entry); };
    actions.clearRecent = [&store] { store.clear(); };
}

// Reverses the usual ownership: the status object becomes a child of the returned menu, and
// deleting that menu deletes both. Clearing m_ownsMenu is what keeps the destructor from deleting
// a menu that is already being destroyed.
QMenu* VeskStatusMenu::makeTrayMenu(VeskFeature& feature, Actions actions, Clock& clock)
{
    auto* status = new VeskStatusMenu(feature, std::move(actions), clock);
    status->m_ownsMenu = false;
    status->setParent(status->m_menu);
    return status->m_menu;
}

VeskStatusMenu::~VeskStatusMenu()
{
    if (m_installedHotKeyHook)
        m_feature.beforeHotKeyCapture = nullptr;
    // Without this the feature would be left with its shortcuts suspended. The call uses
    // m_feature, which must therefore outlive this object.
    releaseHotKeySuspension();
    // Owned by the menu, this goes while the menu goes: the menu is not touched.
    if (m_ownsMenu)
        delete m_menu;
}

void VeskStatusMenu::appendStandardItems(QMenu* menu)
{
    MainThread::assertCurrent();
    // The list holds a menu once, but a second call for the same menu would still add its rows and
    // connections again, so call this once per menu.
    if (std::find(m_menus.begin(), m_menus.end(), menu) == m_menus.end())
        m_menus.emplace_back(menu);
    menu->setToolTipsVisible(true);
    // m_menu is left out because menuWillOpen already rebuilds it and also suspends the shortcuts;
    // other menus are only rebuilt.
    if (menu != m_menu)
        connect(menu, &QMenu::aboutToShow, this, [this, menu] { rebuild(menu); });
    for (const auto mode : CaptureModes::allCases) {
        QAction* item = menu->addAction(QString::fromStdString(captureModeTitle(mode)));
        item->setProperty(captureModeProperty, QString::fromStdString(CaptureModes::rawValue(mode)));
        // Shown for what the global shortcut does; never a second, in-app shortcut.
        item->setShortcutContext(Qt::WidgetShortcut);
        connect(item, &QAction::triggered, this, [this, mode] {
            // A tray host that draws the menu itself may not report its closing, so the shortcuts
            // are given back here, before the capture is requested.
            releaseHotKeySuspension();
            m_feature.requestCapture(mode, false);
        });
    }
    menu->addSeparator();
    QAction* open = menu->addAction(menuText("Open Image in Kivo Vesk…"));
    open->setProperty(openItemProperty, true);
    open->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_O));
    open->setShortcutContext(Qt::WidgetShortcut);
    connect(open, &QAction::triggered, this, [this] {
        if (m_actions.openImage)
            m_actions.openImage();
    });
    // An optional row exists only if its callback was set, so its lambda calls without a check.
    // Open and Quit have permanent rows and test their callbacks when picked.
    if (m_actions.openDropWindow) {
        QAction* drop = menu->addAction(menuText("Open Drop Window…"));
        connect(drop, &QAction::triggered, this, [this] { m_actions.openDropWindow(); });
    }
    // Both callbacks are required, because refreshUndo calls undoTitle unchecked for any row
    // marked as undo.
    if (m_actions.undoLast && m_actions.undoTitle) {
        QAction* undo = menu->addAction(menuText("Undo"));
        undo->setProperty(undoItemProperty, true);
        connect(undo, &QAction::triggered, this, [this] { m_actions.undoLast(); });
    }
    if (m_actions.openJobs) {
        QAction* jobs = menu->addAction(menuText("Jobs…"));
        connect(jobs, &QAction::triggered, this, [this] { m_actions.openJobs(); });
    }
    if (m_actions.openSettings) {
        menu->addSeparator();
        QAction* settings = menu->addAction(menuText("Settings…"));
        settings->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Comma));
        settings->setShortcutContext(Qt::WidgetShortcut);
        connect(settings, &QAction::triggered, this, [this] { m_actions.openSettings(); });
    }
    if (m_actions.checkUpdates) {
        menu->addSeparator();
        QAction* update = menu->addAction(menuText("Check for Updates…"));
        connect(update, &QAction::triggered, this, [this] { m_actions.checkUpdates(); });
    }
    menu->addSeparator();
    QAction* quit = menu->addAction(menuText("Quit Kivo Vesk"));
    quit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    quit->setShortcutContext(Qt::WidgetShortcut);
    quit->setMenuRole(QAction::QuitRole);
    connect(quit, &QAction::triggered, this, [this] {
        if (m_actions.quit)
            m_actions.quit();
    });
    rebuild(menu);
}

void VeskStatusMenu::rebuild(QMenu* menu)
{
    MainThread::assertCurrent();
    // The shortcuts are brought up to date before refreshCaptureShortcuts reads them for display.
    if (m_feature.recheckSystemShortcuts())
        m_feature.refreshHotKeys();
    rebuildRecentSection(menu);
    refreshCaptureShortcuts(menu);
    refreshUndo(menu);
}

void VeskStatusMenu::refreshUndo(QMenu* menu)
{
    for (QAction* item : menu->actions()) {
        if (!item->property(undoItemProperty).toBool())
            continue;
        // No title means there is nothing to undo: the row stays in place, disabled, under its
        // plain name.
        const std::optional<QString> title = m_actions.undoTitle();
        item->setText(title.value_or(menuText("Undo")));
        item->setEnabled(title.has_value());
    }
}

void VeskStatusMenu::refreshCaptureShortcuts(QMenu* menu)
{
    const auto& recordingBusy = m_feature.effects().recordingBusy;
    for (QAction* item : menu->actions()) {
        const auto mode = CaptureModes::fromRawValue(item->property(captureModeProperty).toString().toStdString());
        if (!mode)
            continue;
        // A scrolling capture cannot run beside a recording.
        item->setEnabled(*mode != CaptureMode::scrolling || !recordingBusy || !recordingBusy());
        std::optional<MenuKeyEquivalent> equivalent;
        if (const auto key = m_feature.menuHotKey(*mode))
            equivalent = menuKeyEquivalent(*key);
        // The empty sequence clears a shortcut left by an earlier rebuild when the mode has no key
        // now, or has one without a menu equivalent.
        item->setShortcut(equivalent ? equivalent->keySequence() : QKeySequence());
    }
}

void VeskStatusMenu::rebuildRecentSection(QMenu* menu)
{
    // actions() returns a list by value, so removing rows does not disturb the loop. deleteLater
    // keeps a removed row alive until the event loop runs again, in case one of its signals is
    // still being delivered.
    for (QAction* item : menu->actions())
        if (item->property(recentSectionProperty).toBool()) {
            menu->removeAction(item);
            item->deleteLater();
        }
    // The old rows are already gone at this point, so turning the recent list off also clears what
    // an earlier rebuild inserted.
    if (!m_actions.recentEnabled || !m_actions.recentEnabled())
        return;
    const auto actions = menu->actions();
    const auto open = std::find_if(actions.begin(), actions.end(), [](QAction* item) { return item->property(openItemProperty).toBool(); });
    if (open == actions.end())
        return;
    QAction* before = *open;
    auto entries = m_actions.recentItems ? m_actions.recentItems() : std::vector<VeskRecentEntry>();
    // Sorting newest first must come before the cut, which then drops the oldest entries. Entries
    // with equal dates keep the order in which they were supplied.
    std::stable_sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.date > b.date; });
    if (entries.size() > static_cast<std::size_t>(maximumRecentRows))
        entries.resize(maximumRecentRows);
    std::vector<QAction*> section;
    // A header that every style and tray host shows: a disabled title row.
    QAction* header = new QAction(menuText("Recent"), menu);
    header->setEnabled(false);
    QFont headerFont = menu->font();
    headerFont.setWeight(QFont::DemiBold);
    header->setFont(headerFont);
    section.push_back(header);
    const QFontMetrics rowFont(menu->font());
    // Whole seconds are enough, since recentContent uses this value only to compare calendar days.
    const QDateTime now = QDateTime::fromSecsSinceEpoch(
        std::chrono::duration_cast<std::chrono::seconds>(m_clock.wallNow().time_since_epoch()).count());
    for (const auto& entry : entries)
        section.push_back(makeRecentRow(menu, entry, recentContent(entry, now, rowFont)));
    if (entries.empty()) {
        QAction* none = new QAction(menuText("No recent images"), menu);
        none->setEnabled(false);
        section.push_back(none);
    } else {
        QAction* clear = new QAction(menuText("Clear Recent"), menu);
        connect(clear, &QAction::triggered, this, [this] {
            if (m_actions.clearRecent)
                m_actions.clearRecent();
        });
        section.push_back(clear);
    }
    QAction* closing = new QAction(menu);
    closing->setSeparator(true);
    section.push_back(closing);
    // Each item gets the property, header and separator included, or the next rebuild would leave
    // it behind. Inserting them one by one before the same row keeps their order.
    for (QAction* item : section) {
        item->setProperty(recentSectionProperty, true);
        menu->insertAction(before, item);
    }
}

QAction* VeskStatusMenu::makeRecentRow(QMenu* menu, const VeskRecentEntry& entry, const RecentContent& content)
{
    // The text after the tab is the menu's right-hand column: time and size.
    auto* row = new QAction(recentThumbnailIcon(entry.thumbnail),
        content.label + QLatin1Char('\t') + content.time + QStringLiteral("   ") + content.size, menu);
    row->setToolTip(content.source + QStringLiteral(" — ") + content.fullDate + QStringLiteral(" · ") + content.size);
    row->setIconVisibleInMenu(true);
    // The lambda holds its own copy of the entry, because the list it came from is gone by the
    // time the row is picked.
    connect(row, &QAction::triggered, this, [this, entry] {
        if (m_actions.openRecent)
            m_actions.openRecent(entry);
    });
    return row;
}

QDateTime VeskStatusMenu::entryDate(const VeskRecentEntry& entry)
{
    // Recent dates count from 2001-01-01 00:00:00 UTC.
    constexpr qint64 referenceEpoch = 978307200;
    // A date of 1.5 gives 978307200000 + 1500 = 978307201500 milliseconds; anything finer than a
    // millisecond is cut off.
    return QDateTime::fromMSecsSinceEpoch(referenceEpoch * 1000 + static_cast<qint64>(entry.date * 1000.0));
}

VeskStatusMenu::RecentContent VeskStatusMenu::recentContent(
    const VeskRecentEntry& entry, const QDateTime& now, const QFontMetrics& rowFont)
{
    RecentContent content;
    content.source = recentSourceName(entry);
    content.label = truncatedLabel(content.source, rowFont);
    const QLocale locale;
    const QDateTime date = entryDate(entry).toLocalTime();
    // The locale's short time, without seconds (the C locale's short form has them).
    QString timeFormat = locale.timeFormat(QLocale::ShortFormat);
    // The separator goes with the seconds: "HH:mm:ss" becomes "HH:mm", and "h:mm:ss AP" becomes
    // "h:mm AP". A format without seconds is unchanged.
    timeFormat.remove(QRegularExpression(QStringLiteral("[:.]ss?")));
    const QString shortTime = locale.toString(date.time(), timeFormat);
    // The test is the local calendar day, not the last 24 hours. With an "HH:mm" format, an entry
    // from 9 March at 23:50 seen at 00:10 the next day reads "09/03 23:50".
    content.time = date.date() == now.toLocalTime().date() ? shortTime : date.toString(QStringLiteral("dd/MM ")) + shortTime;
    content.size = QString::number(entry.pixelWidth) + QChar(0x00D7) + QString::number(entry.pixelHeight);
    content.fullDate = locale.toString(date.date(), QLocale::LongFormat) + QLatin1Char(' ')
        + locale.toString(date.time(), QStringLiteral("HH:mm:ss"));
    return content;
}

QString VeskStatusMenu::truncatedLabel(const QString& text, const QFontMetrics& rowFont, int width)
{
    if (rowFont.horizontalAdvance(text) <= width)
        return text;
    // Cut between whole characters (grapheme clusters), never inside one.
    std::vector<int> ends;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    // Each element is the offset just after one more cluster. toNextBoundary returns -1 once the
    // end is passed, which stops the loop.
    for (int at = finder.toNextBoundary(); at > 0; at = finder.toNextBoundary())
        ends.push_back(at);
    const QString ellipsis(QChar(0x2026));
    // Binary search for the largest number of clusters that fits together with the ellipsis. With
    // 10 clusters of which 6 fit, mid is 5 (fits), 8 (too wide), 6 (fits), 7 (too wide), and low
    // ends at 6. Rounding mid up is essential: with low 3 and high 4, rounding down would give 3
    // again and never finish.
    int low = 0, high = static_cast<int>(ends.size());
    while (low < high) {
        const int mid = (low + high + 1) / 2;
        if (rowFont.horizontalAdvance(text.left(ends[mid - 1]) + ellipsis) <= width)
            low = mid;
        else
            high = mid - 1;
    }
    // If not even one cluster fits, the ellipsis stands alone, even where it is itself wider than
    // the limit; ends must not be indexed with low at 0.
    return (low == 0 ? QString() : text.left(ends[low - 1])) + ellipsis;
}

void VeskStatusMenu::menuWillOpen()
{
    rebuild(m_menu);
    // If an opening is reported twice with no close between, the shortcuts are suspended only
    // once, so a single release still balances it.
    if (!m_statusMenuOwnsHotKeys) {
        m_statusMenuOwnsHotKeys = true;
        m_feature.suspendHotKeysForMenu();
    }
    armFailSafe();
    m_openedAt = m_clock.now();
    m_hostMenuSeen = false;
    m_hostMenuPoll = m_clock.scheduleRepeating(hostMenuPollInterval, [this] { watchHostMenu(); });
}

void VeskStatusMenu::watchHostMenu()
{
    if (m_menu->isVisible())
        return; // ours: Qt says when it closes
    if (m_actions.hostMenuShown && m_actions.hostMenuShown()) {
        m_hostMenuSeen = true;
        return;
    }
    // After the host's menu has been seen, the first poll that no longer finds it counts as its
    // closing. If it never shows up, hostMenuGrace gives the host time to draw it before the
    // shortcuts return.
    if (m_hostMenuSeen || m_clock.now() - m_openedAt >= hostMenuGrace)
        releaseHotKeySuspension();
}

void VeskStatusMenu::armFailSafe()
{
    // The host may never say the menu closed. A menu open here, on screen, is
    // closed by Qt itself, which always says so: it keeps the keys suspended.
    m_failSafe = m_clock.schedule(failSafeDelay, [this] {
        // A visible menu only starts another delay. For a menu drawn by the host this test is
        // false, so the shortcuts return after one delay even if watchHostMenu still sees a menu.
        if (m_menu->isVisible())
            return armFailSafe();
        releaseHotKeySuspension();
    });
}

void VeskStatusMenu::menuDidClose()
{
    releaseHotKeySuspension();
}

// Several paths can reach this for the same opening, for example a picked capture followed by the
// menu hiding. The first call clears the flag and later ones return early. The flag is cleared
// before the feature is called, so a nested call does nothing, and no resume is sent if the
// suspension was already lifted elsewhere.
void VeskStatusMenu::releaseHotKeySuspension()
{
    m_failSafe.cancel();
    m_hostMenuPoll.cancel();
    if (!m_statusMenuOwnsHotKeys)
        return;
    m_statusMenuOwnsHotKeys = false;
    if (m_feature.hotKeysSuspendedForMenu())
        m_feature.resumeHotKeysAfterMenu();
}

// Hiding m_menu emits aboutToHide, so menuDidClose gives the shortcuts back before a capture
// started by a global shortcut goes on.
void VeskStatusMenu::closeMenus()
{
    for (const auto& menu : m_menus)
        if (menu && menu->isVisible())
            menu->hide();
}

}
