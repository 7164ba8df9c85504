#pragma once

#include "Platform/CancellationToken.h"
#include "Platform/CancelledError.h"
#include "Platform/Error.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kivo {

// One request as it goes on the wire: exactly these headers and nothing the
// transport would add on its own (no Accept, no Expect, no cookies).
struct HttpRequest {
    std::string method;
    std::string url;
    std::vector<std::pair<std::string, std::string>> headers;
    double timeoutSeconds = 60;

    std::string header(std::string_view name) const;
};

// What a request carries as its body: nothing, bytes held by the caller (valid
// for the whole exchange), or a file streamed from disk.
struct HttpBody {
    enum class Kind { none, bytes, file };
    Kind kind = Kind::none;
    std::string_view bytes;
    std::filesystem::path file;
    std::int64_t fileSize = 0;

    static HttpBody none() { return {}; }
    static HttpBody fromBytes(std::string_view bytes) { return { Kind::bytes, bytes, {}, 0 }; }
    static HttpBody fromFile(std::filesystem::path file, std::int64_t size) { return { Kind::file, {}, std::move(file), size }; }
};

struct HttpResponse {
    int status = 0;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;

    // The first header of that name, compared without case.
    std::optional<std::string> header(std::string_view name) const;
};

// A failed exchange: no HTTP answer came back. The codes are the ones the retry
// rules tell apart.
class TransportError : public Error {
public:
    enum class Code {
        cancelled,
        timedOut,
        networkConnectionLost,
        notConnectedToInternet,
        cannotConnectToHost,
        cannotFindHost,
        dnsLookupFailed,
        secureConnectionFailed,
        other,
    };
    TransportError(Code code, const std::string& description) : Error(description), m_code(code) { }
    Code code() const { return m_code; }
    std::string localizedDescription() const { return message(); }
    // No connection to the server was made (no network, an unknown host, a
    // refused connection): not one byte of the request was sent.
    bool neverReachedServer() const
    {
        return m_code == Code::notConnectedToInternet || m_code == Code::cannotConnectToHost
            || m_code == Code::cannotFindHost || m_code == Code::dnsLookupFailed;
    }

private:
    Code m_code;
};

// The calling operation was cancelled; it travels unchanged to the caller. The
// platform's one cancellation error, so capture and upload work stop alike.
using CancellationError = CancelledError;

// Called with the bytes of the body sent so far.
using ByteProgress = std::function<void(std::int64_t)>;

// Sends one request and waits for its answer, on the calling thread. Redirects
// are never followed: a 3xx comes back as the answer. Throws TransportError, or
// CancellationError when the token is cancelled during the exchange.
class HttpTransport {
public:
    virtual ~HttpTransport() = default;
    virtual HttpResponse perform(const HttpRequest& request, const HttpBody& body, const ByteProgress& progress,
        const CancellationToken& cancellation) = 0;
};

}
