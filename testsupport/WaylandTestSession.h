#pragma once

// Helpers for tests that run inside scripts/wayland-session (a headless GNOME
// session with its portals): whether the session is there, the portal's
// permission store set for screenshots, and GNOME's overview left. The
// session's pointer and keyboard: testsupport/GnomeRemoteInput.h.

#include "testsupport/PeerRequirement.h"

#include <QtCore/QString>
#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusMessage>
#include <QtDBus/QDBusVariant>
#include <QtGui/QGuiApplication>

#include <cstdlib>
#include <string>

namespace kivo::test {

// True inside scripts/wayland-session with the app on the Wayland platform.
inline bool waylandTestSessionRunning()
{
    const char* session = std::getenv("KIVO_WAYLAND_SESSION");
    return session && std::string(session) == "1" && qGuiApp && QGuiApplication::platformName() == QLatin1String("wayland");
}

inline QDBusMessage waylandSessionCall(const QString& service, const QString& path, const QString& interface,
    const QString& method, const QVariantList& arguments = {})
{
    QDBusMessage call = QDBusMessage::createMethodCall(service, path, interface, method);
    call.setArguments(arguments);
    return QDBusConnection::sessionBus().call(call, QDBus::Block, 10000);
}

// Sets this (host) app's screenshot permission in the portal's store: "yes", "no" or "ask".
inline bool setWaylandScreenshotPermission(const QString& value)
{
    return waylandSessionCall("org.freedesktop.impl.portal.PermissionStore", "/org/freedesktop/impl/portal/PermissionStore",
               "org.freedesktop.impl.portal.PermissionStore", "SetPermission",
               { QString("screenshot"), true, QString("screenshot"), QString(""), QStringList { value } })
               .type()
        == QDBusMessage::ReplyMessage;
}

// Removes every stored screenshot permission, as on a desktop never asked.
inline void forgetWaylandScreenshotPermissions()
{
    waylandSessionCall("org.freedesktop.impl.portal.PermissionStore", "/org/freedesktop/impl/portal/PermissionStore",
        "org.freedesktop.impl.portal.PermissionStore", "Delete", { QString("screenshot"), QString("screenshot") });
}

// Moves GNOME's top bar to the screen's "top" or "bottom" edge, through the
// shell extension scripts/wayland-session installs; the desktop then places
// maximised windows in the room left above or below it.
inline bool placeWaylandPanel(const QString& edge)
{
    return waylandSessionCall("dev.kivo.TestShell", "/dev/kivo/TestShell", "dev.kivo.TestShell", "PlacePanel", { edge }).type()
        == QDBusMessage::ReplyMessage;
}

// Leaves GNOME's overview (the activities view), should it show.
inline void leaveWaylandOverview()
{
    waylandSessionCall("org.gnome.Shell", "/org/gnome/Shell", "org.freedesktop.DBus.Properties", "Set",
        { QString("org.gnome.Shell"), QString("OverviewActive"), QVariant::fromValue(QDBusVariant(false)) });
}

}

// Skips outside CI, fails under CI, when the test does not run inside scripts/wayland-session.
#define SKIP_OR_FAIL_WITHOUT_WAYLAND_SESSION() \
    SKIP_OR_FAIL_WITHOUT_PEER(::kivo::test::waylandTestSessionRunning(), "the headless GNOME session of scripts/wayland-session")
