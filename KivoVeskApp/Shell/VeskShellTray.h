#pragma once

#include "KivoVeskApp/Shell/VeskShellActions.h"
#include "Platform/Clock.h"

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
// has no tray host, the launcher window. A panel that starts after the app
// (a usual race at login) is found by looking again every hostPollInterval
// while the launcher stands in: the icon then takes the launcher's place.
// The status item's text title has no place in a tray, so it goes into the
// icon's tooltip.
class VeskShellTray : public QObject {
    Q_OBJECT
public:
    using MenuFactory = std::function<QMenu*()>;
    using HostProbe = std::function<bool()>;

    static constexpr auto hostPollInterval = std::chrono::seconds(1);
    // The icon's name in the icon theme (installed with the app): a symbolic
    // icon that the panel draws in its own colours.
    static constexpr const char* themeIconName = "dev.kivo.KivoVesk-symbolic";

    // `trayAvailable` none: ask `hostProbe` (none: VeskTrayHost::available),
    // now and, while there is no tray, again on `clock`.
    VeskShellTray(VeskShellActions actions, MenuFactory menu, std::optional<bool> trayAvailable = std::nullopt,
        QObject* parent = nullptr, HostProbe hostProbe = {}, Clock& clock = Clock::system());
    ~VeskShellTray() override;

    // Shows the launcher window (where there is one), or does nothing.
    void activate();
    // The status item's text, say the elapsed time of a recording; empty for none.
    void setTitle(const QString& title);
    QString toolTip() const;

    MenuBarStatusIcon* statusIcon() const { return m_icon.get(); }
    VeskLauncherWindow* launcher() const { return m_launcher; }
    QMenu* menu() const { return m_menu; }

signals:
    // The icon took the launcher window's place.
    void trayInstalled();

private:
    void installTray();
    void lookForHost();

    VeskShellActions m_actions;
    MenuFactory m_menuFactory;
    HostProbe m_hostProbe;
    TimerHandle m_hostPoll;
    std::unique_ptr<MenuBarStatusIcon> m_icon;
    QMenu* m_menu = nullptr;
    QPointer<VeskLauncherWindow> m_launcher;
};

}
