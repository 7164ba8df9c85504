/*
 * Drives the pointer through blocking calls to Mutter on the session bus. The constructor opens a
 * remote desktop session, links a screen cast session to it by id, records a monitor there and
 * then starts the remote session; the stream's path gives absolute motion its coordinates. The
 * first step that fails ends the setup and leaves its reason in m_failure, which click checks
 * before it sends anything.
 */
#include "MutterPointer.h"

#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusMessage>
#include <QtDBus/QDBusObjectPath>
#include <QtDBus/QDBusVariant>

namespace {

constexpr const char* mutterRemoteDesktopService = "org.gnome.Mutter.RemoteDesktop";
constexpr const char* mutterScreenCastService = "org.gnome.Mutter.ScreenCast";
constexpr const char* mutterRemoteSessionInterface = "org.gnome.Mutter.RemoteDesktop.Session";
// Linux's code of the left mouse button.
constexpr int mutterLeftButton = 0x110;

}

bool MutterPointer::call(const QString& path, const QString& interface, const QString& method, const QVariantList& arguments, QVariantList* reply)
{
    // The interface's prefix picks the service. The standard Properties interface matches neither
    // name and goes to the remote desktop service, the one it is asked of here.
    const QString service = interface.startsWith(QLatin1String(mutterScreenCastService)) ? mutterScreenCastService : mutterRemoteDesktopService;
    QDBusMessage message = QDBusMessage::createMethodCall(service, path, interface, method);
    message.setArguments(arguments);
    const QDBusMessage answer = QDBusConnection::sessionBus().call(message, QDBus::Block, 10000);
    if (answer.type() != QDBusMessage::ReplyMessage) {
        // Nothing clears this again, so after one failed call later clicks are refused.
        m_failure = method.toStdString() + ": " + answer.errorMessage().toStdString();
        return false;
    }
    if (reply)
        *reply = answer.arguments();
    return true;
}

MutterPointer::MutterPointer()
{
    QVariantList reply;
    if (!call("/org/gnome/Mutter/RemoteDesktop", "org.gnome.Mutter.RemoteDesktop", "CreateSession", {}, &reply))
        return;
    // Kept as soon as it is known, so that the destructor stops the session even if a later step
    // fails.
    m_remoteDesktop = reply.value(0).value<QDBusObjectPath>().path();
    if (!call(m_remoteDesktop, "org.freedesktop.DBus.Properties", "Get", { QString(mutterRemoteSessionInterface), QStringLiteral("SessionId") }, &reply))
        return;
    const QString sessionID = reply.value(0).value<QDBusVariant>().variant().toString();
    // This id ties the screen cast to the remote session, which is why only the latter gets a
    // Start and a Stop.
    QVariantMap linked { { QStringLiteral("remote-desktop-session-id"), sessionID } };
    if (!call("/org/gnome/Mutter/ScreenCast", "org.gnome.Mutter.ScreenCast", "CreateSession", { linked }, &reply))
        return;
    const QString screenCast = reply.value(0).value<QDBusObjectPath>().path();
    // The virtual monitor of a headless session is the first one, Meta-0.
    if (!call(screenCast, "org.gnome.Mutter.ScreenCast.Session", "RecordMonitor", { QStringLiteral("Meta-0"), QVariantMap() }, &reply))
        return;
    m_stream = reply.value(0).value<QDBusObjectPath>().path();
    // A failure here leaves m_stream set, so click has to look at m_failure too.
    call(m_remoteDesktop, mutterRemoteSessionInterface, "Start", {});
}

MutterPointer::~MutterPointer()
{
    if (!m_remoteDesktop.isEmpty())
        call(m_remoteDesktop, mutterRemoteSessionInterface, "Stop", {});
}

bool MutterPointer::click(QPointF point)
{
    if (!m_failure.empty() || m_stream.isEmpty())
        return false;
    // The order matters: move, press, let go. A failed call ends the chain, so nothing is pressed
    // at a place the pointer didn't reach.
    return call(m_remoteDesktop, mutterRemoteSessionInterface, "NotifyPointerMotionAbsolute",
               { m_stream, point.x(), point.y() })
        && call(m_remoteDesktop, mutterRemoteSessionInterface, "NotifyPointerButton", { mutterLeftButton, true })
        && call(m_remoteDesktop, mutterRemoteSessionInterface, "NotifyPointerButton", { mutterLeftButton, false });
}
