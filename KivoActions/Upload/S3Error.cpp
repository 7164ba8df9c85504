/*
 * Turns each kind of storage failure into an error object and the sentence a user reads for it.
 * The named factories fill just the fields their kind needs and leave the others at zero or empty,
 * then go through the one private constructor. That constructor and errorDescription both call
 * describe, so the text given to the Error base and the text asked for later follow the same
 * rules. Fixed sentences go through the translation helpers, while text sent by the storage is
 * passed on as it came.
 */
#include "KivoActions/Upload/S3Error.h"

#include "KivoActions/ActionsText.h"
#include "Platform/NameInSentence.h"

namespace kivo {

// The base class is initialised before the members, so describe reads the parameters while they
// are still whole; the moves into the members come afterwards. This works because describe is
// static and needs no member of the half-built object.
S3Error::S3Error(Case kind, int status, std::optional<std::string> code, std::optional<std::string> httpMessage, std::string text)
    : Error(describe(kind, status, code, httpMessage, text))
    , m_case(kind)
    , m_status(status)
    , m_code(std::move(code))
    , m_httpMessage(std::move(httpMessage))
    , m_text(std::move(text))
{
}

S3Error S3Error::http(int status, std::optional<std::string> code, std::optional<std::string> message)
{
    return S3Error(Case::http, status, std::move(code), std::move(message), {});
}
S3Error S3Error::network(std::string message) { return S3Error(Case::network, 0, {}, {}, std::move(message)); }
S3Error S3Error::invalidResponse(std::string message) { return S3Error(Case::invalidResponse, 0, {}, {}, std::move(message)); }
S3Error S3Error::fileChanged(std::string fileName) { return S3Error(Case::fileChanged, 0, {}, {}, std::move(fileName)); }
S3Error S3Error::tooManyNameCollisions(std::string name) { return S3Error(Case::tooManyNameCollisions, 0, {}, {}, std::move(name)); }
S3Error S3Error::unexpectedRedirect(int status) { return S3Error(Case::unexpectedRedirect, status, {}, {}, {}); }
S3Error S3Error::objectExists(std::string key) { return S3Error(Case::objectExists, 0, {}, {}, std::move(key)); }
S3Error S3Error::insecureEndpoint() { return S3Error(Case::insecureEndpoint, 0, {}, {}, {}); }

std::string S3Error::errorDescription() const
{
    return describe(m_case, m_status, m_code, m_httpMessage, m_text);
}

// Picks the sentence by kind and, for http, by the storage's error code before the bare status.
// Kinds that carry no status pass 0, which their sentences don't use.
std::string S3Error::describe(Case kind, int status, const std::optional<std::string>& code,
    const std::optional<std::string>& httpMessage, const std::string& text)
{
    const std::string forbidden = "Access denied (HTTP 403). Check the access key, secret and bucket permissions.";
    const std::string notFound = "Bucket not found (HTTP 404). Check the bucket name and endpoint.";
    const std::string statusText = std::to_string(status);
    switch (kind) {
    case Case::http: {
        // A reply without a body, such as one to HEAD, has no error code, so the status alone must
        // explain 403 and 404. When a code is present it decides instead: a 404 with another code
        // falls through to the general sentence. An empty optional compares unequal to every
        // literal below.
        if (!code && status == 403)
            return actionsText(forbidden);
        if (!code && status == 404)
            return actionsText(notFound);
        if (code == "InvalidAccessKeyId")
            return actionsText("Access key ID not recognised. Check Upload Settings.");
        if (code == "SignatureDoesNotMatch")
            return actionsText("Secret access key does not match the access key ID. Check Upload Settings.");
        if (code == "NoSuchBucket")
            return actionsText(notFound);
        if (code == "AccessDenied")
            return actionsText(forbidden);
        if (code == "AuthorizationHeaderMalformed" || code == "PermanentRedirect")
            return actionsFormat("Wrong region or endpoint for this bucket (HTTP %@). Check Upload Settings.", { statusText });
        std::string detail;
        if (code)
            detail = *code;
        // Joins whichever parts exist. Status 503 with code SlowDown and message "Try later" ends
        // in "HTTP 503 — SlowDown: Try later"; with neither part the sentence just ends in a full
        // stop.
        if (httpMessage)
            detail += (detail.empty() ? "" : ": ") + *httpMessage;
        // The detail is the storage's own text and stays untranslated.
        return actionsFormat("Storage returned HTTP %@", { statusText }) + (detail.empty() ? "." : " \u2014 " + detail);
    }
    case Case::network:
        return actionsFormat("Network error: %@", { text });
    case Case::invalidResponse:
        return actionsFormat("Unexpected storage response: %@", { text });
    case Case::fileChanged:
        return actionsFormat("\"%@\" changed while uploading.", { nameInSentence(text) });
    case Case::tooManyNameCollisions:
        return actionsFormat("Could not find a free object name for \"%@\".", { nameInSentence(text) });
    case Case::unexpectedRedirect:
        return actionsFormat("Unexpected redirect (HTTP %@) from the storage endpoint. Nothing was sent elsewhere. Check the endpoint and region.", { statusText });
    case Case::objectExists:
        return actionsFormat("An object named \"%@\" already exists.", { nameInSentence(text) });
    case Case::insecureEndpoint:
        return actionsText("The storage endpoint must use https://.");
    }
    // Reached only by a value outside the enum. With no default label, compilers can warn when a
    // new Case has no sentence.
    return {};
}

}
