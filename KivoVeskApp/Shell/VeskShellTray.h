#pragma once

#include "KivoVeskApp/Shell/VeskShellActions.h"

#include <QtCore/QObject>
#include <QtCore/QPointer>

#include <functional>
#include <memory>
#include <optional>

class QMenu;
class QWidget;

namespace kivo {

class MenuBarStatusIcon;
class VeskLauncherWindow;

// The application's way in: the tray icon (a StatusNotifierItem, or XEmbed
// where that is what the panel offers) with its menu, or, where the desktop
// has no tray host, the launcher window. The status item's text title has no
// place in a tray, so it goes into the icon's tooltip.
class VeskShellTray : public QObject {
    Q_OBJECT
public:
    using MenuFactory = std::function<QMenu*()>;

    // `trayAvailable` none: ask the desktop (QSystemTrayIcon).
    VeskShellTray(VeskShellActions actions, MenuFactory menu, std::optional<bool> trayAvailable = std::nullopt,
        QObject* parent = nullptr);
    ~VeskShellTray() override;

    // Shows the launcher window (where there is one), or does nothing.
    void activate();
    // The status item's text, say the elapsed time of a recording; empty for none.
    void setTitle(const QString& title);
    QString toolTip() const;

    MenuBarStatusIcon* statusIcon() const { return m_icon.get(); }
    VeskLauncherWindow* launcher() const { return m_launcher; }
    QMenu* menu() const { return m_menu; }

private:
    VeskShellActions m_actions;
    std::unique_ptr<MenuBarStatusIcon> m_icon;
    QMenu* m_menu = nullptr;
    QPointer<VeskLauncherWindow> m_launcher;
};

}
