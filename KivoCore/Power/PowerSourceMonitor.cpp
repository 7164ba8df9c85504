/*
 * Reads the battery's state from UPower over D-Bus and ends a keep-awake session when the battery
 * runs low. A PropertiesChanged signal brings no values into the session: it only calls the stored
 * function, after which powerChanged() takes a fresh snapshot and puts it to LowBatteryRule.
 * start() makes the same check before it holds anything. The session keeps plain references to its
 * assertions and power source, so both must outlive it.
 */
#include "KivoCore/Power/PowerSourceMonitor.h"

#include "Platform/Log.h"
#include "Platform/MainThread.h"

#include <QtCore/QUuid>
#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusMessage>
#include <QtDBus/QDBusReply>
#include <QtDBus/QDBusVariant>

#include <cmath>

namespace kivo {

namespace {

const QString upowerService = QStringLiteral("org.freedesktop.UPower");
const QString upowerPath = QStringLiteral("/org/freedesktop/UPower");
const QString displayDevicePath = QStringLiteral("/org/freedesktop/UPower/devices/DisplayDevice");
const QString propertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");

// UPower's device types and states that the snapshot reads.
constexpr unsigned batteryType = 2;
constexpr unsigned chargingState = 1, dischargingState = 2, emptyState = 3, fullState = 4, pendingChargeState = 5, pendingDischargeState = 6;

QDBusConnection powerBus(const std::string& name)
{
    return name.empty() ? QDBusConnection::systemBus() : QDBusConnection(QString::fromStdString(name));
}

QVariantMap allProperties(const QDBusConnection& bus, const QString& path, const QString& interface)
{
    QDBusMessage call = QDBusMessage::createMethodCall(upowerService, path, propertiesInterface, QStringLiteral("GetAll"));
    call << interface;
    QDBusReply<QVariantMap> reply = bus.call(call);
    // A failed call gives an empty map, in which Type reads as 0, so snapshot() then reports no
    // battery.
    return reply.isValid() ? reply.value() : QVariantMap();
}

}

UPowerPowerSource::UPowerPowerSource(std::optional<std::string> systemBusAddress, QObject* parent)
    : QObject(parent)
{
    if (systemBusAddress) {
        m_connection = "kivo-upower-" + QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString();
        QDBusConnection::connectToBus(QString::fromStdString(*systemBusAddress), QString::fromStdString(m_connection));
    }
}

UPowerPowerSource::~UPowerPowerSource()
{
    stopObserving();
    if (!m_connection.empty())
        QDBusConnection::disconnectFromBus(QString::fromStdString(m_connection));
}

PowerSnapshot UPowerPowerSource::snapshot()
{
    MainThread::assertCurrent();
    QDBusConnection bus = powerBus(m_connection);
    QVariantMap device = allProperties(bus, displayDevicePath, QStringLiteral("org.freedesktop.UPower.Device"));
    bool isBattery = device.value(QStringLiteral("Type")).toUInt() == batteryType && device.value(QStringLiteral("IsPresent")).toBool();
    // The default snapshot has no internal battery, and LowBatteryRule does not stop a session on
    // it.
    if (!isBattery)
        return {};
    PowerSnapshot snapshot { true, std::nullopt, std::nullopt };
    QVariantMap daemon = allProperties(bus, upowerPath, QStringLiteral("org.freedesktop.UPower"));
    // OnBattery decides when the daemon gives it; the device's State is only the substitute. A
    // State outside the six known values leaves onACPower unset, and the rule does not stop on an
    // unknown source.
    if (daemon.contains(QStringLiteral("OnBattery"))) {
        snapshot.onACPower = !daemon.value(QStringLiteral("OnBattery")).toBool();
    } else {
        unsigned state = device.value(QStringLiteral("State")).toUInt();
        if (state == chargingState || state == fullState || state == pendingChargeState)
            snapshot.onACPower = true;
        else if (state == dischargingState || state == emptyState || state == pendingDischargeState)
            snapshot.onACPower = false;
    }
    bool ok = false;
    double percent = device.value(QStringLiteral("Percentage")).toDouble(&ok);
    // The fraction is cut off, so 20.9 becomes 20 and already meets a threshold of 20. A value
    // that is missing, not finite or outside 0 to 100 leaves the percentage unset.
    if (ok && std::isfinite(percent) && percent >= 0 && percent <= 100)
        snapshot.batteryPercent = int(std::trunc(percent));
    return snapshot;
}

void UPowerPowerSource::startObserving(std::function<void()> onChange)
{
    MainThread::assertCurrent();
    m_onChange = std::move(onChange);
    // The new function is already stored by now, so a second call replaces it without joining the
    // signals again.
    if (m_observing)
        return;
    QDBusConnection bus = powerBus(m_connection);
    bool connected = false;
    // The |= still makes the second connect call when the first succeeded; one joined path is
    // enough to count as observing.
    for (const QString& path : { displayDevicePath, upowerPath })
        connected |= bus.connect(upowerService, path, propertiesInterface, QStringLiteral("PropertiesChanged"), this, SLOT(propertiesChanged()));
    m_observing = connected;
    if (!connected)
        Logger("KivoCore", "power").error("No power-source notifications: the UPower signals could not be joined");
}

void UPowerPowerSource::stopObserving()
{
    if (m_observing) {
        QDBusConnection bus = powerBus(m_connection);
        for (const QString& path : { displayDevicePath, upowerPath })
            bus.disconnect(upowerService, path, propertiesInterface, QStringLiteral("PropertiesChanged"), this, SLOT(propertiesChanged()));
        m_observing = false;
    }
    m_onChange = nullptr;
}

void UPowerPowerSource::propertiesChanged()
{
    if (m_onChange)
        m_onChange();
}

KeepAwakeSession::~KeepAwakeSession()
{
    if (m_active)
        stop();
}

bool KeepAwakeSession::start(AwakeAssertionLevel level, bool lowBatteryStop, int threshold)
{
    m_lowBatteryStop = lowBatteryStop;
    m_threshold = threshold;
    // Checked before apply(), so a refused start takes no assertion.
    if (LowBatteryRule::shouldStop(m_power.snapshot(), lowBatteryStop, threshold))
        return false;
    m_assertions.apply(level);
    m_active = true;
    m_power.startObserving([this] { powerChanged(); });
    return true;
}

void KeepAwakeSession::stop()
{
    m_power.stopObserving();
    m_active = false;
    // The destructor runs stop() as well, so a failed release is logged instead of thrown.
    try {
        m_assertions.apply(std::nullopt);
    } catch (const AwakeError& error) {
        Logger("KivoCore", "power").error(error.message());
    }
}

void KeepAwakeSession::powerChanged()
{
    if (m_active && LowBatteryRule::shouldStop(m_power.snapshot(), m_lowBatteryStop, m_threshold)) {
        // Stopping comes first, so onLowBatteryStop finds isActive() already false.
        stop();
        if (onLowBatteryStop)
            onLowBatteryStop();
    }
}

}
