#include "KivoCore/Power/AwakeLength.h"

#include "KivoCore/KivoCoreStrings.h"

#include <QtCore/QTimeZone>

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
    case Case::until: {
        // Today's time when it is still ahead, else tomorrow's; a time that a
        // clock change skips is moved forward by the time zone.
        for (int day = 0; day <= 1; ++day) {
            QDateTime candidate(start.date().addDays(day), QTime(hour, minute), start.timeZone());
            if (candidate > start)
                return candidate;
        }
        return std::nullopt;
    }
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
