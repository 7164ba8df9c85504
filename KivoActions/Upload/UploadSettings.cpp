/*
 * Turns the typed upload settings into a checked storage configuration, object keys and public
 * links, and stores them as JSON. The fields are never changed here: each use trims its own copy.
 * s3Configuration() must pass before a client can be built from the settings, while objectKey()
 * and publicURL() work in sequence, the key from the first being the input of the second. toJson()
 * and fromJson() must agree on the key names.
 */
#include "KivoActions/Upload/UploadSettings.h"

#include "KivoActions/ActionsText.h"
#include "KivoActions/Upload/SigV4Signer.h"

#include <QString>
#include <QUrl>

#include <nlohmann/json.hpp>

namespace kivo {

namespace {

// Strict parsing refuses malformed text that Qt's tolerant mode would repair. A host is required
// because a bare scheme can still parse.
bool isHttpsWithHost(const std::string& text)
{
    QUrl url(QString::fromStdString(text), QUrl::StrictMode);
    return url.isValid() && url.scheme().toLower() == "https" && !url.host().isEmpty();
}

}

std::string trimmedText(const std::string& text)
{
    return QString::fromStdString(text).trimmed().toStdString();
}

// The base class is initialised first, so describe() reads the label before it is moved into
// m_label.
UploadSettingsError::UploadSettingsError(Case kind, std::string label)
    : Error(describe(kind, label))
    , m_case(kind)
    , m_label(std::move(label))
{
}

// Only the missing case uses the label; the other messages name their field themselves.
std::string UploadSettingsError::describe(Case kind, const std::string& label)
{
    switch (kind) {
    case Case::missing:
        return label + actionsText(" is required.");
    case Case::invalidEndpoint:
        return actionsText("Endpoint must be an https:// URL, for example ") + UploadSettings::exampleEndpoint + ".";
    case Case::invalidPublicURL:
        return actionsText("Public URL base must be an https:// URL.");
    }
    return {};
}

S3Configuration UploadSettings::s3Configuration(const std::string& secret) const
{
    const std::string trimmedEndpoint = trimmedText(endpoint);
    if (trimmedEndpoint.empty())
        throw UploadSettingsError::missing(actionsText("Endpoint"));
    // A "<" means the placeholder of the example endpoint was left in, so it gets the same error
    // as a malformed URL.
    if (trimmedEndpoint.find('<') != std::string::npos || !isHttpsWithHost(trimmedEndpoint))
        throw UploadSettingsError::invalidEndpoint();
    const std::string trimmedBucket = trimmedText(bucket);
    if (trimmedBucket.empty())
        throw UploadSettingsError::missing(actionsText("Bucket"));
    const std::string accessKey = trimmedText(accessKeyID);
    if (accessKey.empty())
        throw UploadSettingsError::missing(actionsText("Access Key ID"));
    const std::string trimmedSecret = trimmedText(secret);
    if (trimmedSecret.empty())
        throw UploadSettingsError::missing(actionsText("Secret Access Key"));
    // An empty public base is allowed. It is checked here though it is not part of the result, so
    // that publicURL() later builds on an https base.
    const std::string publicBase = trimmedText(publicURLBase);
    if (!publicBase.empty() && !isHttpsWithHost(publicBase))
        throw UploadSettingsError::invalidPublicURL();
    // Clearing the region field has the same effect as its default.
    std::string trimmedRegion = trimmedText(region);
    if (trimmedRegion.empty())
        trimmedRegion = "auto";
    return S3Configuration { trimmedEndpoint, trimmedBucket, trimmedRegion, { accessKey, trimmedSecret } };
}

// Strips spaces and slashes from both ends of the prefix, keeping inner slashes. " /shots/2024/ "
// with Photo.png gives shots/2024/Photo.png; a prefix of only slashes gives just Photo.png, with
// no leading slash.
std::string UploadSettings::objectKey(const std::string& fileName) const
{
    QString prefix = QString::fromStdString(pathPrefix);
    auto isEdge = [](QChar c) { return c.isSpace() || c == u'/'; };
    qsizetype begin = 0, end = prefix.size();
    while (begin < end && isEdge(prefix[begin]))
        ++begin;
    while (end > begin && isEdge(prefix[end - 1]))
        --end;
    prefix = prefix.mid(begin, end - begin);
    const QString name = QString::fromStdString(fileName).normalized(QString::NormalizationForm_C);
    if (prefix.isEmpty())
        return name.toStdString();
    return (prefix.normalized(QString::NormalizationForm_C) + u'/' + name).toStdString();
}

// Drops trailing slashes so that exactly one joins base and key: a base ending in "/files//" and
// the key shots/a.png end in "/files/shots/a.png". The true argument keeps the key's own slashes
// unescaped.
std::optional<std::string> UploadSettings::publicURL(const std::string& objectKey) const
{
    std::string base = trimmedText(publicURLBase);
    if (base.empty())
        return std::nullopt;
    while (!base.empty() && base.back() == '/')
        base.pop_back();
    return base + "/" + SigV4Signer::uriEncode(objectKey, true);
}

bool UploadSettings::hasPublicURL() const
{
    return !trimmedText(publicURLBase).empty();
}

// Writes the fields untrimmed. UploadAction::configurationIdentity() hashes this object, so
// renaming or adding a key changes the identity and makes saved recipe steps refuse to run.
nlohmann::json UploadSettings::toJson() const
{
    return {
        { "endpoint", endpoint },
        { "bucket", bucket },
        { "accessKeyID", accessKeyID },
        { "region", region },
        { "pathPrefix", pathPrefix },
        { "publicURLBase", publicURLBase },
    };
}

UploadSettings UploadSettings::fromJson(const nlohmann::json& json)
{
    auto field = [&](const char* key) {
        // at() throws when the key is absent; keys other than the six are ignored.
        const auto& value = json.at(key);
        if (!value.is_string())
            throw std::invalid_argument(std::string(key) + " is not text");
        return value.get<std::string>();
    };
    UploadSettings settings;
    settings.endpoint = field("endpoint");
    settings.bucket = field("bucket");
    settings.accessKeyID = field("accessKeyID");
    settings.region = field("region");
    settings.pathPrefix = field("pathPrefix");
    settings.publicURLBase = field("publicURLBase");
    return settings;
}

std::string UploadSettings::encode() const
{
    return toJson().dump();
}

}
