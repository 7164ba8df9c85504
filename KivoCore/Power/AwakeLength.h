#pragma once

#include <QtCore/QDateTime>

#include <array>
#include <optional>
#include <string>

namespace kivo {

// How long keep-awake lasts: minutes from the start, until a time of day, or
// until turned off. Saved as "m:<n>", "u:<hh>:<mm>" or "indefinite".
struct AwakeLength {
    enum class Case { minutes, until, indefinite };
    Case type = Case::indefinite;
    int minutes = 0;
    int hour = 0;
    int minute = 0;

    static AwakeLength forMinutes(int count) { return { Case::minutes, count }; }
    static AwakeLength untilTime(int hour, int minute) { return { Case::until, 0, hour, minute }; }
    static AwakeLength indefinitely() { return {}; }
    static std::array<AwakeLength, 5> presets();
    static constexpr int minimumMinutes = 1;
    static constexpr int maximumMinutes = 1440;

    std::string storageValue() const;
    static std::optional<AwakeLength> fromStorageValue(const std::string& text);
    // The end from `start`, in the time zone of `start`; none when indefinite.
    // "until" is the next time the clock shows hour:minute (tomorrow when that
    // is now or past; the next existing time across a clock change).
    std::optional<QDateTime> deadline(const QDateTime& start) const;

    bool operator==(const AwakeLength&) const = default;
};

// The short text of how much keep-awake time is left: "46 min", "1 hr, 05 min",
// "∞", "until 07:05", "until 07:05 tomorrow".
std::string awakeStateSuffix(const AwakeLength& length, const std::optional<QDateTime>& deadline, const QDateTime& now);

}
