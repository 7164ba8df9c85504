/*
 * Builds menus of recordable windows and keeps one of them current. The menu class makes the
 * entries, and a click on a window entry passes its stored window to the selection callback. The
 * session class owns a lasting menu; as it is about to show, a reload starts unless an earlier
 * opening's is still pending, and the answer replaces the groups and refills the menu in place. A
 * revision number and a weak token decide whether a late answer may still change anything.
 */
#include "KivoVeskApp/Recording/VeskRecordingWindowMenu.h"

#include "KivoVeskApp/Recording/DesktopApplicationEntry.h"
#include "Platform/Localization.h"

#include <QtGui/QIcon>

#include <cmath>

namespace kivo {

VeskRecordingWindowMenu::VeskRecordingWindowMenu(bool isRecording, OnSelect onSelect, QWidget* parent)
    : QMenu(parent)
    , m_isRecording(isRecording)
    , m_onSelect(std::move(onSelect))
{
}

QString VeskRecordingWindowMenu::displayTitle(const CapturableWindow& window)
{
    const QString title = QString::fromStdString(window.title).trimmed();
    return title.isEmpty() ? QString::fromStdString(localized("KivoVeskApp", "Untitled")) : title;
}

QString VeskRecordingWindowMenu::sizeText(const QRectF& frame)
{
    // Rounds to whole numbers, halves away from zero: a frame of 1279.5 by 720.4 reads 1280 × 720.
    return QStringLiteral("%1 \u00D7 %2").arg(std::llround(frame.width())).arg(std::llround(frame.height()));
}

QIcon VeskRecordingWindowMenu::applicationIcon(const std::string& bundleIdentifier, const std::string& applicationName)
{
    const auto entry = DesktopApplicationEntry::find(bundleIdentifier, applicationName);
    if (!entry || entry->iconName.empty())
        return {};
    const QString name = QString::fromStdString(entry->iconName);
    QIcon icon = name.startsWith('/') ? QIcon(name) : QIcon::fromTheme(name);
    if (icon.isNull())
        return {};
    return QIcon(icon.pixmap(16, 16));
}

QAction* VeskRecordingWindowMenu::addWindowItem(const QString& title, const CapturableWindow& window)
{
    const QString size = sizeText(window.frame);
    // Plain text: a title from another application is never a mnemonic.
    QString shown = title;
    shown.replace('&', QStringLiteral("&&"));
    // QMenu draws the text after a tab in its shortcut column, which lines the sizes up at the
    // right. The tooltip and accessible name below take the title without doubled ampersands.
    QAction* item = addAction(shown + '\t' + size);
    item->setData(QVariant::fromValue(window));
    item->setEnabled(!m_isRecording);
    item->setToolTip(title + QStringLiteral(" \u00B7 ") + size);
    item->setProperty("accessibleName", title + QStringLiteral(", ") + size);
    connect(item, &QAction::triggered, this, [this, item] { selectWindow(item); });
    return item;
}

// One window gives a direct entry, two or more a submenu owned by the root, and a group without
// windows nothing. With no parent given, the caller owns the returned menu.
VeskRecordingWindowMenu* VeskRecordingWindowMenu::make(const std::vector<VeskRecordingWindowProvider::ApplicationGroup>& groups,
    bool isRecording, OnSelect onSelect, QWidget* parent)
{
    auto* root = new VeskRecordingWindowMenu(isRecording, onSelect, parent);
    for (const auto& group : groups) {
        if (group.windows.empty())
            continue;
        const QString application = QString::fromStdString(group.applicationName);
        QAction* item = nullptr;
        if (group.windows.size() == 1) {
            item = root->addWindowItem(application + QStringLiteral(" \u2014 ") + displayTitle(group.windows.front()), group.windows.front());
        } else {
            auto* submenu = new VeskRecordingWindowMenu(isRecording, onSelect, root);
            QString title = application;
            submenu->setTitle(title.replace('&', QStringLiteral("&&")));
            for (const CapturableWindow& window : group.windows)
                submenu->addWindowItem(displayTitle(window), window);
            item = root->addMenu(submenu);
        }
        item->setIcon(applicationIcon(group.bundleIdentifier, group.applicationName));
        item->setEnabled(!isRecording);
    }
    if (root->actions().isEmpty())
        root->addAction(QString::fromStdString(localized("KivoVeskApp", "No windows available")))->setEnabled(false);
    return root;
}

void VeskRecordingWindowMenu::selectWindow(QAction* item)
{
    // Can be called without a click, so the state is checked again; without the data check,
    // value() would hand out a default-constructed window.
    if (m_isRecording || !item || !item->isEnabled() || !item->data().canConvert<CapturableWindow>())
        return;
    if (m_onSelect)
        m_onSelect(item->data().value<CapturableWindow>());
}

VeskRecordingWindowMenuSession::VeskRecordingWindowMenuSession(std::vector<VeskRecordingWindowProvider::ApplicationGroup> groups,
    Load load, std::function<void(std::vector<CapturableWindow>)> onRefresh, std::function<void(std::exception_ptr)> onError,
    VeskRecordingWindowMenu::OnSelect onSelect)
    : m_menu(std::make_unique<QMenu>())
    , m_groups(std::move(groups))
    , m_load(std::move(load))
    , m_onRefresh(std::move(onRefresh))
    , m_onError(std::move(onError))
    , m_onSelect(std::move(onSelect))
{
    m_menu->setProperty("kivoKeptMenu", true);
    connect(m_menu.get(), &QMenu::aboutToShow, this, &VeskRecordingWindowMenuSession::menuNeedsUpdate);
    rebuildMenu();
}

VeskRecordingWindowMenuSession::~VeskRecordingWindowMenuSession() = default;

// The entries stay children of the built menu, so clear() only detaches the old ones. The previous
// owner is replaced last, which deletes those entries once the shown menu no longer holds them.
void VeskRecordingWindowMenuSession::rebuildMenu()
{
    std::unique_ptr<QMenu> built(VeskRecordingWindowMenu::make(m_groups, false, m_onSelect));
    m_menu->clear();
    // The items move into the shown menu; the built menu stays their target.
    for (QAction* action : built->actions())
        m_menu->addAction(action);
    m_actionOwner = std::move(built);
}

void VeskRecordingWindowMenuSession::refresh(VeskAsync<std::vector<CapturableWindow>> done)
{
    // With two reloads running, the first holds revision 1 and the second 2. If the first answers
    // last, it finds 2 and leaves the groups alone; its caller gets the windows now held.
    const std::int64_t revision = ++m_revision;
    if (!m_load)
        return done(windows(), nullptr);
    m_load([this, alive = std::weak_ptr<bool>(m_alive), revision, done = std::move(done)](
               std::optional<std::vector<VeskRecordingWindowProvider::ApplicationGroup>> groups, std::exception_ptr error) {
        // The token expires with the session; the answer is then dropped and done is not called.
        if (alive.expired())
            return;
        // Errors are passed on before revisions are compared, so an outdated reload's failure is
        // reported too. Groups and menu stay as they were.
        if (error)
            return done(std::nullopt, error);
        if (m_revision != revision)
            return done(windows(), nullptr); // a newer reload owns the menu
        m_groups = std::move(*groups);
        rebuildMenu();
        const auto list = windows();
        if (m_onRefresh)
            m_onRefresh(list);
        done(list, nullptr);
    });
}

void VeskRecordingWindowMenuSession::menuNeedsUpdate()
{
    if (m_refreshing)
        return;
    // Set before the call: without a loader, refresh answers at once, and the flag would otherwise
    // be set after the callback had cleared it.
    m_refreshing = true;
    refresh([this, alive = std::weak_ptr<bool>(m_alive)](std::optional<std::vector<CapturableWindow>>, std::exception_ptr error) {
        if (alive.expired())
            return;
        m_refreshing = false;
        if (error && m_onError)
            m_onError(error);
    });
}

}
