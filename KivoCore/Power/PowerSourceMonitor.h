#pragma once

#include "KivoCore/Power/PowerAssertions.h"

#include <QtCore/QObject>

#include <functional>
#include <optional>
#include <string>

namespace kivo {

// Reads whether the machine runs on its battery, and hears when that changes.
class PowerSourceReading {
public:
    virtual ~PowerSourceReading() = default;
    virtual PowerSnapshot snapshot() = 0;
    // The change function runs on the main thread; a second start replaces it.
    virtual void startObserving(std::function<void()> onChange) = 0;
    virtual void stopObserving() = 0;
};

// The Linux form over UPower: the display device's type, state and
// percentage, and UPower's OnBattery, read over D-Bus; PropertiesChanged of
// either means a change. Main thread only. The bus address is for tests; none
// means the system bus.
class UPowerPowerSource : public QObject, public PowerSourceReading {
    Q_OBJECT
public:
    explicit UPowerPowerSource(std::optional<std::string> systemBusAddress = std::nullopt, QObject* parent = nullptr);
    ~UPowerPowerSource() override;

    PowerSnapshot snapshot() override;
    void startObserving(std::function<void()> onChange) override;
    void stopObserving() override;

private Q_SLOTS:
    void propertiesChanged();

private:
    std::string m_connection;
    bool m_observing = false;
    std::function<void()> m_onChange;
};

// Keeps the machine awake at a level until stopped, or until the battery runs
// down past the low-battery threshold while the rule is on.
class KeepAwakeSession {
public:
    KeepAwakeSession(PowerAsserting& assertions, PowerSourceReading& power) : m_assertions(assertions), m_power(power) { }
    ~KeepAwakeSession();

    // Throws AwakeError. Stops at once (and returns false) when the battery is already too low.
    bool start(AwakeAssertionLevel level, bool lowBatteryStop, int threshold);
    void stop();
    bool isActive() const { return m_active; }
    // Called when the session stopped itself for low battery.
    std::function<void()> onLowBatteryStop;

private:
    void powerChanged();

    PowerAsserting& m_assertions;
    PowerSourceReading& m_power;
    bool m_active = false;
    bool m_lowBatteryStop = false;
    int m_threshold = 0;
};

}
