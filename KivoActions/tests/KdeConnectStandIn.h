/*
 * Plays the daemon side of file sharing so that tests can see which URLs were sent to which
 * device. The NearbyStandIn constructor starts the mock, gives it a deviceNames method and adds
 * one share object for each device; sharedUrls later asks the mock for the calls it recorded.
 * Check started first, as it stays false when the bus or the mock did not come up.
 */
#pragma once

// The KDE Connect daemon played by python3-dbusmock on a private bus, for the
// tests of sending files to a nearby device.

#include "KivoCore/tests/DBusMockBus.h"

#include <QtDBus/QDBusArgument>
#include <QtDBus/QDBusMessage>
#include <QtDBus/QDBusMetaType>

#include <string>
#include <utility>
#include <vector>

// One method of a python3-dbusmock object: name, in and out signatures, code.
struct NearbyMockMethod {
    // The order of the fields is the wire order of the four-string structure, so both stream
    // operators have to follow it.
    QString name, in, out, code;
};
// Lets a QVariant carry the type, which the AddObject call below depends on.
Q_DECLARE_METATYPE(NearbyMockMethod)

inline QDBusArgument& operator<<(QDBusArgument& argument, const NearbyMockMethod& method)
{
    argument.beginStructure();
    argument << method.name << method.in << method.out << method.code;
    argument.endStructure();
    return argument;
}

// Nothing here reads a method back, but qDBusRegisterMetaType needs both operators.
inline const QDBusArgument& operator>>(const QDBusArgument& argument, NearbyMockMethod& method)
{
    argument.beginStructure();
    argument >> method.name >> method.in >> method.out >> method.code;
    argument.endStructure();
    return argument;
}

namespace kivo::test {

inline const QString nearbyService = "org.kde.kdeconnect";

// Blocks until the mock answers. A D-Bus failure comes back as an error message, not as an
// exception.
inline QDBusMessage nearbyMockCall(const QDBusConnection& bus, const QString& path, const QString& method, const QVariantList& arguments)
{
    QDBusMessage call = QDBusMessage::createMethodCall(nearbyService, path, "org.freedesktop.DBus.Mock", method);
    call.setArguments(arguments);
    return bus.call(call);
}

// The KDE Connect daemon played by python3-dbusmock: paired, reachable devices
// answered by deviceNames, each with a share plugin that records shareUrl.
struct NearbyStandIn {
    DBusMockBus bus;
    bool started = false;

    explicit NearbyStandIn(const std::vector<std::pair<std::string, std::string>>& devices)
    {
        if (!bus.isRunning() || !bus.startMock({ nearbyService, "/modules/kdeconnect", "org.kde.kdeconnect.daemon" }, nearbyService))
            return;
        // Builds a line of Python for the mock to run. A device "a1" named "Phone" gives ret =
        // {'a1': 'Phone', }, where the trailing comma is valid. Ids and names must not contain a
        // single quote or a backslash.
        std::string answer = "ret = {";
        for (const auto& [id, name] : devices)
            answer += "'" + id + "': '" + name + "', ";
        answer += "}";
        nearbyMockCall(bus.connection(), "/modules/kdeconnect", "AddMethod",
            { "org.kde.kdeconnect.daemon", "deviceNames", "bb", "a{ss}", QString::fromStdString(answer) });
        // Qt cannot marshal the method list until both the structure and its list are registered.
        qDBusRegisterMetaType<NearbyMockMethod>();
        qDBusRegisterMetaType<QList<NearbyMockMethod>>();
        // With no code and no return signature, shareUrl does nothing but leave an entry in the
        // call log.
        const QList<NearbyMockMethod> methods { { "shareUrl", "s", "", "" } };
        for (const auto& device : devices) {
            nearbyMockCall(bus.connection(), "/modules/kdeconnect", "AddObject",
                { sharePath(device.first), "org.kde.kdeconnect.device.share", QVariantMap(), QVariant::fromValue(methods) });
        }
        started = true;
    }
    // The id becomes part of a D-Bus object path, so it may hold only ASCII letters, digits and
    // underscores.
    static QString sharePath(const std::string& id) { return QString::fromStdString("/modules/kdeconnect/devices/" + id + "/share"); }
    // The URLs each shareUrl call carried, in order.
    std::vector<std::string> sharedUrls(const std::string& id) const
    {
        QDBusMessage reply = nearbyMockCall(bus.connection(), sharePath(id), "GetMethodCalls", { "shareUrl" });
        std::vector<std::string> urls;
        if (reply.arguments().isEmpty())
            return urls;
        // It has to be const: on a const QDBusArgument the begin and end calls read, on a mutable
        // one they write.
        const QDBusArgument calls = reply.arguments().front().value<QDBusArgument>();
        calls.beginArray();
        while (!calls.atEnd()) {
            quint64 stamp = 0;
            QVariantList arguments;
            calls.beginStructure();
            // Each logged call is a timestamp followed by its list of arguments; the timestamp is
            // read only to get past it.
            calls >> stamp >> arguments;
            calls.endStructure();
            if (!arguments.isEmpty())
                urls.push_back(arguments.front().toString().toStdString());
        }
        calls.endArray();
        return urls;
    }
};

}
