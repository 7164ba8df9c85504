/*
 * Carries the upload settings between their JSON form and the S3 configuration an upload needs,
 * and builds object keys and public links from them. The struct holds raw text: surrounding
 * whitespace survives the JSON round trip and is stripped only when a link or configuration is
 * built. Validation happens solely in the step to the S3 configuration, so settings that parsed
 * well may still be refused there.
 */
#include "workflow/WorkflowUploadSettings.h"

#include "Platform/JsonWriter.h"
#include "workflow/StepKey.h"

#include <QUrl>

#include <nlohmann/json.hpp>

namespace kivo {

namespace {

std::string trimmed(const std::string& text)
{
    return QString::fromStdString(text).trimmed().toStdString();
}

}

// Only the missing case names the field in its message; the other two expose it through field().
// The base class is built before m_field, so the message reads field before it is moved away.
WorkflowUploadSettingsError::WorkflowUploadSettingsError(Case kind, std::string field)
    : Error(kind == Case::missing ? "Missing " + field
                                  : (kind == Case::invalidEndpoint ? "Invalid endpoint" : "Invalid public URL"))
    , m_case(kind)
    , m_field(std::move(field))
{
}

nlohmann::json WorkflowUploadSettings::toJson() const
{
    return { { "endpoint", endpoint }, { "bucket", bucket }, { "accessKeyID", accessKeyID }, { "region", region },
        { "pathPrefix", pathPrefix }, { "publicURLBase", publicURLBase } };
}

WorkflowUploadSettings WorkflowUploadSettings::fromJson(const nlohmann::json& json)
{
    WorkflowUploadSettings s;
    // at() throws on an absent key, so the "auto" default of region never fills a gap in the JSON.
    s.endpoint = json.at("endpoint").get<std::string>();
    s.bucket = json.at("bucket").get<std::string>();
    s.accessKeyID = json.at("accessKeyID").get<std::string>();
    s.region = json.at("region").get<std::string>();
    s.pathPrefix = json.at("pathPrefix").get<std::string>();
    s.publicURLBase = json.at("publicURLBase").get<std::string>();
    return s;
}

std::string WorkflowUploadSettings::canonicalJson() const
{
    JsonWriteOptions options;
    options.escapeSlashes = true;
    return writeJson(toJson(), options);
}

std::string WorkflowUploadSettings::objectKey(const std::string& path) const
{
    return prefixedObjectKey(pathPrefix, path);
}

std::optional<std::string> WorkflowUploadSettings::publicURL(const std::string& key) const
{
    std::string base = trimmed(publicURLBase);
    if (base.empty())
        return std::nullopt;
    while (!base.empty() && base.back() == '/')
        base.pop_back();
    // Encoding each segment separately keeps "/" as a separator, where encoding the whole key
    // would turn it into %2F: "a b/c#1.png" becomes "/a%20b/c%231.png".
    QString encoded;
    for (const auto& segment : QString::fromStdString(key).split('/'))
        encoded += "/" + QString::fromUtf8(QUrl::toPercentEncoding(segment));
    return base + encoded.toStdString();
}

S3Configuration WorkflowUploadSettings::s3Configuration(const std::string& secret) const
{
    // The first blank field in this order is the one reported; whitespace alone counts as blank.
    if (trimmed(endpoint).empty())
        throw WorkflowUploadSettingsError(WorkflowUploadSettingsError::Case::missing, "endpoint");
    if (trimmed(bucket).empty())
        throw WorkflowUploadSettingsError(WorkflowUploadSettingsError::Case::missing, "bucket");
    if (trimmed(accessKeyID).empty())
        throw WorkflowUploadSettingsError(WorkflowUploadSettingsError::Case::missing, "accessKeyID");
    if (trimmed(secret).empty())
        throw WorkflowUploadSettingsError(WorkflowUploadSettingsError::Case::missing, "secretAccessKey");
    QUrl url(QString::fromStdString(trimmed(endpoint)), QUrl::StrictMode);
    if (!url.isValid() || url.scheme() != "https" || url.host().isEmpty())
        throw WorkflowUploadSettingsError(WorkflowUploadSettingsError::Case::invalidEndpoint, "endpoint");
    // The public base is optional and may use plain http, unlike the endpoint.
    if (!trimmed(publicURLBase).empty()) {
        QUrl link(QString::fromStdString(trimmed(publicURLBase)), QUrl::StrictMode);
        if (!link.isValid() || (link.scheme() != "https" && link.scheme() != "http") || link.host().isEmpty())
            throw WorkflowUploadSettingsError(WorkflowUploadSettingsError::Case::invalidPublicURL, "publicURLBase");
    }
    std::string regionText = trimmed(region).empty() ? "auto" : trimmed(region);
    return S3Configuration { trimmed(endpoint), trimmed(bucket), regionText, { trimmed(accessKeyID), trimmed(secret) } };
}

}
