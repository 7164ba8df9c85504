#pragma once

#include "KivoActions/S3Configuration.h"
#include "Platform/Error.h"

#include <nlohmann/json_fwd.hpp>

#include <optional>
#include <string>

namespace kivo {

// The six storage settings the family shares, in the JSON form every app reads.
// It stands in for the upload settings record of the upload module until that
// record lands there; its JSON, prefixing and link rules are the same.
struct WorkflowUploadSettings {
    std::string endpoint;
    std::string bucket;
    std::string accessKeyID;
    std::string region = "auto";
    std::string pathPrefix;
    std::string publicURLBase;
    friend bool operator==(const WorkflowUploadSettings&, const WorkflowUploadSettings&) = default;

    nlohmann::json toJson() const;
    // Throws std::exception when a key is missing or not text.
    static WorkflowUploadSettings fromJson(const nlohmann::json& json);
    // Sorted keys, every key written, "/" as "\/": the destination's identity.
    std::string canonicalJson() const;

    std::string objectKey(const std::string& path) const;
    // The public link of an object, or nothing without a public URL base.
    std::optional<std::string> publicURL(const std::string& objectKey) const;
    // Throws WorkflowUploadSettingsError.
    S3Configuration s3Configuration(const std::string& secret) const;
};

class WorkflowUploadSettingsError : public Error {
public:
    enum class Case { missing, invalidEndpoint, invalidPublicURL };
    WorkflowUploadSettingsError(Case kind, std::string field);
    Case kind() const { return m_case; }
    const std::string& field() const { return m_field; }

private:
    Case m_case;
    std::string m_field;
};

}
