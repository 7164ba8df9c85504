#pragma once

// Helpers for tests that run inside scripts/wayland-session (a headless GNOME
// session with its portals): whether the session is there, the pointer driven
// through mutter's RemoteDesktop interface (the one way to send input to a
// headless GNOME), and the portal's permission store set for screenshots.

#include "testsupport/PeerRequirement.h"

#include <QtCore/QString>
#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusMessage>
#include <QtDBus/QDBusObjectPath>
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

// Leaves GNOME's overview (the activities view), should it show.
inline void leaveWaylandOverview()
{
    waylandSessionCall("org.gnome.Shell", "/org/gnome/Shell", "org.freedesktop.DBus.Properties", "Set",
        { QString("org.gnome.Shell"), QString("OverviewActive"), QVariant::fromValue(QDBusVariant(false)) });
}

// The headless GNOME's pointer, through a RemoteDesktop session bound to a
// screen cast of its virtual monitor (absolute motion needs that stream).
class MutterPointer {
public:
    static constexpr const char* remoteDesktop = "org.gnome.Mutter.RemoteDesktop";
    static constexpr const char* screenCast = "org.gnome.Mutter.ScreenCast";
    static constexpr int leftButton = 0x110; // BTN_LEFT

    // The virtual monitor that gnome-shell --virtual-monitor makes.
    explicit MutterPointer(const QString& connector = QStringLiteral("Meta-0"))
    {
        const QDBusMessage session = waylandSessionCall(remoteDesktop, "/org/gnome/Mutter/RemoteDesktop", remoteDesktop, "CreateSession");
        if (session.type() != QDBusMessage::ReplyMessage)
            return;
        m_session = session.arguments().value(0).value<QDBusObjectPath>().path();
        const QDBusMessage id = waylandSessionCall(remoteDesktop, m_session, "org.freedesktop.DBus.Properties", "Get",
            { QString("org.gnome.Mutter.RemoteDesktop.Session"), QString("SessionId") });
        const QString sessionID = id.arguments().value(0).value<QDBusVariant>().variant().toString();
        QVariantMap options;
        options.insert("remote-desktop-session-id", sessionID);
        const QDBusMessage cast = waylandSessionCall(screenCast, "/org/gnome/Mutter/ScreenCast", screenCast, "CreateSession", { options });
        const QString castSession = cast.arguments().value(0).value<QDBusObjectPath>().path();
        const QDBusMessage stream = waylandSessionCall(screenCast, castSession, "org.gnome.Mutter.ScreenCast.Session",
            "RecordMonitor", { connector, QVariantMap() });
        m_stream = stream.arguments().value(0).value<QDBusObjectPath>().path();
        m_started = !m_stream.isEmpty()
            && waylandSessionCall(remoteDesktop, m_session, "org.gnome.Mutter.RemoteDesktop.Session", "Start").type()
                == QDBusMessage::ReplyMessage;
    }
    ~MutterPointer()
    {
        if (m_started)
            waylandSessionCall(remoteDesktop, m_session, "org.gnome.Mutter.RemoteDesktop.Session", "Stop");
    }
    MutterPointer(const MutterPointer&) = delete;
    MutterPointer& operator=(const MutterPointer&) = delete;

    bool started() const { return m_started; }

    // Refused until the stream runs; the caller waits on the answer, not on a clock.
    bool moveTo(double x, double y)
    {
        return waylandSessionCall(remoteDesktop, m_session, "org.gnome.Mutter.RemoteDesktop.Session",
                   "NotifyPointerMotionAbsolute", { m_stream, x, y })
                   .type()
            == QDBusMessage::ReplyMessage;
    }
    bool button(bool pressed, int code = leftButton)
    {
        return waylandSessionCall(remoteDesktop, m_session, "org.gnome.Mutter.RemoteDesktop.Session", "NotifyPointerButton",
                   { code, pressed })
                   .type()
            == QDBusMessage::ReplyMessage;
    }

private:
    QString m_session;
    QString m_stream;
    bool m_started = false;
};

}

// Skips outside CI, fails under CI, when the test does not run inside scripts/wayland-session.
#define SKIP_OR_FAIL_WITHOUT_WAYLAND_SESSION() \
    SKIP_OR_FAIL_WITHOUT_PEER(::kivo::test::waylandTestSessionRunning(), "the headless GNOME session of scripts/wayland-session")
