#pragma once

#include "Platform/CancellationToken.h"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace kivo {

struct UploadSettings;

// What a workflow step is. Two runs with equal keys are the same step, so the
// family's apps run it once and reuse its result. The row key's bytes are the
// primary key every app of the family looks steps up by: they must not change.
struct StepKey {
    std::string workflowID; // canonical upper-case 8-4-4-4-12 form
    std::string stepID;
    std::string operationID;
    std::int64_t operationVersion = 0;
    std::string inputSHA256;
    std::string optionsHash;
    std::optional<std::string> destinationHash;
    std::int64_t schema = 0;

    friend bool operator==(const StepKey&, const StepKey&) = default;

    // Sorted keys, no whitespace, "/" written as "\/", other text as UTF-8.
    std::string rowKey() const;
    nlohmann::json toJson() const;
    // Throws std::exception when a required key is missing or mistyped, or the
    // workflow identifier is not a UUID.
    static StepKey fromJson(const nlohmann::json& json);

    // "<workflow id lower-case>/<sha256 of the other fields>/<fileName>" under
    // the settings' path prefix (the upload settings' own prefixing rule).
    std::string objectKey(const std::string& fileName, const UploadSettings& settings) const;

    // The identity and last change of an open file.
    struct FileState {
        std::int32_t device = 0;
        std::uint64_t inode = 0;
        std::int64_t size = 0;
        std::int64_t modifiedSeconds = 0;
        std::int64_t modifiedNanoseconds = 0;
        std::int64_t changedSeconds = 0;
        std::int64_t changedNanoseconds = 0;
        friend bool operator==(const FileState&, const FileState&) = default;
        // fstat of the descriptor; throws std::system_error(EIO) when it fails.
        static FileState capture(int fd);
        // Opens the file for reading and captures it; the open error is thrown as it comes.
        static FileState ofFile(const std::filesystem::path& file);
    };

    // Lower-case hex SHA-256 of the file, read in 1 MiB chunks. Throws
    // WorkflowError::inputChanged when the file was written to or replaced while
    // it was read, WorkflowCancelled when cancelled, std::system_error otherwise.
    static std::string inputDigest(const std::filesystem::path& file, const CancellationToken& cancellation = {});
};

// "XXXXXXXX-XXXX-..." in upper case, or nothing when the text is not a UUID.
std::optional<std::string> canonicalUUID(const std::string& text);
std::string newUUIDText();
// The storage destination's identity, hashed into upload step keys by every app
// of the family: the six settings as compact JSON with sorted keys, every key
// written, "/" as "\/". The secret is not part of it.
std::string canonicalSettingsJson(const UploadSettings& settings);

}
