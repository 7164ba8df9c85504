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

std::optional<ScreenshotPermission> PortalPermissionStore::screenshotPermission(const QString& busAddress)
{
    qDBusRegisterMetaType<PermissionStoreTable>();
    const QString name = busAddress.isEmpty() ? QString() : QStringLiteral("kivo-permission-store-%1").arg(QUuid::createUuid().toString(QUuid::Id128));
    QDBusConnection bus = busAddress.isEmpty() ? QDBusConnection::sessionBus() : QDBusConnection::connectToBus(busAddress, name);
    std::optional<ScreenshotPermission> answer;
    if (bus.isConnected()) {
        QDBusMessage lookup = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.impl.portal.PermissionStore"),
            QStringLiteral("/org/freedesktop/impl/portal/PermissionStore"), QStringLiteral("org.freedesktop.impl.portal.PermissionStore"),
            QStringLiteral("Lookup"));
        lookup.setArguments({ QStringLiteral("screenshot"), QStringLiteral("screenshot") });
        const QDBusMessage reply = bus.call(lookup, QDBus::Block, 10000);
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
    if (!name.isEmpty())
        QDBusConnection::disconnectFromBus(name);
    return answer;
}

}
