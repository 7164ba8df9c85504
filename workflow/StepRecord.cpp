/*
 * Translates step records and their parts to and from JSON text. encode writes the required fields
 * and adds an optional one only when it is set; decode passes the fields through small typed
 * readers, which throw StepRecordDecodingError with the name of the key. Errors from the JSON
 * parser and from StepKey are wrapped in that same type, so a caller can catch one type for a bad
 * record.
 */
#include "workflow/StepRecord.h"

#include "Platform/BoundedJson.h"
#include "Platform/JsonWriter.h"

#include <nlohmann/json.hpp>

namespace kivo {

namespace {

using nlohmann::json;

// The result refers into object, which must outlive it. Looking up a key in a value that is not an
// object finds nothing, so that case ends as a missing key too.
const json& required(const json& object, const char* key)
{
    auto it = object.find(key);
    if (it == object.end())
        throw StepRecordDecodingError(std::string("missing key ") + key);
    return *it;
}

std::string text(const json& value, const char* key)
{
    if (!value.is_string())
        throw StepRecordDecodingError(std::string("not a string: ") + key);
    return value.get<std::string>();
}

// Whole numbers are accepted as well, so 12 reads as 12.0; a number inside a string is refused.
double number(const json& value, const char* key)
{
    if (!value.is_number())
        throw StepRecordDecodingError(std::string("not a number: ") + key);
    return value.get<double>();
}

std::int64_t integer(const json& value, const char* key)
{
    if (value.is_number_integer())
        return value.get<std::int64_t>();
    if (value.is_number_float()) {
        // A whole value written as a float still counts: 3.0 reads as 3, while 3.5 is cut to 3,
        // compares unequal and reaches the throw below.
        double d = value.get<double>();
        if (d == double(std::int64_t(d)))
            return std::int64_t(d);
    }
    throw StepRecordDecodingError(std::string("not an integer: ") + key);
}

std::vector<std::string> texts(const json& value, const char* key)
{
    if (!value.is_array())
        throw StepRecordDecodingError(std::string("not an array: ") + key);
    std::vector<std::string> out;
    for (const auto& element : value)
        out.push_back(text(element, key));
    return out;
}

// A missing key and a null both mean unset. Any other value goes to read, so a wrong type throws
// instead of passing for unset.
template<class T, class F>
std::optional<T> optionalOf(const json& object, const char* key, F read)
{
    auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return std::nullopt;
    return read(*it, key);
}

}

// These words are stored in the records, so changing one would make existing records fail to
// decode as an unknown state.
const char* stepStateText(StepState state)
{
    switch (state) {
    case StepState::pending: return "pending";
    case StepState::running: return "running";
    case StepState::succeeded: return "succeeded";
    case StepState::failed: return "failed";
    case StepState::cancelled: return "cancelled";
    case StepState::outcomeUnknown: return "outcomeUnknown";
    }
    return "pending";
}

std::optional<StepState> stepStateFromText(const std::string& value)
{
    // A new state has to be added to this list as well as to the switch in stepStateText, or its
    // records could be written but not read back.
    for (auto state : { StepState::pending, StepState::running, StepState::succeeded, StepState::failed,
             StepState::cancelled, StepState::outcomeUnknown })
        if (value == stepStateText(state))
            return state;
    return std::nullopt;
}

// An unknown outcome counts as ended, which leaves only pending and running as open states.
bool isEnded(StepState state)
{
    return state == StepState::succeeded || state == StepState::failed || state == StepState::cancelled
        || state == StepState::outcomeUnknown;
}

json stepResultToJson(const StepResult& result)
{
    // These two are written even when empty or 0, because stepResultFromJson requires both.
    json out = { { "artifactPaths", result.artifactPaths }, { "byteCount", result.byteCount } };
    if (result.remoteKey)
        out["remoteKey"] = *result.remoteKey;
    if (result.link)
        out["link"] = *result.link;
    if (result.bucket)
        out["bucket"] = *result.bucket;
    if (result.expiresAt)
        out["expiresAt"] = *result.expiresAt;
    return out;
}

StepResult stepResultFromJson(const json& object)
{
    if (!object.is_object())
        throw StepRecordDecodingError("result is not an object");
    StepResult result;
    result.artifactPaths = texts(required(object, "artifactPaths"), "artifactPaths");
    result.remoteKey = optionalOf<std::string>(object, "remoteKey", text);
    result.link = optionalOf<std::string>(object, "link", text);
    result.bucket = optionalOf<std::string>(object, "bucket", text);
    result.byteCount = integer(required(object, "byteCount"), "byteCount");
    result.expiresAt = optionalOf<double>(object, "expiresAt", number);
    return result;
}

json acknowledgmentToJson(const HandoffAcknowledgment& acknowledgment)
{
    if (acknowledgment.isOpened())
        return { { "opened", json::object() } };
    // The category is dereferenced unchecked, so an acknowledgment that is not opened must hold
    // one.
    return { { "failed", { { "category", *acknowledgment.failedCategory } } } };
}

HandoffAcknowledgment acknowledgmentFromJson(const json& object)
{
    // The single key names the case, so an object with both "opened" and "failed" is refused. What
    // stands under "opened" is not looked at.
    if (!object.is_object() || object.size() != 1)
        throw StepRecordDecodingError("Invalid number of keys found, expected one.");
    if (object.contains("opened"))
        return HandoffAcknowledgment::opened();
    if (object.contains("failed"))
        return HandoffAcknowledgment::failed(text(required(object.at("failed"), "category"), "category"));
    // Reached by a single key of another name, such as "closed".
    throw StepRecordDecodingError("Invalid number of keys found, expected one.");
}

std::string StepRecord::encode() const
{
    // inUsePaths belongs to the required fields: an empty list is written as such, since decode
    // does not accept its absence.
    json out = {
        { "key", key.toJson() },
        { "state", stepStateText(state) },
        { "owner", owner },
        { "heartbeat", heartbeat },
        { "updated", updated },
        { "attempt", attempt },
        { "inUsePaths", inUsePaths },
    };
    if (result)
        out["result"] = stepResultToJson(*result);
    if (error)
        out["error"] = *error;
    if (verified)
        out["verified"] = *verified;
    if (sourceBundleID)
        out["sourceBundleID"] = *sourceBundleID;
    if (targetBundleID)
        out["targetBundleID"] = *targetBundleID;
    if (presentationOwner)
        out["presentationOwner"] = *presentationOwner;
    if (acknowledgment)
        out["acknowledgment"] = acknowledgmentToJson(*acknowledgment);
    if (leaseBootID)
        out["leaseBootID"] = *leaseBootID;
    if (leaseUptime)
        out["leaseUptime"] = *leaseUptime;
    if (leaseHeartbeat)
        out["leaseHeartbeat"] = *leaseHeartbeat;
    JsonWriteOptions options;
    // The same setting as in rowKey, so a slash has the same escaped form in both texts.
    options.escapeSlashes = true;
    return writeJson(out, options);
}

StepRecord StepRecord::decode(const std::string& value)
{
    json object;
    try {
        object = parseBoundedJson(value);
    } catch (const std::exception& error) {
        throw StepRecordDecodingError(error.what());
    }
    if (!object.is_object())
        throw StepRecordDecodingError("record is not an object");
    StepRecord record;
    try {
        record.key = StepKey::fromJson(required(object, "key"));
    } catch (const StepRecordDecodingError&) {
        // This one comes from required and already has the right type and message; it goes on
        // unchanged, without the "key: " prefix added below.
        throw;
    } catch (const std::exception& error) {
        throw StepRecordDecodingError(std::string("key: ") + error.what());
    }
    auto state = stepStateFromText(text(required(object, "state"), "state"));
    // An unrecognised state is refused rather than read as pending, so that such a step does not
    // look as if it had yet to start.
    if (!state)
        throw StepRecordDecodingError("unknown state");
    record.state = *state;
    record.owner = text(required(object, "owner"), "owner");
    record.heartbeat = number(required(object, "heartbeat"), "heartbeat");
    record.updated = number(required(object, "updated"), "updated");
    record.attempt = integer(required(object, "attempt"), "attempt");
    // stepResultFromJson takes the value alone, without the key name optionalOf passes along, so
    // the test for missing and null is spelled out here and again for the acknowledgment.
    if (auto it = object.find("result"); it != object.end() && !it->is_null())
        record.result = stepResultFromJson(*it);
    record.error = optionalOf<std::string>(object, "error", text);
    record.verified = optionalOf<double>(object, "verified", number);
    record.sourceBundleID = optionalOf<std::string>(object, "sourceBundleID", text);
    record.targetBundleID = optionalOf<std::string>(object, "targetBundleID", text);
    record.presentationOwner = optionalOf<std::string>(object, "presentationOwner", text);
    record.inUsePaths = texts(required(object, "inUsePaths"), "inUsePaths");
    if (auto it = object.find("acknowledgment"); it != object.end() && !it->is_null())
        record.acknowledgment = acknowledgmentFromJson(*it);
    // The three lease fields are read independently, so a record may come back with some of them
    // set and others not.
    record.leaseBootID = optionalOf<std::string>(object, "leaseBootID", text);
    record.leaseUptime = optionalOf<double>(object, "leaseUptime", number);
    record.leaseHeartbeat = optionalOf<double>(object, "leaseHeartbeat", number);
    return record;
}

}
