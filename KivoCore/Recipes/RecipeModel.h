#pragma once

#include "Platform/UuidText.h"

#include <QtCore/QUuid>

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace kivo {

// A stored JSON value that does not have the shape of the record read from it.
class RecordDecodingError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Dates in recipe records: seconds since 2001-01-01 00:00:00 UTC, as the
// family's sibling apps write them.
using ReferenceDate = double;
ReferenceDate referenceDateNow();


// One step: the operation's identifier and its options as JSON bytes.
struct OperationRecipe {
    std::string operationID;
    std::int64_t optionsVersion = 1;
    std::vector<std::uint8_t> optionsData; // "{}" for an operation without options

    bool operator==(const OperationRecipe&) const = default;
};

// Where a recipe's outputs go: the save-location preference, or a saved destination.
struct RecipeOutputPolicy {
    std::optional<QUuid> destination; // none: preferences

    static RecipeOutputPolicy preferences() { return {}; }
    static RecipeOutputPolicy destinationWith(QUuid id) { return { id }; }
    bool operator==(const RecipeOutputPolicy&) const = default;
};

struct WorkflowRecipe {
    std::int64_t schemaVersion = 1;
    std::vector<OperationRecipe> steps;
    RecipeOutputPolicy outputPolicy;

    bool operator==(const WorkflowRecipe&) const = default;
};

struct SavedPreset {
    QUuid id;
    std::string name; // trimmed of white space and newlines at both ends
    WorkflowRecipe workflow;
    ReferenceDate createdAt = 0;
    ReferenceDate modifiedAt = 0;

    static SavedPreset make(QUuid id, const std::string& name, WorkflowRecipe workflow, ReferenceDate createdAt, ReferenceDate modifiedAt);
    bool operator==(const SavedPreset&) const = default;
};

struct LastExecution {
    WorkflowRecipe workflow;
    std::string summary;
    ReferenceDate completedAt = 0;

    bool operator==(const LastExecution&) const = default;
};

// Trims white space and newlines (Unicode) at both ends.
std::string trimmedName(const std::string& name);
// Length in user-perceived characters (grapheme clusters).
int userPerceivedLength(const std::string& text);

// JSON forms: objects keyed by field name, bytes as Base64, UUIDs upper case,
// dates as reference seconds, the output policy as {"preferences":{}} or
// {"destination":{"_0":"<UUID>"}}. Decoding throws RecordDecodingError.
nlohmann::json toJson(const OperationRecipe& value);
nlohmann::json toJson(const RecipeOutputPolicy& value);
nlohmann::json toJson(const WorkflowRecipe& value);
nlohmann::json toJson(const SavedPreset& value);
nlohmann::json toJson(const LastExecution& value);
OperationRecipe operationRecipeFromJson(const nlohmann::json& json);
RecipeOutputPolicy outputPolicyFromJson(const nlohmann::json& json);
WorkflowRecipe workflowRecipeFromJson(const nlohmann::json& json);
SavedPreset savedPresetFromJson(const nlohmann::json& json);
LastExecution lastExecutionFromJson(const nlohmann::json& json);

// Reading helpers shared by every record decoder of the module.
namespace record {
const nlohmann::json& member(const nlohmann::json& object, const char* key);
std::string string(const nlohmann::json& object, const char* key);
std::int64_t integer(const nlohmann::json& object, const char* key);
double number(const nlohmann::json& object, const char* key);
bool boolean(const nlohmann::json& object, const char* key);
QUuid uuid(const nlohmann::json& object, const char* key);
}

}
