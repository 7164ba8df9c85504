#pragma once

#include "KivoActions/Upload/HttpTransport.h"
#include "KivoActions/Upload/S3Error.h"
#include "KivoActions/Upload/S3RequestBuilder.h"

#include "Platform/CancellationToken.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kivo {

// The client of S3-compatible object storage. A plain value with no mutable
// state: copies may run at once on several threads. Every operation blocks the
// calling thread and observes the cancellation token before each attempt,
// during each wait and inside each exchange.
class S3Client {
public:
    using Duration = std::chrono::nanoseconds;
    // Pauses between attempts; throws CancellationError when the token is cancelled meanwhile.
    using Waiter = std::function<void(Duration, const CancellationToken&)>;

    static constexpr std::int64_t defaultMultipartThreshold = 67'108'864;
    static constexpr std::int64_t defaultPartSize = 16'777'216;
    static std::vector<Duration> defaultRetryDelays();

    S3RequestBuilder builder;
    std::shared_ptr<HttpTransport> session;
    std::int64_t multipartThreshold = defaultMultipartThreshold;
    std::int64_t partSize = defaultPartSize;
    std::vector<Duration> retryDelays;
    Waiter wait;

    S3Client(S3Configuration configuration, std::shared_ptr<HttpTransport> session = sharedSession(),
        std::int64_t multipartThreshold = defaultMultipartThreshold, std::int64_t partSize = defaultPartSize,
        std::vector<Duration> retryDelays = defaultRetryDelays(),
        std::function<std::chrono::system_clock::time_point()> now = [] { return std::chrono::system_clock::now(); });

    // The one transport of the process: TLS verified, redirects refused, nothing cached or stored.
    static std::shared_ptr<HttpTransport> sharedSession();

    // Success means the object under key is this upload's. Progress is the running
    // count of bytes sent over the whole file.
    void upload(const std::filesystem::path& file, const std::string& key, const ByteProgress& progress,
        const CancellationToken& cancellation = {}) const;
    bool exists(const std::string& key, const CancellationToken& cancellation = {}) const;
    void checkBucket(const CancellationToken& cancellation = {}) const;

    // One request under the retry policy; the answer comes back whatever its status.
    HttpResponse withRetries(const std::string& method, const std::optional<std::string>& key, const QueryPairs& query,
        const HeaderMap& headers, const std::optional<std::string_view>& body, bool isWrite, const ByteProgress& progress,
        const CancellationToken& cancellation = {}) const;

    // Runs a write and settles an unknown outcome by looking at the object.
    void confirmedWrite(const std::string& key, std::int64_t size, const std::string& uploadID,
        const std::function<void()>& operation, const CancellationToken& cancellation = {}) const;
    enum class Confirmation { confirmed, taken, missing };
    Confirmation confirmObject(const std::string& key, std::int64_t size, const std::string& uploadID,
        const CancellationToken& cancellation = {}) const;

    void putObject(const std::string& key, const std::string& contentType, const std::string& uploadID, std::string_view data,
        const ByteProgress& progress, const CancellationToken& cancellation = {}) const;

    void multipartUpload(const std::filesystem::path& file, std::int64_t size, const std::string& key,
        const std::string& contentType, const ByteProgress& progress, const CancellationToken& cancellation = {}) const;
    std::string createMultipartUpload(const std::string& key, const std::string& contentType, const std::string& uploadID,
        const CancellationToken& cancellation = {}) const;
    void completeMultipartUpload(const std::string& key, const std::string& uploadId, const std::string& body,
        const CancellationToken& cancellation = {}) const;
    void abortMultipartUpload(const std::string& key, const std::string& uploadId) const;

    struct CompletedPart {
        std::int64_t number;
        std::string etag;
    };
    static std::string completeMultipartBody(const std::vector<CompletedPart>& parts);
    // The part size that keeps an upload within 10,000 parts.
    static std::int64_t effectivePartSize(std::int64_t partSize, std::int64_t fileSize);

    // Status check of an answer: 2xx passes, 3xx is a redirect, 412 with a key is a taken key.
    static void validate(const HttpResponse& response, const std::optional<std::string>& key);
    static std::optional<std::string> xmlValue(const std::string& name, std::string_view body);
    static std::string contentType(const std::filesystem::path& file);
    // A new client upload id: an upper-case hyphenated UUID.
    static std::string makeUploadID();

    static constexpr const char* uploadIDHeader = "x-amz-meta-kivo-upload-id";

private:
    void pause(std::size_t index, const CancellationToken& cancellation) const;
};

}
