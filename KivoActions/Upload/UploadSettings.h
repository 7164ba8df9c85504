#pragma once

#include "KivoActions/Upload/S3Configuration.h"
#include "KivoActions/Upload/UploadSettingsError.h"

#include <nlohmann/json_fwd.hpp>

#include <optional>
#include <string>

namespace kivo {

// The user's description of one bucket of S3-compatible storage. The fields
// keep exactly what was typed; trimming and defaults apply where they are used.
struct UploadSettings {
    std::string endpoint;
    std::string bucket;
    std::string accessKeyID;
    std::string region = "auto";
    std::string pathPrefix;
    std::string publicURLBase;

    // What the endpoint field shows as its example; "<account>" is to be replaced.
    static constexpr const char* exampleEndpoint = "https://<account>.r2.cloudflarestorage.com";

    // Validates in a fixed order and throws UploadSettingsError for the first failure.
    S3Configuration s3Configuration(const std::string& secret) const;
    std::string objectKey(const std::string& fileName) const;
    std::optional<std::string> publicURL(const std::string& objectKey) const;
    bool hasPublicURL() const;

    nlohmann::json toJson() const;
    // All six keys, each a string, or the whole record fails (std::exception).
    static UploadSettings fromJson(const nlohmann::json& json);
    std::string encode() const;

    friend bool operator==(const UploadSettings&, const UploadSettings&) = default;
};

// White space and new lines removed at both ends (the Unicode set).
std::string trimmedText(const std::string& text);

}
