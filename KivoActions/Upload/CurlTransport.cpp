/*
 * Performs one blocking HTTP exchange at a time on a pooled curl handle and returns the status,
 * headers and body. The perform method borrows a handle, sets it up from the request, and lets
 * curl call back into small structs on its stack: one feeds the request body, one collects the
 * response, one reports progress and watches for cancellation. Failures leave as exceptions, while
 * an HTTP error status is an ordinary response for the caller to judge. Concurrent calls share
 * only the options and the locked pool of idle handles.
 */
#include "KivoActions/Upload/CurlTransport.h"

#include <curl/curl.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>

namespace kivo {

namespace {

// Shared by all transports of the process, since libcurl's global setup belongs to the process and
// not to one instance.
std::once_flag globalInit;

// Where curl has got to in one request's body. It borrows both pointers: the body belongs to the
// caller, and the file is closed by the guard in perform.
struct BodyReader {
    const HttpBody* body = nullptr;
    std::int64_t position = 0;
    std::FILE* file = nullptr;
    std::string failure;
};

// Fills curl's buffer with the next part of the body; returning 0 tells curl that the body has
// ended. With 100 bytes and room for 64, successive calls give 64, 36 and 0.
size_t readBody(char* into, size_t size, size_t count, void* context)
{
    auto* reader = static_cast<BodyReader*>(context);
    const std::size_t room = size * count;
    if (reader->body->kind == HttpBody::Kind::bytes) {
        auto left = reader->body->bytes.size() - std::size_t(reader->position);
        auto take = std::min(room, left);
        std::memcpy(into, reader->body->bytes.data() + reader->position, take);
        reader->position += std::int64_t(take);
        return take;
    }
    if (reader->body->kind == HttpBody::Kind::file && reader->file) {
        // Counted against the announced length, not the file's present end, so a file that has
        // grown since sends no extra bytes.
        auto left = reader->body->fileSize - reader->position;
        auto take = std::size_t(std::min<std::int64_t>(std::int64_t(room), left));
        if (take == 0)
            return 0;
        auto got = std::fread(into, 1, take, reader->file);
        if (got == 0) {
            // The file ended before its announced length: stop the request.
            reader->failure = "The file could not be read to its end.";
            return CURL_READFUNC_ABORT;
        }
        reader->position += std::int64_t(got);
        return got;
    }
    return 0;
}

struct ResponseCollector {
    HttpResponse response;
};

// Must return the full count: curl takes any other number as a write error and ends the transfer.
size_t writeBody(char* data, size_t size, size_t count, void* context)
{
    static_cast<ResponseCollector*>(context)->response.body.append(data, size * count);
    return size * count;
}

// Gets one complete header line per call. "ETag: abc" with its line ending is stored as the name
// "ETag" and the value "abc"; the blank line that closes the headers has no colon and is passed
// over.
size_t writeHeader(char* data, size_t size, size_t count, void* context)
{
    auto* collector = static_cast<ResponseCollector*>(context);
    std::string line(data, size * count);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
        line.pop_back();
    if (line.rfind("HTTP/", 0) == 0) {
        // A new status line (after an interim 1xx) starts the header set afresh.
        collector->response.headers.clear();
        return size * count;
    }
    auto colon = line.find(':');
    if (colon != std::string::npos) {
        std::string name = line.substr(0, colon);
        std::size_t start = colon + 1;
        while (start < line.size() && (line[start] == ' ' || line[start] == '\t'))
            ++start;
        collector->response.headers.emplace_back(name, line.substr(start));
    }
    return size * count;
}

// What onTransfer needs between calls. A lastSent of -1 means no count has been handed out yet, so
// even 0 would count as new.
struct ProgressState {
    const ByteProgress* progress = nullptr;
    const CancellationToken* cancellation = nullptr;
    std::chrono::steady_clock::time_point lastReport;
    std::chrono::nanoseconds interval;
    bool reported = false;
    std::int64_t lastSent = -1;
};

// Runs repeatedly during a transfer, also while no bytes move. A nonzero return makes curl stop
// with CURLE_ABORTED_BY_CALLBACK, which perform turns into a CancellationError.
int onTransfer(void* context, curl_off_t, curl_off_t, curl_off_t, curl_off_t uploaded)
{
    auto* state = static_cast<ProgressState*>(context);
    if (state->cancellation->isCancelled())
        return 1;
    if (state->progress && *state->progress) {
        auto now = std::chrono::steady_clock::now();
        // Reports need both a full interval since the last one and a changed count. At 0.1 s, a
        // change 50 ms after a report waits for a later call, so the final count may not be
        // reported from here.
        if (now - state->lastReport >= state->interval && std::int64_t(uploaded) != state->lastSent) {
            state->lastReport = now;
            state->lastSent = std::int64_t(uploaded);
            (*state->progress)(std::int64_t(uploaded));
        }
    }
    return 0;
}

// Groups curl's codes into the transport's own errors. Codes without a group keep curl's detailed
// text, or its general text for the code when the error buffer stayed empty.
TransportError mapError(CURLcode code, const char* detail)
{
    using C = TransportError::Code;
    switch (code) {
    case CURLE_ABORTED_BY_CALLBACK:
        return { C::cancelled, "cancelled" };
    case CURLE_OPERATION_TIMEDOUT:
        return { C::timedOut, "The request timed out." };
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_PARTIAL_FILE:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
        return { C::networkConnectionLost, "The network connection was lost." };
    case CURLE_COULDNT_CONNECT:
        return { C::cannotConnectToHost, "Could not connect to the server." };
    case CURLE_COULDNT_RESOLVE_HOST:
        return { C::cannotFindHost, "A server with the specified hostname could not be found." };
    case CURLE_COULDNT_RESOLVE_PROXY:
        return { C::dnsLookupFailed, "The DNS lookup failed." };
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
        return { C::secureConnectionFailed, "A TLS error occurred and a secure connection to the server cannot be made." };
    default:
        return { C::other, detail && *detail ? std::string(detail) : std::string(curl_easy_strerror(code)) };
    }
}

}

// The handle pool and the settings. The options are set in the constructor and only read
// afterwards, so poolLock is needed for the idle list alone.
struct CurlTransport::State {
    Options options;
    std::mutex poolLock;
    std::vector<CURL*> idle;

    // Gives the caller sole use of a handle until release, or null when curl cannot create one.
    // The reset drops the previous request's options, including pointers to its dead stack
    // objects, but keeps live connections for reuse.
    CURL* acquire()
    {
        {
            std::lock_guard lock(poolLock);
            if (!idle.empty()) {
                CURL* handle = idle.back();
                idle.pop_back();
                curl_easy_reset(handle);
                return handle;
            }
        }
        // On the first transfer, not when a transport is made: an editor makes
        // one when it opens, and libcurl is loaded only when first called.
        std::call_once(globalInit, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
        return curl_easy_init();
    }
    // Keeps at most 8 idle handles; a ninth is destroyed, which closes its connections.
    void release(CURL* handle)
    {
        std::lock_guard lock(poolLock);
        if (idle.size() < 8)
            idle.push_back(handle);
        else
            curl_easy_cleanup(handle);
    }
};

CurlTransport::CurlTransport()
    : CurlTransport(Options {})
{
}

CurlTransport::CurlTransport(Options options)
    : m_state(std::make_unique<State>())
{
    m_state->options = std::move(options);
}

// Frees idle handles only. One still in use is not in the list, so no perform may be running at
// this point.
CurlTransport::~CurlTransport()
{
    for (CURL* handle : m_state->idle)
        curl_easy_cleanup(handle);
}

HttpResponse CurlTransport::perform(const HttpRequest& request, const HttpBody& body, const ByteProgress& progress,
    const CancellationToken& cancellation)
{
    if (cancellation.isCancelled())
        throw CancellationError();

    CURL* handle = m_state->acquire();
    if (!handle)
        throw TransportError(TransportError::Code::other, "The network layer could not be started.");
    // Cleans up on every way out, exceptions included. The header list and the file must last
    // until the transfer is over, because curl uses them without taking ownership.
    struct HandleGuard {
        State* state;
        CURL* handle;
        curl_slist* headers = nullptr;
        std::FILE* file = nullptr;
        ~HandleGuard()
        {
            curl_slist_free_all(headers);
            if (file)
                std::fclose(file);
            state->release(handle);
        }
    } guard { m_state.get(), handle };

    double timeout = request.timeoutSeconds;
    if (m_state->options.timeoutCapSeconds)
        timeout = std::min(timeout, *m_state->options.timeoutCapSeconds);
    // At least 1 ms, because curl reads 0 as a request for its own default and not as an immediate
    // timeout.
    const long timeoutMs = std::max(1L, long(timeout * 1000));

    curl_easy_setopt(handle, CURLOPT_URL, request.url.c_str());
    // The path goes out exactly as it was signed: curl would otherwise squash
    // "." and ".." segments of an object key after signing, so the request
    // would fail its signature check, or name an object outside the bucket.
    curl_easy_setopt(handle, CURLOPT_PATH_AS_IS, 1L);
    // A URL with another scheme, such as file:, is refused by curl.
    curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "https,http");
    curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!m_state->options.certificateAuthorityFile.empty())
        curl_easy_setopt(handle, CURLOPT_CAINFO, m_state->options.certificateAuthorityFile.c_str());
    curl_easy_setopt(handle, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_1);
    // Keeps curl from using signals for timeouts, which is unsafe when transfers run on several
    // threads.
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT_MS, timeoutMs);
    // An idle timeout, like the platform's request timeout: no byte for that long ends the exchange.
    curl_easy_setopt(handle, CURLOPT_LOW_SPEED_LIMIT, 1L);
    // This option takes whole seconds, so fractions are rounded up: 2.5 becomes 3, while 60 stays
    // 60. A 0 would switch the check off.
    curl_easy_setopt(handle, CURLOPT_LOW_SPEED_TIME, std::max(1L, long(timeout + 0.999)));
    if (timeout < 1) // sub-second caps in tests: bound the whole exchange instead
        curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, timeoutMs);
    curl_easy_setopt(handle, CURLOPT_UPLOAD_BUFFERSIZE, 1L << 20);
    curl_easy_setopt(handle, CURLOPT_BUFFERSIZE, 256L << 10);

    for (const auto& [name, value] : request.headers) {
        // For curl, "Name:" without a value removes a header; "Name;" is its form for sending one
        // that is empty.
        std::string line = value.empty() ? name + ";" : name + ": " + value;
        guard.headers = curl_slist_append(guard.headers, line.c_str());
    }
    guard.headers = curl_slist_append(guard.headers, "Accept:");
    guard.headers = curl_slist_append(guard.headers, "Expect:");
    if (request.header("Content-Type").empty())
        guard.headers = curl_slist_append(guard.headers, "Content-Type:");
    curl_easy_setopt(handle, CURLOPT_HTTPHEADER, guard.headers);

    BodyReader reader;
    reader.body = &body;
    if (body.kind == HttpBody::Kind::file) {
        guard.file = std::fopen(body.file.c_str(), "rb");
        if (!guard.file)
            throw std::filesystem::filesystem_error("cannot open the file", body.file, std::error_code(errno, std::generic_category()));
        reader.file = guard.file;
    }

    // A PUT or POST without a body still takes the upload path with length 0, so the server is
    // told that the body is empty.
    const bool sendsBody = body.kind != HttpBody::Kind::none || request.method == "PUT" || request.method == "POST";
    // Besides sending HEAD, this tells curl not to wait for a response body, even if the headers
    // announce a length.
    if (request.method == "HEAD") {
        curl_easy_setopt(handle, CURLOPT_NOBODY, 1L);
    } else if (sendsBody) {
        std::int64_t length = body.kind == HttpBody::Kind::bytes ? std::int64_t(body.bytes.size())
            : body.kind == HttpBody::Kind::file                 ? body.fileSize
                                                                : 0;
        curl_easy_setopt(handle, CURLOPT_UPLOAD, 1L);
        curl_easy_setopt(handle, CURLOPT_INFILESIZE_LARGE, curl_off_t(length));
        curl_easy_setopt(handle, CURLOPT_READFUNCTION, readBody);
        curl_easy_setopt(handle, CURLOPT_READDATA, &reader);
        // An upload goes out as PUT by default; this puts the real method, such as POST, in the
        // request line.
        curl_easy_setopt(handle, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    } else if (request.method != "GET") {
        curl_easy_setopt(handle, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    }

    ResponseCollector collector;
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, writeBody);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &collector);
    curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, writeHeader);
    curl_easy_setopt(handle, CURLOPT_HEADERDATA, &collector);

    ProgressState progressState;
    // Requests without a body report no progress. The caller's function may itself be empty, which
    // is why onTransfer tests the pointer and the function.
    progressState.progress = body.kind != HttpBody::Kind::none ? &progress : nullptr;
    progressState.cancellation = &cancellation;
    progressState.interval = std::chrono::nanoseconds(std::int64_t(m_state->options.progressIntervalSeconds * 1e9));
    progressState.lastReport = std::chrono::steady_clock::now();
    // Turns the transfer callback on. It is needed even without progress reports, since
    // cancellation during a transfer is noticed there.
    curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, onTransfer);
    curl_easy_setopt(handle, CURLOPT_XFERINFODATA, &progressState);

    char errorText[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, errorText);

    // The first report comes before anything is sent.
    if (progressState.progress && progress) {
        // Marks 0 as already sent, so onTransfer does not repeat it.
        progressState.lastSent = 0;
        progress(0);
    }

    CURLcode result = curl_easy_perform(handle);
    if (result != CURLE_OK) {
        // Checked first because a read abort also ends in CURLE_ABORTED_BY_CALLBACK and would
        // otherwise pass for a cancellation.
        if (!reader.failure.empty())
            throw std::filesystem::filesystem_error(reader.failure, body.file, std::make_error_code(std::errc::io_error));
        // A network error that arrives once the job is cancelled counts as the cancellation too.
        if (result == CURLE_ABORTED_BY_CALLBACK || cancellation.isCancelled())
            throw CancellationError();
        throw mapError(result, errorText);
    }
    long status = 0;
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
    // The code stays 0 when no HTTP status line was received.
    if (status < 100)
        throw TransportError(TransportError::Code::other, "The response is not HTTP.");
    collector.response.status = int(status);
    return std::move(collector.response);
}

}
