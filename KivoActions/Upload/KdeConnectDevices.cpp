/*
 * Lists the paired devices KDE Connect can reach and hands URLs to one of them over D-Bus. Both
 * operations go through one helper that blocks for the reply and turns a D-Bus error into an
 * exception: unavailable when the service has no owner on the bus, KdeConnectError with the
 * service's text otherwise. The ids from the list are what sharing puts into the object path.
 */
#include "KivoActions/Upload/KdeConnectDevices.h"

#include "KivoActions/FileActionError.h"

#include <QtDBus/QDBusArgument>
#include <QtDBus/QDBusConnectionInterface>
#include <QtDBus/QDBusMessage>
#include <QtDBus/QDBusMetaType>

#include <algorithm>

namespace kivo {

namespace {

const QString kdeConnectService = QStringLiteral("org.kde.kdeconnect");

QDBusMessage kdeConnectCall(const QDBusConnection& bus, const QDBusMessage& call)
{
    QDBusMessage reply = bus.call(call, QDBus::Block, KdeConnectDevices::callTimeoutMilliseconds);
    if (reply.type() == QDBusMessage::ErrorMessage) {
        // The service can quit between the registration check and the call, and share makes no
        // such check; both names mean that nobody owns the bus name.
        if (reply.errorName() == "org.freedesktop.DBus.Error.ServiceUnknown" || reply.errorName() == "org.freedesktop.DBus.Error.NameHasNoOwner")
            throw FileActionError::unavailable("KDE Connect");
        throw KdeConnectError(reply.errorMessage().isEmpty() ? reply.errorName().toStdString() : reply.errorMessage().toStdString());
    }
    return reply;
}

}

std::vector<NearbyDevice> KdeConnectDevices::reachablePairedDevices() const
{
    // The order matters: interface() is null without a connection.
    if (!m_bus.isConnected() || !m_bus.interface() || !m_bus.interface()->isServiceRegistered(kdeConnectService).value())
        throw FileActionError::unavailable("KDE Connect");
    QDBusMessage call = QDBusMessage::createMethodCall(kdeConnectService, "/modules/kdeconnect", "org.kde.kdeconnect.daemon", "deviceNames");
    call << true << true; // reachable only, paired only
    QDBusMessage reply = kdeConnectCall(m_bus, call);
    if (reply.arguments().isEmpty() || !reply.arguments().front().canConvert<QDBusArgument>())
        throw KdeConnectError("KDE Connect answered without a device list.");
    QMap<QString, QString> names;
    reply.arguments().front().value<QDBusArgument>() >> names;
    std::vector<NearbyDevice> devices;
    for (auto entry = names.cbegin(); entry != names.cend(); ++entry)
        devices.push_back({ entry.key().toStdString(), entry.value().toStdString() });
    // The map runs in key order, so a stable sort leaves devices of equal name ordered by id.
    // Names compare by bytes: "Zoe" comes before "anna".
    std::stable_sort(devices.begin(), devices.end(), [](const NearbyDevice& a, const NearbyDevice& b) { return a.name < b.name; });
    return devices;
}

void KdeConnectDevices::share(const std::string& deviceID, const std::vector<QUrl>& urls) const
{
    // A device id is a plain token; anything else could name another object path.
    const QString id = QString::fromStdString(deviceID);
    const bool plain = !id.isEmpty() && std::all_of(id.begin(), id.end(), [](QChar c) { return c.isLetterOrNumber() || c == '_'; });
    if (!plain)
        throw KdeConnectError("KDE Connect named a device that cannot be addressed.");
    // One blocking call per URL: a failure ends the loop, with the earlier URLs already handed
    // over.
    for (const QUrl& url : urls) {
        QDBusMessage call = QDBusMessage::createMethodCall(kdeConnectService, "/modules/kdeconnect/devices/" + id + "/share",
            "org.kde.kdeconnect.device.share", "shareUrl");
        call << url.toString(QUrl::FullyEncoded);
        kdeConnectCall(m_bus, call);
    }
}

}
