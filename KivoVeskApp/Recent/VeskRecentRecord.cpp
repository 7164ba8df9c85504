/*
 * Converts a recent record to and from its JSON form in the index and puts records in date order.
 * Reading is all or nothing: the helpers separate an absent value from one of the wrong type, and
 * a single bad field rejects the whole record.
 */
#include "KivoVeskApp/Recent/VeskRecentRecord.h"

#include <algorithm>
#include <cctype>

namespace kivo {

namespace {

// 2001-01-01 00:00:00 UTC in Unix time.
constexpr std::int64_t referenceDateUnixSeconds = 978307200;

// The outer optional tells whether the type was acceptable, the inner one whether there is a
// value. A missing key or a JSON null gives an engaged outer and an empty inner optional; a number
// gives an empty outer one, which makes fromJson() reject the record.
std::optional<std::optional<std::string>> optionalString(const nlohmann::json& object, const char* key)
{
    auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return std::optional<std::string>();
    if (!it->is_string())
        return std::nullopt;
    return std::optional<std::string>(it->get<std::string>());
}

std::optional<std::int64_t> requiredInteger(const nlohmann::json& object, const char* key)
{
    auto it = object.find(key);
    if (it == object.end())
        return std::nullopt;
    // The parser stores non-negative integers as unsigned, so this branch comes first and refuses
    // what would turn negative in the cast. A value written as 100.0 is a float and fails both
    // branches.
    if (it->is_number_unsigned()) {
        auto value = it->get<std::uint64_t>();
        if (value > std::uint64_t(INT64_MAX))
            return std::nullopt;
        return std::int64_t(value);
    }
    if (it->is_number_integer())
        return it->get<std::int64_t>();
    return std::nullopt;
}

}

std::string VeskRecentRecord::idString() const
{
    return uuidText(id);
}

double VeskRecentRecord::dateFrom(Clock::WallTime time)
{
    // Fractions of a second survive, and times before 2001 come out negative. Unix time 978307260
    // gives 60.
    auto sinceEpoch = std::chrono::duration<double>(time.time_since_epoch()).count();
    return sinceEpoch - double(referenceDateUnixSeconds);
}

nlohmann::ordered_json VeskRecentRecord::toJson() const
{
    // An ordered_json keeps insertion order, so the order of these assignments is the order of the
    // keys in the text.
    nlohmann::ordered_json object;
    object["id"] = idString();
    object["date"] = date;
    if (mode)
        object["mode"] = *mode;
    if (title)
        object["title"] = *title;
    if (sourceApp)
        object["sourceApp"] = *sourceApp;
    object["pixelWidth"] = pixelWidth;
    object["pixelHeight"] = pixelHeight;
    if (contentHash)
        object["contentHash"] = *contentHash;
    return object;
}

std::optional<VeskRecentRecord> VeskRecentRecord::fromJson(const nlohmann::json& object)
{
    if (!object.is_object())
        return std::nullopt;
    VeskRecentRecord record;
    auto id = object.find("id");
    if (id == object.end() || !id->is_string())
        return std::nullopt;
    auto uuid = uuidFromText(id->get<std::string>());
    if (!uuid)
        return std::nullopt;
    record.id = *uuid;
    auto date = object.find("date");
    if (date == object.end() || !date->is_number())
        return std::nullopt;
    record.date = date->get<double>();
    auto mode = optionalString(object, "mode");
    auto title = optionalString(object, "title");
    auto sourceApp = optionalString(object, "sourceApp");
    auto contentHash = optionalString(object, "contentHash");
    auto width = requiredInteger(object, "pixelWidth");
    auto height = requiredInteger(object, "pixelHeight");
    // Tests the outer optionals only, so an absent title passes while a title of the wrong type
    // does not. Ranges are not judged here: a width of 0 is accepted.
    if (!mode || !title || !sourceApp || !contentHash || !width || !height)
        return std::nullopt;
    record.mode = *mode;
    record.title = *title;
    record.sourceApp = *sourceApp;
    record.contentHash = *contentHash;
    record.pixelWidth = *width;
    record.pixelHeight = *height;
    return record;
}

void sortNewestFirst(std::vector<VeskRecentRecord>& records)
{
    std::stable_sort(records.begin(), records.end(),
        [](const VeskRecentRecord& a, const VeskRecentRecord& b) { return a.date > b.date; });
}

}
