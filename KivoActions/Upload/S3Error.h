#pragma once

#include "Platform/Error.h"

#include <optional>
#include <string>

namespace kivo {

// Every failure of the storage client that reaches the user, with its message.
class S3Error : public Error {
public:
    enum class Case {
        http,
        network,
        invalidResponse,
        fileChanged,
        tooManyNameCollisions,
        unexpectedRedirect,
        objectExists,
        insecureEndpoint,
    };

    static S3Error http(int status, std::optional<std::string> code, std::optional<std::string> message);
    static S3Error network(std::string message);
    static S3Error invalidResponse(std::string message);
    static S3Error fileChanged(std::string fileName);
    static S3Error tooManyNameCollisions(std::string objectName);
    static S3Error unexpectedRedirect(int status);
    static S3Error objectExists(std::string key);
    static S3Error insecureEndpoint();

    Case kind() const { return m_case; }
    int status() const { return m_status; }
    const std::optional<std::string>& code() const { return m_code; }
    const std::optional<std::string>& httpMessage() const { return m_httpMessage; }
    // The payload text of network, invalidResponse, fileChanged, tooManyNameCollisions and objectExists.
    const std::string& text() const { return m_text; }

    std::string errorDescription() const;

    friend bool operator==(const S3Error& a, const S3Error& b)
    {
        return a.m_case == b.m_case && a.m_status == b.m_status && a.m_code == b.m_code && a.m_httpMessage == b.m_httpMessage
            && a.m_text == b.m_text;
    }

private:
    S3Error(Case kind, int status, std::optional<std::string> code, std::optional<std::string> httpMessage, std::string text);
    static std::string describe(Case kind, int status, const std::optional<std::string>& code,
        const std::optional<std::string>& httpMessage, const std::string& text);

    Case m_case;
    int m_status = 0;
    std::optional<std::string> m_code;
    std::optional<std::string> m_httpMessage;
    std::string m_text;
};

// A write whose outcome is unknown: it may have taken effect on the storage.
// Only the retry loop raises it and the client settles it before returning;
// it never leaves the client.
struct AmbiguousWrite {
    S3Error underlying;
};

}
