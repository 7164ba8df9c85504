#pragma once

#include "workflow/StepKey.h"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace kivo {

// Dates in stored records are seconds since 2001-01-01 00:00:00 UTC.
using WorkflowDate = double;
constexpr double referenceDateOffset = 978307200.0; // Unix seconds at the reference date

enum class StepState { pending, running, succeeded, failed, cancelled, outcomeUnknown };
const char* stepStateText(StepState state);
std::optional<StepState> stepStateFromText(const std::string& text);
bool isEnded(StepState state);

struct StepResult {
    std::vector<std::string> artifactPaths;
    std::optional<std::string> remoteKey;
    std::optional<std::string> link;
    std::optional<std::string> bucket;
    std::int64_t byteCount = 0;
    std::optional<WorkflowDate> expiresAt;
    friend bool operator==(const StepResult&, const StepResult&) = default;
};

// The receiver's answer to a hand-off: opened, or failed with a category.
struct HandoffAcknowledgment {
    std::optional<std::string> failedCategory; // absent: opened
    static HandoffAcknowledgment opened() { return {}; }
    static HandoffAcknowledgment failed(std::string category) { return { std::move(category) }; }
    bool isOpened() const { return !failedCategory; }
    friend bool operator==(const HandoffAcknowledgment&, const HandoffAcknowledgment&) = default;
};

struct StepRecord {
    StepKey key;
    StepState state = StepState::pending;
    std::string owner;
    WorkflowDate heartbeat = 0;
    WorkflowDate updated = 0;
    std::int64_t attempt = 0;
    std::optional<StepResult> result;
    std::optional<std::string> error;
    std::optional<WorkflowDate> verified;
    std::optional<std::string> sourceBundleID;
    std::optional<std::string> targetBundleID;
    std::optional<std::string> presentationOwner;
    std::vector<std::string> inUsePaths;
    std::optional<HandoffAcknowledgment> acknowledgment;
    // Our own addition, ignored by readers that do not know it: the machine's boot
    // and its monotonic boot-time reading at the last heartbeat, so that liveness
    // is judged on a clock that never steps while the wall clock may.
    std::optional<std::string> leaseBootID;
    std::optional<double> leaseUptime;
    // The `heartbeat` this stamp was taken with. An app that keeps keys it does
    // not know renews `heartbeat` alone; a stamp older than the heartbeat is
    // then stale and must not judge the lease.
    std::optional<WorkflowDate> leaseHeartbeat;

    friend bool operator==(const StepRecord&, const StepRecord&) = default;

    std::string encode() const;
    // Throws StepRecordDecodingError.
    static StepRecord decode(const std::string& text);
};

class StepRecordDecodingError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

nlohmann::json stepResultToJson(const StepResult& result);
StepResult stepResultFromJson(const nlohmann::json& json);
nlohmann::json acknowledgmentToJson(const HandoffAcknowledgment& acknowledgment);
HandoffAcknowledgment acknowledgmentFromJson(const nlohmann::json& json);

// What a claim tells its caller.
struct Claim {
    enum class Kind { attached, completed, acquired };
    Kind kind = Kind::acquired;
    std::optional<StepRecord> record; // attached and completed carry one
    static Claim attached(StepRecord r) { return { Kind::attached, std::move(r) }; }
    static Claim completed(StepRecord r) { return { Kind::completed, std::move(r) }; }
    static Claim acquired() { return { Kind::acquired, std::nullopt }; }
};

}
