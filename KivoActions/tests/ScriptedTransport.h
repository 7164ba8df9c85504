/*
 * Lets S3Client run without a server or real delays. ScriptedClient wires a client to a
 * ScriptedTransport, which records each request and then asks the test's handler for a response or
 * a transport failure. The helpers answer and errorDocument build the responses, and the client's
 * pauses land in a list instead of being slept.
 */
#pragma once

#include "KivoActions/Upload/HttpTransport.h"
#include "KivoActions/Upload/S3Client.h"

#include <deque>
#include <mutex>
#include <variant>

namespace kivo::test {

// A transport that answers from a script and records what was sent, for the
// client's logic without a server.
class ScriptedTransport : public HttpTransport {
public:
    struct Sent {
        HttpRequest request;
        std::string body;
    };
    using Step = std::variant<HttpResponse, TransportError::Code>;
    using Handler = std::function<Step(const HttpRequest&, const std::string& body)>;

    explicit ScriptedTransport(Handler handler) : m_handler(std::move(handler)) { }

    HttpResponse perform(const HttpRequest& request, const HttpBody& body, const ByteProgress& progress,
        const CancellationToken& cancellation) override
    {
        // A request cancelled beforehand is neither recorded nor passed to the handler, so tests
        // can take an entry in sent as proof that its token was still live.
        if (cancellation.isCancelled())
            throw CancellationError();
        std::string bytes(body.bytes);
        {
            // The lock covers only the append. The handler runs outside it, and count() and direct
            // reads of sent take no lock, so read them once the client's call has returned.
            std::lock_guard lock(m_lock);
            sent.push_back({ request, bytes });
        }
        // Progress jumps from 0 to the full size before the handler decides, so an attempt that
        // then fails has also reported all its bytes.
        if (progress && body.kind != HttpBody::Kind::none) {
            progress(0);
            progress(std::int64_t(bytes.size()));
        }
        Step step = m_handler(request, bytes);
        // A code in the step stands for a request that got no HTTP answer, and is thrown. An HTTP
        // error status is returned as a normal response.
        if (auto* code = std::get_if<TransportError::Code>(&step))
            throw TransportError(*code, describe(*code));
        return std::get<HttpResponse>(step);
    }

    static std::string describe(TransportError::Code code)
    {
        switch (code) {
        case TransportError::Code::timedOut:
            return "The request timed out.";
        case TransportError::Code::networkConnectionLost:
            return "The network connection was lost.";
        case TransportError::Code::cannotConnectToHost:
            return "Could not connect to the server.";
        default:
            return "Transport failure.";
        }
    }

    std::vector<Sent> sent;

    // With urlPart left out every URL matches, so only the method counts. Repeated attempts are
    // counted one by one.
    std::size_t count(const std::string& method, const std::string& urlPart = {}) const
    {
        std::size_t n = 0;
        for (const auto& s : sent)
            if (s.request.method == method && s.request.url.find(urlPart) != std::string::npos)
                ++n;
        return n;
    }

private:
    std::mutex m_lock;
    Handler m_handler;
};

inline HttpResponse answer(int status, std::string body = {}, std::vector<std::pair<std::string, std::string>> headers = {})
{
    HttpResponse response;
    response.status = status;
    response.body = std::move(body);
    response.headers = std::move(headers);
    return response;
}

// Code and message go into the XML unescaped, so pass text that is already valid there.
inline HttpResponse errorDocument(int status, const std::string& code, const std::string& message)
{
    return answer(status, "<?xml version=\"1.0\"?><Error><Code>" + code + "</Code><Message>" + message + "</Message></Error>");
}

// A client over a scripted transport whose pauses are recorded, never slept.
struct ScriptedClient {
    // Must stay declared before client, whose initialiser uses it.
    std::shared_ptr<ScriptedTransport> transport;
    std::shared_ptr<std::vector<S3Client::Duration>> pauses = std::make_shared<std::vector<S3Client::Duration>>();
    S3Client client;

    explicit ScriptedClient(ScriptedTransport::Handler handler, std::string endpoint = "https://storage.example")
        : transport(std::make_shared<ScriptedTransport>(std::move(handler)))
        , client(S3Configuration { std::move(endpoint), "bucket", "auto", { "AK", "SK" } }, transport)
    {
        // The lambda holds its own copy of the shared pointer, so it doesn't depend on this
        // object's address. It throws on a cancelled token, so cancelling during a pause still
        // ends the operation.
        client.wait = [pauses = pauses](S3Client::Duration d, const CancellationToken& token) {
            if (token.isCancelled())
                throw CancellationError();
            pauses->push_back(d);
        };
    }
};

}
