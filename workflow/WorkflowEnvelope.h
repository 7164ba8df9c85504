#pragma once

#include "KivoEcosystem/KivoProductID.h"
#include "workflow/StepKey.h"
#include "workflow/StepRecord.h"

#include <nlohmann/json_fwd.hpp>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace kivo {

// A file handed over: a path relative to the staging folder, or a bookmark.
struct InputHandle {
    enum class Kind { staged, bookmark };
    Kind kind = Kind::staged;
    std::string payload; // the relative path, or the bookmark's bytes
    static InputHandle staged(std::string path) { return { Kind::staged, std::move(path) }; }
    static InputHandle bookmark(std::string bytes) { return { Kind::bookmark, std::move(bytes) }; }
    friend bool operator==(const InputHandle&, const InputHandle&) = default;
};

// A hand-off request from one app of the family to another, as ID.json in the
// shared inbox; consuming it renames it to ID.consumed.
struct WorkflowEnvelope {
    static constexpr std::size_t maximumFileSize = 1 << 20;

    std::int64_t version = 1;
    std::string requestID; // canonical upper-case UUID text
    std::string workflowID;
    std::string nonce;
    std::string source;
    KivoProductID target = KivoProductID::vesk;
    std::string operationID;
    std::int64_t operationVersion = 0;
    std::vector<InputHandle> inputs;
    std::string optionsHash;
    WorkflowDate created = 0;
    WorkflowDate expires = 0;

    friend bool operator==(const WorkflowEnvelope&, const WorkflowEnvelope&) = default;

    StepKey stepKey() const;
    std::string encode() const;
    // Throws EnvelopeDecodingError.
    static WorkflowEnvelope decode(const std::string& text);

    // Throws WorkflowError::invalidEnvelope.
    static void validate(const WorkflowEnvelope& envelope);
    static void deliver(const WorkflowEnvelope& envelope, const std::filesystem::path& inbox);
    static WorkflowEnvelope consume(const std::string& requestID, const std::string& nonce, KivoProductID consumer,
        const std::filesystem::path& inbox, WorkflowDate now, const std::optional<std::string>& operationID = std::nullopt,
        const std::optional<std::int64_t>& operationVersion = std::nullopt);
    static void sweepInbox(const std::filesystem::path& inbox, WorkflowDate now);

    // A staged input's file under the staging folder, or nothing when its path
    // would leave the folder (by "..", by an absolute path, or through a link).
    static std::optional<std::filesystem::path> confinedStagedPath(const std::filesystem::path& staging,
        const std::string& relative);
};

class EnvelopeDecodingError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

}
