#include "KivoVeskApp/Shell/VeskShellTray.h"

#include "KivoDesign/KivoProductMark.h"
#include "KivoVeskApp/Shell/VeskLauncherWindow.h"
#include "PlissaMac/MenuBarIcon.h"

#include <QtGui/QCursor>
#include <QtWidgets/QMenu>
#include <QtWidgets/QSystemTrayIcon>

namespace kivo {

VeskShellTray::VeskShellTray(VeskShellActions actions, MenuFactory menu, std::optional<bool> trayAvailable,
    QObject* parent)
    : QObject(parent)
    , m_actions(std::move(actions))
{
    const bool tray = trayAvailable.value_or(QSystemTrayIcon::isSystemTrayAvailable());
    if (tray) {
        m_icon = std::make_unique<MenuBarStatusIcon>(
            KivoProductMarks::templateMark(KivoProductMark::vesk), QStringLiteral("Kivo Vesk"));
        m_menu = menu ? menu() : nullptr;
        if (m_menu)
            m_icon->trayIcon()->setContextMenu(m_menu);
        // A left click (Activate on a StatusNotifierItem) opens the same menu.
        connect(m_icon->trayIcon(), &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
            if (reason == QSystemTrayIcon::Trigger && m_menu)
                m_menu->popup(QCursor::pos());
        });
        m_icon->trayIcon()->show();
        return;
    }
    m_launcher = new VeskLauncherWindow(m_actions);
    m_launcher->setAttribute(Qt::WA_DeleteOnClose, false);
    m_launcher->show();
}

VeskShellTray::~VeskShellTray()
{
    delete m_launcher.data();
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
