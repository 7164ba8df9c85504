/*
 * Converts recipes, presets and the last execution to and from JSON, and holds the name and date
 * helpers they rely on. Encoders and decoders nest the same way: a preset or execution holds a
 * workflow, which holds steps and an output policy. Decoders read fields through the record
 * helpers, which all go through member(), so a missing, null or mistyped value throws and no
 * partial record is returned. Only the shape is checked here; version numbers, step counts and
 * name lengths are passed through as read.
 */
#include "KivoCore/Recipes/RecipeModel.h"

#include "Platform/Base64.h"

#include <QtCore/QString>
#include <QtCore/QTextBoundaryFinder>

#include <nlohmann/json.hpp>

#include <chrono>
#include <cmath>

namespace kivo {

namespace {
// 2001-01-01 00:00:00 UTC in Unix seconds.
constexpr double referenceEpoch = 978307200.0;
}

ReferenceDate referenceDateNow()
{
    // The system clock counts from the Unix epoch, so the offset is subtracted: Unix second
    // 978307260 becomes 60. Fractions of a second are kept, and earlier dates come out negative.
    auto now = std::chrono::system_clock::now().time_since_epoch();
    return std::chrono::duration<double>(now).count() - referenceEpoch;
}

namespace record {

// Returns a reference into the given object, so that object must outlive its use. A null value is
// refused just like an absent key, which means callers never have to handle null themselves.
const nlohmann::json& member(const nlohmann::json& object, const char* key)
{
    if (!object.is_object())
        throw RecordDecodingError("Expected an object.");
    auto found = object.find(key);
    if (found == object.end())
        throw RecordDecodingError(std::string("No value for key \"") + key + "\".");
    if (found->is_null())
        throw RecordDecodingError(std::string("Null value for key \"") + key + "\".");
    return *found;
}

std::string string(const nlohmann::json& object, const char* key)
{
    const nlohmann::json& value = member(object, key);
    if (!value.is_string())
        throw RecordDecodingError(std::string("Expected text for key \"") + key + "\".");
    return value.get<std::string>();
}

std::int64_t integer(const nlohmann::json& object, const char* key)
{
    const nlohmann::json& value = member(object, key);
    if (value.is_number_integer())
        return value.get<std::int64_t>();
    // A whole number may have been written as a float, so 3.0 is accepted as 3 while 3.5 is
    // refused. The bound stays below 2^63 (about 9.22e18), because casting a double outside the
    // range of a 64-bit integer is undefined.
    if (value.is_number_float()) {
        double number = value.get<double>();
        if (std::isfinite(number) && number == std::trunc(number) && std::fabs(number) < 9.2e18)
            return std::int64_t(number);
    }
    throw RecordDecodingError(std::string("Expected an integer for key \"") + key + "\".");
}

double number(const nlohmann::json& object, const char* key)
{
    const nlohmann::json& value = member(object, key);
    // Integers pass too, so a date stored as 60 reads as 60.0.
    if (!value.is_number())
        throw RecordDecodingError(std::string("Expected a number for key \"") + key + "\".");
    return value.get<double>();
}

bool boolean(const nlohmann::json& object, const char* key)
{
    const nlohmann::json& value = member(object, key);
    if (!value.is_boolean())
        throw RecordDecodingError(std::string("Expected a Boolean for key \"") + key + "\".");
    return value.get<bool>();
}

QUuid uuid(const nlohmann::json& object, const char* key)
{
    std::optional<QUuid> id = uuidFromText(string(object, key));
    if (!id)
        throw RecordDecodingError(std::string("Invalid UUID string for key \"") + key + "\".");
    return *id;
}

}

std::string trimmedName(const std::string& name)
{
    return QString::fromStdString(name).trimmed().toStdString();
}

int userPerceivedLength(const std::string& text)
{
    QString string = QString::fromStdString(text);
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, string);
    int count = 0;
    // The finder starts at position 0 and each call moves to the end of the next cluster, so the
    // number of successful moves is the length. A letter followed by a combining accent counts as
    // one, and empty text gives 0.
    while (finder.toNextBoundary() != -1)
        ++count;
    return count;
}

SavedPreset SavedPreset::make(QUuid id, const std::string& name, WorkflowRecipe workflow, ReferenceDate createdAt, ReferenceDate modifiedAt)
{
    // Trimming happens here and not in the struct, so a preset filled in field by field, as the
    // decoder does, keeps its name exactly as given.
    return { id, trimmedName(name), std::move(workflow), createdAt, modifiedAt };
}

nlohmann::json toJson(const OperationRecipe& value)
{
    return { { "operationID", value.operationID }, { "optionsVersion", value.optionsVersion }, { "optionsData", base64Encode(value.optionsData) } };
}

nlohmann::json toJson(const RecipeOutputPolicy& value)
{
    // The double braces around "_0" make the inner value an object; a single pair would make it a
    // two-element array, which the decoder rejects.
    if (value.destination)
        return { { "destination", { { "_0", uuidText(*value.destination) } } } };
    // An explicit empty object is needed because empty braces would become null, which the decoder
    // refuses.
    return { { "preferences", nlohmann::json::object() } };
}

nlohmann::json toJson(const WorkflowRecipe& value)
{
    // Starting from an array makes a workflow without steps write [] and not null, which could not
    // be read back.
    nlohmann::json steps = nlohmann::json::array();
    for (const OperationRecipe& step : value.steps)
        steps.push_back(toJson(step));
    return { { "schemaVersion", value.schemaVersion }, { "steps", steps }, { "outputPolicy", toJson(value.outputPolicy) } };
}

nlohmann::json toJson(const SavedPreset& value)
{
    return { { "id", uuidText(value.id) }, { "name", value.name }, { "workflow", toJson(value.workflow) },
        { "createdAt", value.createdAt }, { "modifiedAt", value.modifiedAt } };
}

nlohmann::json toJson(const LastExecution& value)
{
    return { { "workflow", toJson(value.workflow) }, { "summary", value.summary }, { "completedAt", value.completedAt } };
}

OperationRecipe operationRecipeFromJson(const nlohmann::json& json)
{
    OperationRecipe recipe;
    recipe.operationID = record::string(json, "operationID");
    recipe.optionsVersion = record::integer(json, "optionsVersion");
    // Only the Base64 layer is undone here. The bytes are not parsed as options until an operation
    // is configured from them.
    std::optional<std::vector<std::uint8_t>> data = base64Decode(record::string(json, "optionsData"));
    if (!data)
        throw RecordDecodingError("The optionsData value is not valid Base64.");
    recipe.optionsData = std::move(*data);
    return recipe;
}

RecipeOutputPolicy outputPolicyFromJson(const nlohmann::json& json)
{
    if (!json.is_object())
        throw RecordDecodingError("Expected an object.");
    // Exactly one of the two keys must be present: neither gives 0 and both give 2, and either
    // count throws. Other keys are ignored.
    int cases = int(json.contains("preferences")) + int(json.contains("destination"));
    if (cases != 1)
        throw RecordDecodingError("Invalid number of keys found, expected one.");
    if (json.contains("preferences")) {
        if (!json.at("preferences").is_object())
            throw RecordDecodingError("Expected an object for key \"preferences\".");
        return RecipeOutputPolicy::preferences();
    }
    return RecipeOutputPolicy::destinationWith(record::uuid(record::member(json, "destination"), "_0"));
}

WorkflowRecipe workflowRecipeFromJson(const nlohmann::json& json)
{
    WorkflowRecipe recipe;
    recipe.schemaVersion = record::integer(json, "schemaVersion");
    const nlohmann::json& steps = record::member(json, "steps");
    if (!steps.is_array())
        throw RecordDecodingError("Expected an array for key \"steps\".");
    // Array order is the step order, and one bad step fails the whole workflow.
    for (const nlohmann::json& step : steps)
        recipe.steps.push_back(operationRecipeFromJson(step));
    recipe.outputPolicy = outputPolicyFromJson(record::member(json, "outputPolicy"));
    return recipe;
}

SavedPreset savedPresetFromJson(const nlohmann::json& json)
{
    SavedPreset preset;
    preset.id = record::uuid(json, "id");
    preset.name = record::string(json, "name");
    preset.workflow = workflowRecipeFromJson(record::member(json, "workflow"));
    preset.createdAt = record::number(json, "createdAt");
    preset.modifiedAt = record::number(json, "modifiedAt");
    return preset;
}

LastExecution lastExecutionFromJson(const nlohmann::json& json)
{
    LastExecution execution;
    execution.workflow = workflowRecipeFromJson(record::member(json, "workflow"));
    execution.summary = record::string(json, "summary");
    execution.completedAt = record::number(json, "completedAt");
    return execution;
}

}
