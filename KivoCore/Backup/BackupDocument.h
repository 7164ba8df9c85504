#pragma once

#include <nlohmann/json.hpp>

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kivo {

// A section's content: any JSON value whose numbers are all doubles, as the
// family's sibling apps hold them (so integers beyond 2^53 round).
using JSONValue = nlohmann::json;
// Turns every number of a parsed value into a double.
JSONValue normalizedBackupValue(const nlohmann::json& value);

enum class BackupSectionID { presets, wheel, preferences, destinations, clipboardHistory };
inline constexpr std::array<BackupSectionID, 5> allBackupSectionIDs {
    BackupSectionID::presets, BackupSectionID::wheel, BackupSectionID::preferences,
    BackupSectionID::destinations, BackupSectionID::clipboardHistory,
};
std::string_view rawValue(BackupSectionID id);
std::optional<BackupSectionID> backupSectionIDFromRawValue(std::string_view raw);
std::string title(BackupSectionID id); // localized
std::vector<BackupSectionID> defaultBackupSelection(); // every kind but clipboard history

struct BackupLimits {
    static constexpr std::int64_t maximumDocumentBytes = 20 * 1024 * 1024;
    static constexpr std::size_t maximumPresets = 1000;
    static constexpr std::size_t maximumClipboardItems = 1000;
    static constexpr std::size_t maximumTextBytes = 1024 * 1024;
    // Deeper JSON is refused before it is parsed: a backup is outside input,
    // and parsing recurses once per level.
    static constexpr std::size_t maximumNestingDepth = 64;

    // The whole file, refused when larger than the limit or when it changes
    // while read. Throws BackupError, or std::filesystem::filesystem_error
    // when it cannot be opened.
    static std::vector<std::uint8_t> readData(const std::filesystem::path& file, std::int64_t maximumBytes);
};

// A settings backup file: {"appVersion","createdAt","format","sections","version"}.
struct BackupDocument {
    static constexpr const char* format = "kivo-backup";
    static constexpr std::int64_t currentVersion = 1;

    std::string formatName = format;
    std::int64_t version = currentVersion;
    std::string appVersion;
    std::chrono::system_clock::time_point createdAt; // whole seconds when written
    std::map<std::string, JSONValue> sections;

    BackupDocument() = default;
    BackupDocument(std::string appVersion, std::chrono::system_clock::time_point createdAt, std::map<std::string, JSONValue> sections);

    // Reads format, then version, then the rest; throws BackupError for a
    // wrong format or version and BackupDecodingError for anything else.
    static BackupDocument decode(const std::vector<std::uint8_t>& bytes);
    // Pretty printed, keys sorted at every level, "/" escaped, ISO 8601 date.
    std::vector<std::uint8_t> encode() const;
    // Format, version, known section names, then the limits. Throws BackupError.
    void validate() const;
    void checkLimits() const;
};

// JSON that is no backup document (not JSON, a member missing or mistyped, a
// date in another form); readers report it as corrupted with this description.
class BackupDecodingError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// "YYYY-MM-DDTHH:MM:SSZ" (or a numeric offset) without fractions.
std::optional<std::chrono::system_clock::time_point> parseBackupDate(const std::string& text);
std::string formatBackupDate(std::chrono::system_clock::time_point time);

}
