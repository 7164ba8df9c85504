/*
 * Guards the JSON parser with a scan that tracks only strings and bracket depth, and converts
 * parsed numbers to int64 without loss. Both parse functions run the scan before the parser sees
 * the text, and differ in whether failure throws or yields a discarded value.
 */
#include "Platform/BoundedJson.h"

#include <limits>
#include <string>

namespace kivo {

std::optional<std::size_t> jsonNestingPassesAt(std::string_view text, std::size_t limit)
{
    std::size_t depth = 0;
    bool inString = false;
    bool escaped = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (inString) {
            // The character after a backslash is skipped, so an escaped quote does not end the
            // string.
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
            continue;
        }
        if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            // With limit 2, "[[[" returns offset 2, the third bracket.
            if (++depth > limit)
                return i;
        } else if ((c == ']' || c == '}') && depth > 0) {
            --depth;
        }
    }
    return std::nullopt;
}

nlohmann::json parseBoundedJson(std::string_view text)
{
    if (auto offset = jsonNestingPassesAt(text))
        throw nlohmann::json::parse_error::create(101, *offset + 1,
            "nested deeper than " + std::to_string(maximumJsonNesting) + " levels", nullptr);
    return nlohmann::json::parse(text);
}

std::optional<std::int64_t> exactInt64(const nlohmann::json& value)
{
    // Must come first: is_number_integer is also true for unsigned values, and one above the int64
    // maximum would turn negative.
    if (value.is_number_unsigned()) {
        const auto number = value.get<std::uint64_t>();
        if (number > std::uint64_t(std::numeric_limits<std::int64_t>::max()))
            return std::nullopt;
        return std::int64_t(number);
    }
    if (value.is_number_integer())
        return value.get<std::int64_t>();
    if (!value.is_number_float())
        return std::nullopt;
    const double number = value.get<double>();
    // The upper bound is exclusive because the int64 maximum has no exact double; the nearest is
    // 2^63, which does not fit.
    if (!std::isfinite(number) || std::trunc(number) != number || number < -9223372036854775808.0 || number >= 9223372036854775808.0)
        return std::nullopt;
    return std::int64_t(number);
}

nlohmann::json parseBoundedJsonOrDiscarded(std::string_view text)
{
    if (jsonNestingPassesAt(text))
        return nlohmann::json(nlohmann::json::value_t::discarded);
    return nlohmann::json::parse(text, nullptr, false);
}

}
