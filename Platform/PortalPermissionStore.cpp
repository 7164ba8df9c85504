/*
 * Talks to the desktop's permission store over D-Bus to learn, or reset, whether this app may take
 * screenshots. Both public calls go through one blocking helper, which picks the bus and hands
 * back the raw reply, so each caller judges success from the message type. A lookup unpacks the
 * reply's table and passes the stored strings to a pure rule that turns them into an enum value.
 * Nothing is kept between calls.
 */
#include "Platform/PortalPermissionStore.h"

#include <QtCore/QUuid>
#include <QtDBus/QDBusArgument>
#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusMessage>
#include <QtDBus/QDBusMetaType>
#include <QtDBus/QDBusVariant>

#include <map>

namespace kivo {

using PermissionStoreTable = QMap<QString, QStringList>;

// Only the first string is compared, and exactly: a list of "yes", "no" gives allowed, while
// "ask", an empty list or no list at all gives asksOnce.
ScreenshotPermission PortalPermissionStore::screenshotPermissionFrom(const std::optional<QStringList>& stored)
{
    if (!stored || stored->isEmpty())
        return ScreenshotPermission::asksOnce;
    if (stored->front() == QLatin1String("yes"))
        return ScreenshotPermission::allowed;
    if (stored->front() == QLatin1String("no"))
        return ScreenshotPermission::refused;
    return ScreenshotPermission::asksOnce;
}

namespace {

// The store's answer to one call, on the session bus or a private one.
QDBusMessage permissionStoreCall(const QString& busAddress, const QString& method, const QVariantList& arguments)
{
    // A random name per call keeps private connections apart, since connectToBus hands back the
    // existing connection when a name is already taken. The name stays empty for the session bus,
    // which is shared and so must not be disconnected below.
    const QString name = busAddress.isEmpty() ? QString() : QStringLiteral("kivo-permission-store-%1").arg(QUuid::createUuid().toString(QUuid::Id128));
    QDBusConnection bus = busAddress.isEmpty() ? QDBusConnection::sessionBus() : QDBusConnection::connectToBus(busAddress, name);
    // Without a connection this stays an invalid message: neither a ReplyMessage nor the bearer of
    // an error name, so callers treat it as a failure.
    QDBusMessage reply;
    if (bus.isConnected()) {
        QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.impl.portal.PermissionStore"),
            QStringLiteral("/org/freedesktop/impl/portal/PermissionStore"), QStringLiteral("org.freedesktop.impl.portal.PermissionStore"), method);
        call.setArguments(arguments);
        reply = bus.call(call, QDBus::Block, 10000);
    }
    if (!name.isEmpty())
        QDBusConnection::disconnectFromBus(name);
    return reply;
}

}

bool PortalPermissionStore::askForScreenshotsAgain(const QString& busAddress)
{
    return permissionStoreCall(busAddress, QStringLiteral("SetPermission"),
               { QStringLiteral("screenshot"), true, QStringLiteral("screenshot"), QString(), QStringList { QStringLiteral("ask") } })
               .type()
        == QDBusMessage::ReplyMessage;
}

std::optional<ScreenshotPermission> PortalPermissionStore::screenshotPermission(const QString& busAddress)
{
    qDBusRegisterMetaType<PermissionStoreTable>();
    // Stays empty on every error but NotFound, so callers can tell an unreachable store from one
    // that merely has no entry.
    std::optional<ScreenshotPermission> answer;
    {
        const QDBusMessage reply = permissionStoreCall(busAddress, QStringLiteral("Lookup"), { QStringLiteral("screenshot"), QStringLiteral("screenshot") });
        if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()) {
            const PermissionStoreTable table = qdbus_cast<PermissionStoreTable>(reply.arguments().front());
            std::optional<QStringList> stored;
            if (table.contains(QString()))
                stored = table.value(QString());
            answer = screenshotPermissionFrom(stored);
        } else if (reply.errorName() == QLatin1String("org.freedesktop.portal.Error.NotFound")) {
            answer = ScreenshotPermission::asksOnce; // no entry yet: the first screenshot asks
        }
    }
    return answer;
}

}
