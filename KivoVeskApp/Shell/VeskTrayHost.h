#pragma once

namespace kivo::VeskTrayHost {

// Whether the session has a tray to show an icon in now: a StatusNotifier
// host (the watcher on the session bus says one is registered) or an XEmbed
// tray (an owner of the screen's _NET_SYSTEM_TRAY selection).
//
// Asked without Qt's own check on purpose: Qt decides once per process whether
// its tray icons go over D-Bus, at its first check. Asked before a panel that
// starts after the app, that check would keep the app from the panel's
// StatusNotifier host for good.
bool available();

// Whether a menu window of another program is on screen now: an X window of
// the popup or drop-down menu type that is viewable and not this process's.
// A StatusNotifier host that draws our menu itself (xfce4-panel) shows it in
// such a window and may never say that it closed it.
bool otherProgramsMenuShown();

}
