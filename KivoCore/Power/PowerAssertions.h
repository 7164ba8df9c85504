#pragma once

#include "Platform/Error.h"

#include <memory>
#include <optional>
#include <string>

namespace kivo {

// What the machine runs on, as far as it is known.
struct PowerSnapshot {
    bool hasInternalBattery = false;
    std::optional<bool> onACPower;
    std::optional<int> batteryPercent;
    bool operator==(const PowerSnapshot&) const = default;
};

struct LowBatteryRule {
    static constexpr int thresholds[] = { 10, 20, 30, 50 };
    // Only on a known battery reading, off outlet power, at or below the threshold.
    static bool shouldStop(const PowerSnapshot& power, bool enabled, int threshold)
    {
        return enabled && power.hasInternalBattery && power.onACPower == false && power.batteryPercent && *power.batteryPercent <= threshold;
    }
};

enum class AwakeAssertionLevel { system, systemAndDisplay };

class AwakeError : public Error {
public:
    explicit AwakeError(std::string reason) : Error("The power assertion failed: " + reason) { }
};

// Holds and releases what keeps the machine awake.
class PowerAsserting {
public:
    virtual ~PowerAsserting() = default;
    // Brings what is held in line with the level (none releases everything).
    // Throws AwakeError; what was taken before a failure stays held.
    virtual void apply(std::optional<AwakeAssertionLevel> level) = 0;
};

// The Linux form: an inhibitor lock of logind ("idle", "Kivo Awake": idling
// to sleep is held off, a suspend the user asks for is not),
// held as the file descriptor logind hands out and released by closing it;
// the display is kept on through the session's org.freedesktop.ScreenSaver
// Inhibit where the session has one. Bus addresses are for tests; none means
// the system and session buses.
class LogindPowerAssertions : public PowerAsserting {
public:
    explicit LogindPowerAssertions(std::optional<std::string> systemBusAddress = std::nullopt,
        std::optional<std::string> sessionBusAddress = std::nullopt);
    ~LogindPowerAssertions() override;

    void apply(std::optional<AwakeAssertionLevel> level) override;
    bool holdsSleepLock() const { return m_sleepLock >= 0; }
    bool holdsDisplayInhibit() const { return m_displayCookie.has_value(); }

    static constexpr const char* assertionName = "Kivo Awake";

private:
    void takeSleepLock();
    void takeDisplayInhibit();
    void releaseDisplayInhibit();
    void releaseSleepLock();

    std::string m_systemConnection;
    std::string m_sessionConnection;
    int m_sleepLock = -1;
    std::optional<unsigned> m_displayCookie;
};

}
