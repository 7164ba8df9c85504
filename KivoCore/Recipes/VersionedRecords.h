#pragma once

#include <QtCore/QUuid>

#include <nlohmann/json.hpp>

#include <cstdint>
#include <map>
#include <string>
#include <optional>
#include <set>
#include <vector>

namespace kivo {

// The versioned record list kept under "kivo.r3.*": {"records":[...],
// "schemaVersion":1, other keys kept}. A write changes only "records".
//
// A record nested too deeply to parse safely (another app's, say) does not
// make the whole list unreadable: it stands in the array as a placeholder
// text, which no record reader takes for a record, and write() puts its
// stored text back in its place unchanged.
struct VersionedRecords {
    nlohmann::json envelope; // the whole stored object
    nlohmann::json records;  // its "records" array
    std::map<std::string, std::string> unparsedRecords; // placeholder -> stored text

    // No data: an empty envelope of version 1. Throws RecipeError::unreadableStore
    // for data that is no such object, unsupportedStoreVersion for another version.
    static VersionedRecords read(const std::optional<std::vector<std::uint8_t>>& data);
    // Compact, keys sorted at every level, "/" written as "\/".
    std::vector<std::uint8_t> write() const;
    // The records without the placeholders of unparsed ones.
    nlohmann::json parsedRecords() const;
};

// The record's "id" when it is text that reads as a UUID.
std::optional<QUuid> recordID(const nlohmann::json& record);
// Every UUID text found inside any "outputPolicy" value, at any depth.
void collectDestinationReferences(const nlohmann::json& value, std::set<QUuid>& into);

}
