/*
 * Turns backups into JSON bytes and back, and holds the rules for what counts as a backup. Bytes
 * usually come from readData, which caps the file size, and go to decode, which checks nesting,
 * format, version and the type of each required member before it builds a document. decode does
 * not look at which sections there are or how large they are; validate does that, so it has to be
 * called as well before the sections are used. Malformed JSON and members of a wrong type raise
 * BackupDecodingError, while a foreign format, another version or a passed limit raises
 * BackupError.
 */
#include "KivoCore/Backup/BackupDocument.h"

#include "KivoCore/Backup/BackupError.h"
#include "KivoCore/KivoCoreStrings.h"
#include "Platform/BoundedJson.h"
#include "Platform/JsonWriter.h"
#include "Platform/RegularFile.h"

#include <cmath>
#include <cstdio>
#include <ctime>
#include <regex>

namespace kivo {

namespace {

// Returns a reference into `document`, which must outlive it. A member that is present but null
// counts as found; its type is the caller's to check.
const nlohmann::json& requiredMember(const nlohmann::json& document, const char* key)
{
    auto found = document.find(key);
    if (found == document.end())
        throw BackupDecodingError(std::string("The data is missing the member \"") + key + "\".");
    return *found;
}

// Days from 1970-01-01 to a Gregorian date, negative before it. Years are counted from March, so
// that a leap day comes last in its year. For 1970-01-01 the year becomes 1969, era 4, year of era
// 369 and day of year 306, which gives day of era 135080; 4 * 146097 + 135080 - 719468 is 0.
std::int64_t daysFromCivil(std::int64_t year, unsigned month, unsigned day)
{
    year -= month <= 2;
    // Rounds down for negative years too: year -1 belongs to era -1, while a plain division would
    // give 0.
    const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
    const unsigned yearOfEra = unsigned(year - era * 400);
    // March becomes month 0, January 10 and February 11. The -3 wraps around in unsigned
    // arithmetic, and the sum still comes out right.
    const unsigned dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const unsigned dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + std::int64_t(dayOfEra) - 719468;
}

}

// Makes every number a double, at any depth, so that 3 and 3.0 from different writers become the
// same value. Whole numbers beyond 2^53 may lose digits. It calls itself once per level; decode
// limits the nesting beforehand.
JSONValue normalizedBackupValue(const nlohmann::json& value)
{
    if (value.is_number())
        return value.get<double>();
    if (value.is_object()) {
        JSONValue object = JSONValue::object();
        for (const auto& [key, member] : value.items())
            object[key] = normalizedBackupValue(member);
        return object;
    }
    if (value.is_array()) {
        JSONValue array = JSONValue::array();
        for (const auto& element : value)
            array.push_back(normalizedBackupValue(element));
        return array;
    }
    return value;
}

// These texts are the keys of `sections` in the stored file, and checkLimits spells two of them
// out. Changing one would make validate reject existing backups as having an unknown section.
std::string_view rawValue(BackupSectionID id)
{
    switch (id) {
    case BackupSectionID::presets: return "presets";
    case BackupSectionID::wheel: return "wheel";
    case BackupSectionID::preferences: return "preferences";
    case BackupSectionID::destinations: return "destinations";
    case BackupSectionID::clipboardHistory: return "clipboardHistory";
    }
    return "presets";
}

// Searches through rawValue, so the two directions cannot drift apart. The match is exact,
// including case.
std::optional<BackupSectionID> backupSectionIDFromRawValue(std::string_view raw)
{
    for (BackupSectionID id : allBackupSectionIDs) {
        if (rawValue(id) == raw)
            return id;
    }
    return std::nullopt;
}

std::string title(BackupSectionID id)
{
    switch (id) {
    case BackupSectionID::presets: return coreLocalized("Presets & chains");
    case BackupSectionID::wheel: return coreLocalized("Wheel");
    case BackupSectionID::preferences: return coreLocalized("Preferences");
    case BackupSectionID::destinations: return coreLocalized("Destinations");
    case BackupSectionID::clipboardHistory: return coreLocalized("Clipboard history (text & links only)");
    }
    return {};
}

// Clipboard history is the one section left out; it has to be asked for.
std::vector<BackupSectionID> defaultBackupSelection()
{
    return { BackupSectionID::presets, BackupSectionID::wheel, BackupSectionID::preferences, BackupSectionID::destinations };
}

// Reads at most `maximumBytes` and translates the reader's two errors into backup errors; other
// exceptions pass through unchanged.
std::vector<std::uint8_t> BackupLimits::readData(const std::filesystem::path& file, std::int64_t maximumBytes)
{
    try {
        return readRegularFile(file, maximumBytes);
    } catch (const NotARegularFileError&) {
        // A FIFO, a device or a folder holds no backup; it is never waited on.
        throw BackupError::notABackup();
    } catch (const RegularFileLimitError& error) {
        if (error.kind() == RegularFileLimitError::Kind::largerThanLimit)
            throw BackupError::corrupted(coreLocalizedFormat("File exceeds the allowed size (%@ bytes).", { std::to_string(maximumBytes) }));
        throw BackupError::corrupted("File changed while it was being read, or is too large.");
    }
}

BackupDocument::BackupDocument(std::string appVersion, std::chrono::system_clock::time_point createdAt, std::map<std::string, JSONValue> sections)
    : appVersion(std::move(appVersion)), createdAt(createdAt), sections(std::move(sections))
{
}

// Accepts whole seconds with either Z or an offset such as +02:00; fractions of a second and a
// missing zone give nullopt. The pattern fixes the number of digits, so the conversions to int
// cannot fail.
std::optional<std::chrono::system_clock::time_point> parseBackupDate(const std::string& text)
{
    static const std::regex pattern(R"(^(\d{4})-(\d{2})-(\d{2})T(\d{2}):(\d{2}):(\d{2})(Z|([+-])(\d{2}):(\d{2}))$)");
    std::smatch match;
    if (!std::regex_match(text, match, pattern))
        return std::nullopt;
    auto number = [&](int group) { return std::stoi(match[group].str()); };
    int year = number(1), month = number(2), day = number(3), hour = number(4), minute = number(5), second = number(6);
    // Second 60 is allowed for leap seconds and simply runs on: 23:59:60 becomes 00:00:00 of the
    // next day.
    if (month < 1 || month > 12 || day < 1 || hour > 23 || minute > 59 || second > 60)
        return std::nullopt;
    // A day the month has: 2024-02-31 is no date.
    if (!std::chrono::year_month_day(std::chrono::year(year), std::chrono::month(unsigned(month)), std::chrono::day(unsigned(day))).ok())
        return std::nullopt;
    std::int64_t seconds = daysFromCivil(year, unsigned(month), unsigned(day)) * 86400 + hour * 3600 + minute * 60 + second;
    if (match[7].str() != "Z") {
        if (number(9) > 23 || number(10) > 59)
            return std::nullopt;
        int offset = number(9) * 3600 + number(10) * 60;
        // Local time is ahead of UTC by a positive offset, so that is taken away: 12:00:00+02:00
        // is 10:00:00Z, and 12:00:00-05:00 is 17:00:00Z.
        seconds -= match[8].str() == "+" ? offset : -offset;
    }
    // Only what the clock's type can hold (years 1678 to 2262 in nanoseconds):
    // converting a later or earlier date would overflow.
    using Clock = std::chrono::system_clock;
    constexpr std::int64_t latest = std::chrono::duration_cast<std::chrono::seconds>(Clock::duration::max()).count() - 1;
    constexpr std::int64_t earliest = std::chrono::duration_cast<std::chrono::seconds>(Clock::duration::min()).count() + 1;
    if (seconds > latest || seconds < earliest)
        return std::nullopt;
    return Clock::time_point(std::chrono::seconds(seconds));
}

// Always writes UTC with a Z, a form that parseBackupDate reads. Fractions are dropped downwards,
// also before 1970: half a second before the epoch is written as 23:59:59, not 00:00:00.
std::string formatBackupDate(std::chrono::system_clock::time_point time)
{
    std::time_t seconds = std::chrono::system_clock::to_time_t(std::chrono::floor<std::chrono::seconds>(time));
    std::tm utc {};
    gmtime_r(&seconds, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return text;
}

BackupDocument BackupDocument::decode(const std::vector<std::uint8_t>& bytes)
{
    std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    // Checked on the raw text, before a deep tree is built that normalizedBackupValue would have
    // to recurse through.
    if (jsonNestingPassesAt(text, BackupLimits::maximumNestingDepth))
        throw BackupError::corrupted("Backup data is nested too deeply.");
    nlohmann::json document;
    try {
        document = nlohmann::json::parse(bytes.begin(), bytes.end());
    } catch (const nlohmann::json::parse_error& error) {
        throw BackupDecodingError(std::string("The data is not valid JSON: ") + error.what());
    }
    if (!document.is_object())
        throw BackupDecodingError("The data is not a JSON object.");
    const nlohmann::json& format = requiredMember(document, "format");
    if (!format.is_string())
        throw BackupDecodingError("The member \"format\" is not text.");
    // Comes before the version check, as a version number means something only in a file of this
    // format.
    if (format.get<std::string>() != BackupDocument::format)
        throw BackupError::notABackup();
    const nlohmann::json& version = requiredMember(document, "version");
    // A whole number written as 1.0 is accepted, 1.5 is not.
    if (!version.is_number() || (version.is_number_float() && (!std::isfinite(version.get<double>()) || version.get<double>() != std::trunc(version.get<double>()))))
        throw BackupDecodingError("The member \"version\" is not an integer.");
    std::optional<std::int64_t> versionNumber = exactInt64(version);
    if (!versionNumber)
        throw BackupDecodingError("The member \"version\" is out of range.");
    // A newer version gets an error of its own that carries the number; an older one is reported
    // as corrupted.
    if (*versionNumber > currentVersion)
        throw BackupError::newerVersion(*versionNumber);
    if (*versionNumber < currentVersion)
        throw BackupError::corrupted("Unsupported format version.");
    const nlohmann::json& appVersion = requiredMember(document, "appVersion");
    if (!appVersion.is_string())
        throw BackupDecodingError("The member \"appVersion\" is not text.");
    const nlohmann::json& createdAt = requiredMember(document, "createdAt");
    std::optional<std::chrono::system_clock::time_point> date = createdAt.is_string() ? parseBackupDate(createdAt.get<std::string>()) : std::nullopt;
    if (!date)
        throw BackupDecodingError("The member \"createdAt\" is not an ISO 8601 date with whole seconds.");
    const nlohmann::json& sections = requiredMember(document, "sections");
    if (!sections.is_object())
        throw BackupDecodingError("The member \"sections\" is not an object.");
    BackupDocument result(appVersion.get<std::string>(), *date, {});
    result.version = *versionNumber;
    // Unknown keys are kept here; validate is what rejects them.
    for (const auto& [key, value] : sections.items())
        result.sections.emplace(key, normalizedBackupValue(value));
    return result;
}

std::vector<std::uint8_t> BackupDocument::encode() const
{
    // "sections" starts as an empty object, so a document without any still has the member that
    // decode requires.
    nlohmann::json document = {
        { "appVersion", appVersion },
        { "createdAt", formatBackupDate(createdAt) },
        { "format", formatName },
        { "sections", nlohmann::json::object() },
        { "version", version },
    };
    for (const auto& [key, value] : sections)
        document["sections"][key] = value;
    std::string text = writeJson(document, { .pretty = true, .escapeSlashes = true, .wholeDoublesAsIntegers = true });
    return { text.begin(), text.end() };
}

// Repeats the format and version checks of decode, because a document can also be built directly
// through its constructor.
void BackupDocument::validate() const
{
    if (formatName != format)
        throw BackupError::notABackup();
    if (version > currentVersion)
        throw BackupError::newerVersion(version);
    if (version != currentVersion)
        throw BackupError::corrupted("Unsupported format version.");
    for (const auto& [key, value] : sections) {
        if (!backupSectionIDFromRawValue(key))
            throw BackupError::corrupted(coreLocalizedFormat("Unknown section: %@.", { key }));
    }
    checkLimits();
}

// Looks only at shapes it knows: a section or list of another type is passed over, not rejected.
// Exactly the maximum is still allowed.
void BackupDocument::checkLimits() const
{
    if (auto presets = sections.find("presets"); presets != sections.end() && presets->second.is_object()) {
        // Each list is measured on its own, so both may be full at the same time.
        for (const char* list : { "presets", "lastExecution" }) {
            auto member = presets->second.find(list);
            if (member == presets->second.end() || !member->is_object())
                continue;
            auto records = member->find("records");
            if (records != member->end() && records->is_array() && records->size() > BackupLimits::maximumPresets)
                throw BackupError::corrupted("Too many preset or repeat records (maximum 1,000).");
        }
    }
    if (auto clipboard = sections.find("clipboardHistory"); clipboard != sections.end() && clipboard->second.is_array()) {
        if (clipboard->second.size() > BackupLimits::maximumClipboardItems)
            throw BackupError::corrupted("Too many clipboard records (maximum 1,000).");
        for (const auto& record : clipboard->second) {
            // size() counts UTF-8 bytes, not characters: "é" counts as 2. The reference avoids
            // copying a text that may be large.
            if (record.is_object() && record.contains("text") && record.at("text").is_string()
                && record.at("text").get_ref<const std::string&>().size() > BackupLimits::maximumTextBytes)
                throw BackupError::corrupted("Clipboard text exceeds 1 MB.");
        }
    }
}

}
