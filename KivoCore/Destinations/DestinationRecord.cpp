/*
 * Turns destination records into JSON and back, builds the errors raised about them, and
 * implements bookmarks that are plain folder paths. DestinationRecord is the stored form and
 * carries its bookmark bytes as Base64, while BackupDestination carries a readable path instead.
 * Both share the optional-field helpers, so an absent value is written as no key and read back as
 * an empty optional. PathBookmarks produces and reads the bytes that DestinationRecord holds.
 */
#include "KivoCore/Destinations/DestinationRecord.h"

#include "KivoCore/KivoCoreStrings.h"
#include "Platform/Base64.h"

#include <QtCore/QFile>
#include <QtCore/QFileInfo>

#include <nlohmann/json.hpp>

#include <filesystem>

namespace kivo {

namespace {

// A missing key and an explicit null both count as no value. Anything else goes to the strict
// reader, so a value of the wrong kind is not mistaken for an absent one.
std::optional<std::int64_t> optionalInteger(const nlohmann::json& json, const char* key)
{
    if (!json.contains(key) || json.at(key).is_null())
        return std::nullopt;
    return record::integer(json, key);
}

std::optional<double> optionalNumber(const nlohmann::json& json, const char* key)
{
    if (!json.contains(key) || json.at(key).is_null())
        return std::nullopt;
    return record::number(json, key);
}

std::optional<std::string> optionalString(const nlohmann::json& json, const char* key)
{
    if (!json.contains(key) || json.at(key).is_null())
        return std::nullopt;
    return record::string(json, key);
}

// Leaves the key out instead of writing null, which matches how the optional readers treat
// absence. Both record types use it, so their key names must stay in step with both fromJson
// methods.
void putOptionals(nlohmann::json& json, const std::optional<std::int64_t>& order, const std::optional<ReferenceDate>& use)
{
    if (order)
        json["favoriteOrder"] = *order;
    if (use)
        json["lastSuccessfulUse"] = *use;
}

}

// unavailableReason is left out because it describes the present moment and is worked out again
// when the list is read.
nlohmann::json DestinationRecord::toJson() const
{
    nlohmann::json json = { { "id", uuidText(id) }, { "displayName", displayName }, { "bookmarkData", base64Encode(bookmarkData) }, { "isFavorite", isFavorite } };
    putOptionals(json, favoriteOrder, lastSuccessfulUse);
    if (displayPath)
        json["displayPath"] = *displayPath;
    return json;
}

// The first four fields are required and the last three may be absent. A failure throws before
// anything is returned, so callers never see a half-filled record.
DestinationRecord DestinationRecord::fromJson(const nlohmann::json& json)
{
    DestinationRecord result;
    result.id = record::uuid(json, "id");
    result.displayName = record::string(json, "displayName");
    // Decoded separately because a failed decode gives an empty result rather than an exception;
    // it is turned into the same error type as other malformed records.
    auto bookmark = base64Decode(record::string(json, "bookmarkData"));
    if (!bookmark)
        throw RecordDecodingError("The bookmarkData value is not valid Base64.");
    result.bookmarkData = std::move(*bookmark);
    result.isFavorite = record::boolean(json, "isFavorite");
    result.favoriteOrder = optionalInteger(json, "favoriteOrder");
    result.lastSuccessfulUse = optionalNumber(json, "lastSuccessfulUse");
    result.displayPath = optionalString(json, "displayPath");
    return result;
}

nlohmann::json BackupDestination::toJson() const
{
    nlohmann::json json = { { "id", uuidText(id) }, { "displayName", displayName }, { "path", path }, { "isFavorite", isFavorite } };
    putOptionals(json, favoriteOrder, lastSuccessfulUse);
    return json;
}

BackupDestination BackupDestination::fromJson(const nlohmann::json& json)
{
    BackupDestination result;
    result.id = record::uuid(json, "id");
    result.displayName = record::string(json, "displayName");
    result.path = record::string(json, "path");
    result.isFavorite = record::boolean(json, "isFavorite");
    result.favoriteOrder = optionalInteger(json, "favoriteOrder");
    result.lastSuccessfulUse = optionalNumber(json, "lastSuccessfulUse");
    return result;
}

DestinationError DestinationError::notFound(const QUuid& id)
{
    return { Case::notFound, coreLocalized("Saved destination no longer exists."), id };
}

// The reason is kept twice: inside the localized message and alone for reason(). With the reason
// "Re-allow access" the English message reads "Reconnect this destination: Re-allow access".
DestinationError DestinationError::reconnectRequired(const QUuid& id, const std::string& reason)
{
    return { Case::reconnectRequired, coreLocalizedFormat("Reconnect this destination: %@", { reason }), id, reason };
}

DestinationError DestinationError::referencedByPreset(const QUuid& id)
{
    return { Case::referencedByPreset, coreLocalized("Reassign or delete presets using this destination before removing it."), id };
}

// The id is that of the destination already holding the folder, not of the one being changed.
DestinationError DestinationError::duplicateDestination(const QUuid& other)
{
    return { Case::duplicateDestination, coreLocalized("This folder is already saved as another destination."), other };
}

// No destination is involved, so id() is a null QUuid and reason() is empty.
DestinationError DestinationError::notDirectory()
{
    return { Case::notDirectory, coreLocalized("Choose an accessible folder.") };
}

// Makes the path absolute without following symbolic links or checking that the folder exists. The
// bytes use the file system's encoding and have no terminator, so their length is the vector's
// size.
std::vector<std::uint8_t> PathBookmarks::create(const QUrl& folder) const
{
    QByteArray path = QFile::encodeName(QFileInfo(folder.toLocalFile()).absoluteFilePath());
    return { path.begin(), path.end() };
}

// Only decodes the path and never reports it as stale; whether a folder is still there is left to
// the caller to check.
DestinationBookmarkAccess::Resolved PathBookmarks::resolve(const std::vector<std::uint8_t>& bookmark) const
{
    if (bookmark.empty())
        throw std::filesystem::filesystem_error("Empty bookmark", std::make_error_code(std::errc::invalid_argument));
    QString path = QFile::decodeName(QByteArray(reinterpret_cast<const char*>(bookmark.data()), qsizetype(bookmark.size())));
    return { QUrl::fromLocalFile(path), false };
}

}
