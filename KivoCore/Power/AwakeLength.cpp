#include "KivoCore/Power/AwakeLength.h"

#include "KivoCore/KivoCoreStrings.h"

#include <QtCore/QTimeZone>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <vector>

namespace kivo {

namespace {

std::vector<std::string> splitAtColons(const std::string& text)
{
    std::vector<std::string> pieces { std::string() };
    for (char c : text) {
        if (c == ':')
            pieces.emplace_back();
        else
            pieces.back() += c;
    }
    return pieces;
}

// Digits with an optional sign, nothing else, no overflow.
std::optional<int> decimal(const std::string& text)
{
    std::string_view digits = text;
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-'))
        digits.remove_prefix(1);
    if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos)
        return std::nullopt;
    long long value = 0;
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (error != std::errc() || value > 1'000'000'000)
        return std::nullopt;
    return text.front() == '-' ? -int(value) : int(value);
}

std::string twoDigits(int value)
{
    char text[16];
    std::snprintf(text, sizeof text, "%02d", value);
    return text;
}

// The first moment after `start` at which the clock of start's time zone
// shows `time`. Worked out in absolute time, since a clock change makes the
// wall clock skip or repeat: of a time shown twice (autumn) the first one
// counts; a time skipped (spring) gives the first moment after the gap.
std::optional<QDateTime> nextWallClockTime(const QDateTime& start, QTime time)
{
    const qint64 startMs = start.toMSecsSinceEpoch();
    // A moment, seen on start's own clock (its time zone or the local time).
    auto at = [&](qint64 ms) { return start.addMSecs(ms - startMs); };
    auto wallMs = [&](qint64 ms) {
        QDateTime local = at(ms);
        return QDateTime(local.date(), local.time(), Qt::UTC).toMSecsSinceEpoch();
    };
    constexpr qint64 dayMs = 24 * 3600 * 1000;
    for (int day = 0; day <= 2; ++day) {
        const qint64 wanted = QDateTime(start.date().addDays(day), time, Qt::UTC).toMSecsSinceEpoch();
        // The moments at which the clock would show the time under each offset
        // in force within a day of it, earliest first.
        std::vector<qint64> moments;
        for (qint64 probe : { wanted - dayMs, wanted, wanted + dayMs })
            moments.push_back(wanted - qint64(at(probe).offsetFromUtc()) * 1000);
        std::sort(moments.begin(), moments.end());
        moments.erase(std::unique(moments.begin(), moments.end()), moments.end());
        for (qint64 moment : moments) {
            if (moment > startMs && wallMs(moment) == wanted)
                return at(moment);
        }
        // No moment shows the time: it lies in a gap. The clock jumps past it
        // between the earliest and the latest candidate; find that jump.
        if (std::none_of(moments.begin(), moments.end(), [&](qint64 moment) { return wallMs(moment) == wanted; })) {
            qint64 low = moments.front(), high = moments.back();
            if (wallMs(low) < wanted && wallMs(high) > wanted) {
                while (high - low > 1) {
                    qint64 middle = low + (high - low) / 2;
                    (wallMs(middle) < wanted ? low : high) = middle;
                }
                if (high > startMs)
                    return at(high);
            }
        }
    }
    return std::nullopt;
}

}

std::array<AwakeLength, 5> AwakeLength::presets()
{
    return { forMinutes(15), forMinutes(30), forMinutes(60), forMinutes(120), forMinutes(240) };
}

std::string AwakeLength::storageValue() const
{
    switch (type) {
    case Case::minutes: return "m:" + std::to_string(minutes);
    case Case::until: return "u:" + twoDigits(hour) + ":" + twoDigits(minute);
    case Case::indefinite: return "indefinite";
    }
    return "indefinite";
}

std::optional<AwakeLength> AwakeLength::fromStorageValue(const std::string& text)
{
    if (text == "indefinite")
        return indefinitely();
    std::vector<std::string> pieces = splitAtColons(text);
    if (pieces.size() == 3 && pieces[0] == "u") {
        auto hour = decimal(pieces[1]), minute = decimal(pieces[2]);
        if (hour && minute && *hour >= 0 && *hour <= 23 && *minute >= 0 && *minute <= 59)
            return untilTime(*hour, *minute);
    }
    if (pieces.size() == 2 && pieces[0] == "m") {
        auto count = decimal(pieces[1]);
        if (count && *count >= minimumMinutes && *count <= maximumMinutes)
            return forMinutes(*count);
    }
    return std::nullopt;
}

std::optional<QDateTime> AwakeLength::deadline(const QDateTime& start) const
{
    switch (type) {
    case Case::minutes:
        return start.addSecs(qint64(minutes) * 60);
    case Case::until:
        return nextWallClockTime(start, QTime(hour, minute));
    case Case::indefinite:
        return std::nullopt;
    }
    return std::nullopt;
}

std::string awakeStateSuffix(const AwakeLength& length, const std::optional<QDateTime>& deadline, const QDateTime& now)
{
    switch (length.type) {
    case AwakeLength::Case::minutes: {
        QDateTime end = deadline.value_or(now);
        qint64 left = std::max<qint64>(0, now.msecsTo(end));
        qint64 minutes = (left + 59'999) / 60'000;
        if (minutes < 60)
            return coreLocalizedFormat("%@ min", { std::to_string(minutes) });
        return coreLocalizedFormat("%@ hr, %@ min", { std::to_string(minutes / 60), twoDigits(int(minutes % 60)) });
    }
    case AwakeLength::Case::indefinite:
        return "\u221E";
    case AwakeLength::Case::until: {
        int hour = deadline ? deadline->time().hour() : length.hour;
        int minute = deadline ? deadline->time().minute() : length.minute;
        std::string time = twoDigits(hour) + ":" + twoDigits(minute);
        if (deadline && deadline->date() == now.date().addDays(1))
            return coreLocalizedFormat("until %@ tomorrow", { time });
        return coreLocalizedFormat("until %@", { time });
    }
    }
    return {};
}

}
