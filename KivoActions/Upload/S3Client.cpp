/*
 * Uploads files to S3-compatible storage and checks objects and buckets, repeating requests where
 * that cannot do harm. withRetries signs and sends each attempt and repeats reads after passing
 * failures; a write that may have taken effect leaves it as AmbiguousWrite instead. confirmedWrite
 * catches that, looks at the object through confirmObject, and then accepts, refuses or repeats
 * the write. The link between them is the upload id: it stays the same across repeats and is
 * compared with the one stored on the object. Both loops draw their pauses from retryDelays.
 */
#include "KivoActions/Upload/S3Client.h"

#include "Platform/RegularFile.h"

#include "KivoActions/ActionsText.h"
#include "KivoActions/Upload/CurlTransport.h"
#include "KivoActions/Upload/Sha256.h"
#include "Platform/RegularFile.h"

#include <QUrl>
#include <QUuid>

#include <algorithm>
#include <cctype>
#include <thread>

namespace kivo {

namespace {


// In these two cases the request may have reached the server before the exchange broke off, so the
// outcome of a write is unknown.
bool isInterruptedTransfer(TransportError::Code code)
{
    return code == TransportError::Code::timedOut || code == TransportError::Code::networkConnectionLost;
}

// Sleeps in slices of at most 20 ms, so a cancellation during a 2 s pause is noticed within about
// one slice. The steady clock keeps the delay unaffected by changes of the system time.
void waitOnMonotonicClock(S3Client::Duration delay, const CancellationToken& cancellation)
{
    auto until = std::chrono::steady_clock::now() + delay;
    while (true) {
        if (cancellation.isCancelled())
            throw CancellationError();
        auto left = until - std::chrono::steady_clock::now();
        if (left <= S3Client::Duration::zero())
            return;
        std::this_thread::sleep_for(std::min<S3Client::Duration>(left, std::chrono::milliseconds(20)));
    }
}

// Accepts an optional sign and then digits to the end: "+12" gives 12, while "12 ", "-" and ""
// give nullopt.
std::optional<std::int64_t> decimalLength(const std::optional<std::string>& text)
{
    if (!text || text->empty())
        return std::nullopt;
    std::size_t at = 0;
    bool negative = false;
    if ((*text)[0] == '+' || (*text)[0] == '-') {
        negative = (*text)[0] == '-';
        at = 1;
    }
    if (at == text->size())
        return std::nullopt;
    std::int64_t value = 0;
    for (; at < text->size(); ++at) {
        char c = (*text)[at];
        if (c < '0' || c > '9')
            return std::nullopt;
        // Tests before multiplying, so the value cannot overflow: after 922337203685477580 a 7
        // still fits (INT64_MAX), an 8 is refused.
        if (value > (INT64_MAX - (c - '0')) / 10)
            return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return negative ? -value : value;
}

}

// Two pauses allow three attempts: at once, after 500 ms, and after 2 s more.
std::vector<S3Client::Duration> S3Client::defaultRetryDelays()
{
    return { std::chrono::milliseconds(500), std::chrono::seconds(2) };
}

S3Client::S3Client(S3Configuration configuration, std::shared_ptr<HttpTransport> session, std::int64_t multipartThreshold,
    std::int64_t partSize, std::vector<Duration> retryDelays, std::function<std::chrono::system_clock::time_point()> now)
    : builder { std::move(configuration), std::move(now) }
    , session(std::move(session))
    , multipartThreshold(multipartThreshold)
    , partSize(partSize)
    , retryDelays(std::move(retryDelays))
    , wait(waitOnMonotonicClock)
{
}

std::shared_ptr<HttpTransport> S3Client::sharedSession()
{
    static std::shared_ptr<HttpTransport> shared = std::make_shared<CurlTransport>();
    return shared;
}

// index is the number of repeats already made and must be below retryDelays.size(). The token is
// checked on both sides because wait can be replaced by a function that ignores it.
void S3Client::pause(std::size_t index, const CancellationToken& cancellation) const
{
    if (cancellation.isCancelled())
        throw CancellationError();
    (wait ? wait : Waiter(waitOnMonotonicClock))(retryDelays[index], cancellation);
    if (cancellation.isCancelled())
        throw CancellationError();
}

// body is only viewed, so its bytes must stay valid until the call returns. Server errors and
// transport failures share one attempt counter.
HttpResponse S3Client::withRetries(const std::string& method, const std::optional<std::string>& key, const QueryPairs& query,
    const HeaderMap& headers, const std::optional<std::string_view>& body, bool isWrite, const ByteProgress& progress,
    const CancellationToken& cancellation) const
{
    QUrl endpoint(QString::fromStdString(builder.configuration.endpoint));
    if (endpoint.scheme().toLower() != "https")
        throw S3Error::insecureEndpoint();

    // Hashed once; only the date and the signature change between attempts.
    const std::string payloadHash = body ? Sha256::hexOf(*body) : std::string(SigV4Signer::emptyPayloadHash);
    const HttpBody httpBody = body ? HttpBody::fromBytes(*body) : HttpBody::none();

    std::size_t attempt = 0;
    while (true) {
        if (cancellation.isCancelled())
            throw CancellationError();
        HttpRequest request = builder.request(method, key, query, headers, payloadHash, 60);
        try {
            HttpResponse response = session->perform(request, httpBody, progress, cancellation);
            if (response.status >= 500 && response.status <= 599) {
                // A 5xx does not prove that the write was left undone, so it is not repeated here.
                if (isWrite)
                    throw AmbiguousWrite { S3Error::http(response.status, xmlValue("Code", response.body), xmlValue("Message", response.body)) };
                // Other 5xx answers, such as 501, go back to the caller at once; so does a
                // transient one when the delays are used up.
                bool transient = response.status == 500 || response.status == 502 || response.status == 503 || response.status == 504;
                if (transient && attempt < retryDelays.size()) {
                    pause(attempt, cancellation);
                    ++attempt;
                    continue;
                }
            }
            return response;
        } catch (const TransportError& error) {
            // Once the token is cancelled, whatever transport failure follows is reported as the
            // cancellation.
            if (error.code() == TransportError::Code::cancelled || cancellation.isCancelled())
                throw CancellationError();
            // Three outcomes: an interrupted read is repeated but an interrupted write is
            // ambiguous; a failure before any connection is repeated even for a write, as nothing
            // was sent; the rest, such as a failed TLS setup, ends the call.
            if (isInterruptedTransfer(error.code())) {
                if (isWrite)
                    throw AmbiguousWrite { S3Error::network(error.localizedDescription()) };
            } else if (!error.neverReachedServer()) {
                throw S3Error::network(error.localizedDescription());
            }
            if (attempt < retryDelays.size()) {
                pause(attempt, cancellation);
                ++attempt;
                continue;
            }
            // attempt counts repeats, so with two delays it is 2 here and the text says 3.
            throw S3Error::network(actionsFormat("%@ Gave up after %lld attempts.",
                { error.localizedDescription(), std::to_string(attempt + 1) }));
        }
    }
}

S3Client::Confirmation S3Client::confirmObject(const std::string& key, std::int64_t size, const std::string& uploadID,
    const CancellationToken& cancellation) const
{
    auto response = withRetries("HEAD", key, {}, {}, std::nullopt, false, {}, cancellation);
    if (response.status == 404)
        return Confirmation::missing;
    validate(response, std::nullopt);
    auto length = decimalLength(response.header("Content-Length"));
    auto id = response.header(uploadIDHeader);
    // Both id and size must match. A missing or unreadable length, or a missing id, counts as
    // taken, so an object is not claimed without proof.
    if (length && id && *id == uploadID && *length == size)
        return Confirmation::confirmed;
    return Confirmation::taken;
}

void S3Client::confirmedWrite(const std::string& key, std::int64_t size, const std::string& uploadID,
    const std::function<void()>& operation, const CancellationToken& cancellation) const
{
    std::optional<S3Error> pending;
    std::size_t counter = 0;
    while (true) {
        std::optional<S3Error> candidate;
        try {
            operation();
            return;
        } catch (const AmbiguousWrite& ambiguous) {
            candidate = ambiguous.underlying;
        } catch (const S3Error& error) {
            // On a first try these errors are final. After an ambiguous try they may be the trace
            // of that try having succeeded: a timeout, a HEAD with 404, a repeat answered with
            // objectExists, and then a HEAD showing this upload's id ends in success.
            bool settledEarlier = error.kind() == S3Error::Case::objectExists
                || (error.kind() == S3Error::Case::http && error.code() == "NoSuchUpload");
            if (!pending || !settledEarlier)
                throw;
            candidate = pending;
        }

        switch (confirmObject(key, size, uploadID, cancellation)) {
        case Confirmation::confirmed:
            return;
        case Confirmation::taken:
            throw S3Error::objectExists(key);
        case Confirmation::missing:
            // No object yet, so the write may be repeated. With two delays the operation runs at
            // most three times, and then the ambiguous error is thrown.
            if (counter < retryDelays.size()) {
                pause(counter, cancellation);
                pending = candidate;
                ++counter;
                continue;
            }
            if (candidate)
                throw *candidate;
            throw S3Error::invalidResponse("Write not confirmed.");
        }
    }
}

void S3Client::upload(const std::filesystem::path& file, const std::string& key, const ByteProgress& progress,
    const CancellationToken& cancellation) const
{
    std::error_code sizeError;
    auto status = std::filesystem::status(file);
    std::int64_t size = 0;
    if (std::filesystem::is_regular_file(status)) {
        auto reported = std::filesystem::file_size(file, sizeError);
        size = sizeError ? 0 : std::int64_t(reported);
    } else if (!std::filesystem::exists(status)) {
        throw std::filesystem::filesystem_error("cannot read the file", file, std::make_error_code(std::errc::no_such_file_or_directory));
    }
    const std::string type = contentType(file);

    // A file of exactly the threshold still goes in one request; one byte more makes it multipart.
    if (size > multipartThreshold) {
        multipartUpload(file, size, key, type, progress, cancellation);
        return;
    }

    // Read once, into a buffer of the file's size: up to the multipart
    // threshold the object goes in one request, and the bytes signed must be
    // the bytes sent. A file that grows past the threshold meanwhile is not one
    // version of itself; it is refused rather than cut.
    std::vector<std::uint8_t> bytes;
    try {
        bytes = readRegularFile(file, multipartThreshold);
    } catch (const RegularFileLimitError&) {
        throw std::filesystem::filesystem_error("the file changed while it was read", file, std::make_error_code(std::errc::io_error));
    }
    const std::string_view data(reinterpret_cast<const char*>(bytes.data()), bytes.size());

    // Made once, outside the repeated operation: with a new id per try, confirmObject would take
    // an earlier try's object for somebody else's.
    const std::string uploadID = makeUploadID();
    // Counts the bytes read, not the size reported earlier: a file that grew from 10 to 12 bytes
    // in between is confirmed as 12.
    const auto count = std::int64_t(data.size());
    confirmedWrite(key, count, uploadID, [&] { putObject(key, type, uploadID, data, progress, cancellation); }, cancellation);
    // Reports the full count once the write is settled, since a write confirmed by HEAD may have
    // stopped reporting partway.
    if (progress)
        progress(count);
}

bool S3Client::exists(const std::string& key, const CancellationToken& cancellation) const
{
    auto response = withRetries("HEAD", key, {}, {}, std::nullopt, false, {}, cancellation);
    // Only 404 means absent; a refusal such as 403 goes to validate and is not mistaken for a free
    // key.
    if (response.status == 404)
        return false;
    validate(response, std::nullopt);
    return true;
}

void S3Client::checkBucket(const CancellationToken& cancellation) const
{
    // Without a key the request addresses the bucket itself, and here a 404 gets no special case.
    auto response = withRetries("HEAD", std::nullopt, {}, {}, std::nullopt, false, {}, cancellation);
    validate(response, std::nullopt);
}

std::string S3Client::makeUploadID()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toStdString();
}

}
