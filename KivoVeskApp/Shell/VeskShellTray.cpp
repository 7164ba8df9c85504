/*
 * Puts up either a tray icon or a launcher window, and moves from the second to the first once a
 * tray host is found. The constructor picks the starting state; when its own probe says no, a
 * repeating timer calls lookForHost() until the probe says yes. m_icon and m_launcher hold the
 * state for the other methods: activate(), setTitle() and toolTip() test them before use, so they
 * may be called in either state.
 */
#include "KivoVeskApp/Shell/VeskShellTray.h"

#include "KivoDesign/KivoProductMark.h"
#include "KivoVeskApp/Shell/VeskLauncherWindow.h"
#include "KivoVeskApp/Shell/VeskTrayHost.h"
#include "PlissaMac/MenuBarIcon.h"

#include <QtGui/QCursor>
#include <QtWidgets/QMenu>
#include <QtWidgets/QSystemTrayIcon>

namespace kivo {

VeskShellTray::VeskShellTray(VeskShellActions actions, MenuFactory menu, std::optional<bool> trayAvailable,
    QObject* parent, HostProbe hostProbe, Clock& clock)
    : QObject(parent)
    , m_actions(std::move(actions))
    , m_menuFactory(std::move(menu))
    , m_hostProbe(hostProbe ? std::move(hostProbe) : HostProbe(&VeskTrayHost::available))
{
    if (trayAvailable ? *trayAvailable : m_hostProbe()) {
        installTray();
        return;
    }
    m_launcher = new VeskLauncherWindow(m_actions);
    // Closing the window then only hides it, so activate() can show the same one again.
    m_launcher->setAttribute(Qt::WA_DeleteOnClose, false);
    m_launcher->show();
    // A forced answer (tests) stays as given.
    if (!trayAvailable)
        m_hostPoll = clock.scheduleRepeating(hostPollInterval, [this] { lookForHost(); });
}

void VeskShellTray::lookForHost()
{
    if (!m_hostProbe())
        return;
    m_hostPoll.cancel();
    installTray();
    // Deleting the window clears the QPointer, so activate() and setTitle() pass over it from here
    // on. The signal comes last, when the icon alone is left.
    delete m_launcher.data();
    emit trayInstalled();
}

void VeskShellTray::installTray()
{
    m_icon = std::make_unique<MenuBarStatusIcon>(
        KivoProductMarks::templateMark(KivoProductMark::vesk), QStringLiteral("Kivo Vesk"));
    m_icon->setThemeIconName(QString::fromLatin1(themeIconName));
    m_menu = m_menuFactory ? m_menuFactory() : nullptr;
    if (m_menu)
        m_icon->trayIcon()->setContextMenu(m_menu);
    // A left click (Activate on a StatusNotifierItem) opens the same menu.
    connect(m_icon->trayIcon(), &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger && m_menu)
            m_menu->popup(QCursor::pos());
    });
    m_icon->trayIcon()->show();
}

VeskShellTray::~VeskShellTray()
{
    m_hostPoll.cancel();
    delete m_launcher.data();
    // Deleted by hand because QSystemTrayIcon does not take ownership of its context menu.
    delete m_menu;
}

void VeskShellTray::activate()
{
    if (!m_launcher)
        return;
    m_launcher->show();
    m_launcher->raise();
    m_launcher->activateWindow();
}

void VeskShellTray::setTitle(const QString& title)
{
    const QString base = QStringLiteral("Kivo Vesk");
    // Without a tray the launcher window carries the title.
    if (m_launcher)
        m_launcher->setWindowTitle(title.isEmpty() ? base : base + QStringLiteral(" \u2014 ") + title);
    if (!m_icon)
        return;
    m_icon->trayIcon()->setToolTip(title.isEmpty() ? base : base + QStringLiteral(" \u2014 ") + title);
}

QString VeskShellTray::toolTip() const
{
    return m_icon ? m_icon->trayIcon()->toolTip() : QString();
}

}
