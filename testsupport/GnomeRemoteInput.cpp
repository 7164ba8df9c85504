/*
 * Sends pointer and keyboard input to the desktop through blocking calls on the session bus. The
 * constructor works through a chain in which later steps need earlier replies: a remote-desktop
 * session, its id, a screen cast linked to that id, a stream of the monitor, then Start. The first
 * failing step ends the chain with m_started still false, and the input methods then return false
 * without calling the bus. The stream's path is kept because absolute pointer motion has to name
 * it.
 */
#include "testsupport/GnomeRemoteInput.h"

#include <QtDBus/QDBusArgument>
#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusMessage>
#include <QtDBus/QDBusObjectPath>
#include <QtDBus/QDBusVariant>

#include <vector>

namespace kivo::test {

namespace {

constexpr const char* gnomeRemoteDesktopService = "org.gnome.Mutter.RemoteDesktop";
constexpr const char* gnomeRemoteScreenCastService = "org.gnome.Mutter.ScreenCast";
constexpr const char* gnomeRemoteSessionInterface = "org.gnome.Mutter.RemoteDesktop.Session";

}

// Picks the service from the interface's prefix: org.gnome.Mutter.ScreenCast.Session goes to the
// screen-cast service, and everything else, org.freedesktop.DBus.Properties included, to the
// remote-desktop one. A property of a cast object therefore cannot be read through here. An empty
// reply is a success, so callers read results with value(0), which gives an invalid QVariant when
// nothing is there.
bool GnomeRemoteInput::call(const QString& path, const QString& interface, const QString& method,
    const QVariantList& arguments, QVariantList* reply)
{
    const char* service = interface.startsWith(QLatin1String(gnomeRemoteScreenCastService)) ? gnomeRemoteScreenCastService
                                                                                             : gnomeRemoteDesktopService;
    QDBusMessage message = QDBusMessage::createMethodCall(service, path, interface, method);
    message.setArguments(arguments);
    const QDBusMessage answer = QDBusConnection::sessionBus().call(message, QDBus::Block, 10000);
    if (answer.type() != QDBusMessage::ReplyMessage) {
        m_failure = method.toStdString() + ": " + answer.errorMessage().toStdString();
        return false;
    }
    if (reply)
        *reply = answer.arguments();
    return true;
}

// Static, so it cannot set m_failure; an empty string stands for a failed call, an unexpected
// reply and an empty monitor list alike.
QString GnomeRemoteInput::firstMonitor()
{
    QDBusMessage state = QDBusMessage::createMethodCall(QStringLiteral("org.gnome.Mutter.DisplayConfig"),
        QStringLiteral("/org/gnome/Mutter/DisplayConfig"), QStringLiteral("org.gnome.Mutter.DisplayConfig"),
        QStringLiteral("GetCurrentState"));
    const QDBusMessage answer = QDBusConnection::sessionBus().call(state, QDBus::Block, 10000);
    if (answer.type() != QDBusMessage::ReplyMessage || answer.arguments().size() < 2)
        return {};
    // (serial, monitors a((ssss)a(...)a{sv}), ...): the first monitor's
    // (connector, vendor, product, serial) comes first.
    const QDBusArgument monitors = answer.arguments().at(1).value<QDBusArgument>();
    if (monitors.currentType() != QDBusArgument::ArrayType)
        return {};
    QString connector;
    monitors.beginArray();
    if (!monitors.atEnd()) {
        // Two structs are entered, the monitor and then the identification inside it, whose first
        // field is the connector. Leaving them early skips the fields not read.
        monitors.beginStructure();
        monitors.beginStructure();
        monitors >> connector;
        monitors.endStructure();
        monitors.endStructure();
    }
    monitors.endArray();
    return connector;
}

GnomeRemoteInput::GnomeRemoteInput(QString monitor)
{
    if (monitor.isEmpty())
        monitor = firstMonitor();
    if (monitor.isEmpty()) {
        m_failure = "the desktop's display configuration lists no monitor";
        return;
    }
    QVariantList reply;
    if (!call("/org/gnome/Mutter/RemoteDesktop", gnomeRemoteDesktopService, "CreateSession", {}, &reply))
        return;
    m_session = reply.value(0).value<QDBusObjectPath>().path();
    if (!call(m_session, "org.freedesktop.DBus.Properties", "Get", { QString(gnomeRemoteSessionInterface), QStringLiteral("SessionId") }, &reply))
        return;
    const QString sessionID = reply.value(0).value<QDBusVariant>().variant().toString();
    // This option ties the cast to the remote-desktop session; it needs the id read just before.
    const QVariantMap linked { { QStringLiteral("remote-desktop-session-id"), sessionID } };
    if (!call("/org/gnome/Mutter/ScreenCast", gnomeRemoteScreenCastService, "CreateSession", { linked }, &reply))
        return;
    const QString cast = reply.value(0).value<QDBusObjectPath>().path();
    if (!call(cast, "org.gnome.Mutter.ScreenCast.Session", "RecordMonitor", { monitor, QVariantMap() }, &reply))
        return;
    m_stream = reply.value(0).value<QDBusObjectPath>().path();
    // Start comes last, once the stream exists, and goes to the remote-desktop session, not to the
    // cast. Only its success lets the input methods through.
    m_started = call(m_session, gnomeRemoteSessionInterface, "Start", {});
}

GnomeRemoteInput::~GnomeRemoteInput()
{
    if (m_started)
        call(m_session, gnomeRemoteSessionInterface, "Stop", {});
}

// The coordinates are relative to the recorded stream, hence its path as the first argument. The
// C++ types set the D-Bus signature in these calls: double here, int for a button code, unsigned
// for a keysym. Changing a parameter's type changes the message.
bool GnomeRemoteInput::moveTo(double x, double y)
{
    return m_started && call(m_session, gnomeRemoteSessionInterface, "NotifyPointerMotionAbsolute", { m_stream, x, y });
}

bool GnomeRemoteInput::button(bool pressed, int code)
{
    return m_started && call(m_session, gnomeRemoteSessionInterface, "NotifyPointerButton", { code, pressed });
}

// Stops at the first refusal, so a move that fails never presses the button at the old position.
bool GnomeRemoteInput::click(QPointF point)
{
    return moveTo(point.x(), point.y()) && button(true) && button(false);
}

bool GnomeRemoteInput::key(unsigned keysym, bool pressed)
{
    return m_started && call(m_session, gnomeRemoteSessionInterface, "NotifyKeyboardKeysym", { keysym, pressed });
}

// For Alt and F4 the calls are Alt down, F4 down, F4 up, Alt up. If F4 is refused, only Alt is
// released and the result is false. An empty list sends nothing and returns true.
bool GnomeRemoteInput::press(std::initializer_list<unsigned> keysyms)
{
    std::vector<unsigned> down;
    bool pressed = true;
    for (const unsigned keysym : keysyms) {
        if (!(pressed = key(keysym, true)))
            break;
        down.push_back(keysym);
    }
    // Every key that went down comes up, whatever failed.
    bool released = true;
    for (auto keysym = down.rbegin(); keysym != down.rend(); ++keysym)
        released = key(*keysym, false) && released;
    return pressed && released;
}

}
