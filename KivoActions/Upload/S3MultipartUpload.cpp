/*
 * Uploads a large file in numbered parts and joins them into one object. An upload is opened
 * first, the file is then read and sent one buffer at a time, and the ETag from each part's reply
 * is collected for the completing request. Once the upload is open, a failure or cancellation on
 * the way leads to an abort request before the error goes on to the caller. Two similar names run
 * through the code: uploadID is the client's own mark, sent as a header when the upload is opened,
 * and uploadId is the storage's handle for it.
 */
#include "KivoActions/Upload/S3Client.h"

#include "KivoActions/ActionsText.h"
#include "KivoActions/Upload/Sha256.h"

#include <QString>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace kivo {

namespace {

// Owns one descriptor for the whole upload, so all parts come from the same opened file even if
// its path is later given to another one. Copying is off because two owners would close the
// descriptor twice.
class ReadOnlyFile {
public:
    explicit ReadOnlyFile(const std::filesystem::path& path)
        : m_path(path)
    {
        // A signal can interrupt open before it finishes; that is no failure of the file, so the
        // call is repeated.
        do {
            m_descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        } while (m_descriptor < 0 && errno == EINTR);
        if (m_descriptor < 0)
            throw std::filesystem::filesystem_error("cannot open the file", path, std::error_code(errno, std::generic_category()));
    }
    ~ReadOnlyFile() { ::close(m_descriptor); }
    ReadOnlyFile(const ReadOnlyFile&) = delete;
    ReadOnlyFile& operator=(const ReadOnlyFile&) = delete;

    // Reads from offset until count bytes are in or the file ends: one short
    // read from the system is not the end of the part.
    std::size_t readAt(std::int64_t offset, char* into, std::size_t count) const
    {
        std::size_t filled = 0;
        while (filled < count) {
            // pread takes the position as an argument and leaves the descriptor's own offset
            // alone, so each call depends only on offset and what is already filled.
            ssize_t got = ::pread(m_descriptor, into + filled, count - filled, off_t(offset + std::int64_t(filled)));
            if (got < 0) {
                if (errno == EINTR)
                    continue;
                throw std::filesystem::filesystem_error("cannot read the file", m_path, std::error_code(errno, std::generic_category()));
            }
            // Zero means end of file. The caller learns of it through a count smaller than the one
            // it asked for.
            if (got == 0)
                break;
            filled += std::size_t(got);
        }
        return filled;
    }

private:
    std::filesystem::path m_path;
    int m_descriptor = -1;
};

// The search resumes after the inserted text, so replacing "&" by "&amp;" doesn't find its own
// ampersand again and loop forever.
void replaceAll(std::string& text, std::string_view from, std::string_view to)
{
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

}

// S3 accepts at most 10,000 parts, so the part size grows with the file when the configured one
// would need more. The division rounds up: 25,001 bytes give (25,001 + 9,999) / 10,000 = 3 bytes,
// hence 8,334 parts, where rounding down to 2 would need 12,501.
std::int64_t S3Client::effectivePartSize(std::int64_t partSize, std::int64_t fileSize)
{
    return std::max(partSize, (fileSize + 9'999) / 10'000);
}

// Lists the parts in the order given. S3 wants ascending part numbers, which multipartUpload
// supplies by appending parts as it sends them.
std::string S3Client::completeMultipartBody(const std::vector<CompletedPart>& parts)
{
    std::string body = "<CompleteMultipartUpload>";
    for (const auto& part : parts) {
        std::string etag = part.etag;
        // The ampersand goes first; done later, it would escape the ampersands of "&lt;" and
        // "&gt;" a second time.
        replaceAll(etag, "&", "&amp;");
        replaceAll(etag, "<", "&lt;");
        replaceAll(etag, ">", "&gt;");
        body += "<Part><PartNumber>" + std::to_string(part.number) + "</PartNumber><ETag>" + etag + "</ETag></Part>";
    }
    body += "</CompleteMultipartUpload>";
    return body;
}

// Opens the upload and returns the storage's handle. An attempt with unknown outcome is simply
// repeated: an upload opened twice leaves a spare one without parts, not a second object.
std::string S3Client::createMultipartUpload(const std::string& key, const std::string& contentType, const std::string& uploadID,
    const CancellationToken& cancellation) const
{
    HeaderMap headers { { "Content-Type", contentType }, { uploadIDHeader, uploadID } };
    std::size_t reposts = 0;
    while (true) {
        try {
            auto response = withRetries("POST", key, { { "uploads", "" } }, headers, std::nullopt, true, {}, cancellation);
            validate(response, std::nullopt);
            auto uploadId = xmlValue("UploadId", response.body);
            if (!uploadId || uploadId->empty())
                throw S3Error::invalidResponse("Missing UploadId.");
            return *uploadId;
        } catch (const AmbiguousWrite& ambiguous) {
            // Each repost uses the next entry of retryDelays. With three delays there are up to
            // four rounds of withRetries before the underlying error is thrown.
            if (reposts >= retryDelays.size())
                throw ambiguous.underlying;
            // The upload an ambiguous attempt may have made is left to the storage's lifecycle rules.
            pause(reposts, cancellation);
            ++reposts;
        }
    }
}

void S3Client::completeMultipartUpload(const std::string& key, const std::string& uploadId, const std::string& body,
    const CancellationToken& cancellation) const
{
    // Conditional like the single PUT: the completion never replaces an object
    // that another upload put under the key meanwhile.
    HeaderMap headers { { "Content-Type", "application/xml" }, { "If-None-Match", "*" } };
    auto response = withRetries("POST", key, { { "uploadId", uploadId } }, headers, std::string_view(body), true, {}, cancellation);
    // Passing the key makes validate report a 412 as objectExists, which is how a lost race for
    // the name shows up.
    validate(response, key);
    // S3 may answer 200 and still put an error document in the body of a completion, so the status
    // check alone would take a failed join for a success.
    std::string text = QString::fromUtf8(response.body.data(), qsizetype(response.body.size())).toStdString();
    if (text.find("<Error>") != std::string::npos)
        throw S3Error::http(response.status, xmlValue("Code", response.body), xmlValue("Message", response.body));
}

// Asks the storage to drop the parts already sent. It swallows every exception, so it can run
// inside a catch block without replacing the error in flight.
void S3Client::abortMultipartUpload(const std::string& key, const std::string& uploadId) const
{
    try {
        HttpRequest request = builder.request("DELETE", key, { { "uploadId", uploadId } }, {}, SigV4Signer::emptyPayloadHash, 10);
        // A token of its own: the caller's cancellation must not stop the clean-up.
        session->perform(request, HttpBody::none(), {}, CancellationToken());
    } catch (...) {
        // The error that caused the abort is the one reported.
    }
}

// Opening the upload stands outside the try block, since without a handle there is nothing to
// abort. Everything after it is covered, including opening the local file.
void S3Client::multipartUpload(const std::filesystem::path& file, std::int64_t size, const std::string& key,
    const std::string& contentType, const ByteProgress& progress, const CancellationToken& cancellation) const
{
    const std::string uploadID = makeUploadID();
    const std::string uploadId = createMultipartUpload(key, contentType, uploadID, cancellation);
    const std::int64_t chunk = effectivePartSize(partSize, size);

    try {
        ReadOnlyFile handle(file);
        std::vector<CompletedPart> parts;
        std::string buffer;
        std::int64_t offset = 0;
        while (offset < size) {
            if (cancellation.isCancelled())
                throw CancellationError();
            // The last part takes what is left: 20 bytes in chunks of 8 go out as 8, 8 and 4.
            const auto wanted = std::size_t(std::min(chunk, size - offset));
            buffer.resize(wanted);
            const std::size_t got = handle.readAt(offset, buffer.data(), wanted);
            // The file is now shorter than the size measured before the upload. A partly filled
            // buffer is still sent as a shorter part, and if the file still ends there the next
            // pass reads nothing and stops here.
            if (got == 0)
                throw S3Error::fileChanged(file.filename().string());
            buffer.resize(got);

            const auto number = std::int64_t(parts.size()) + 1;
            const std::int64_t base = offset;
            ByteProgress partProgress;
            // Turns the count within one part into a count for the whole file: with base 16, 3
            // bytes sent are reported as 19. The caller's callback is held by reference, so this
            // wrapper must not outlive the call.
            if (progress)
                partProgress = [&progress, base](std::int64_t sent) { progress(base + sent); };
            auto response = withRetries("PUT", key, { { "partNumber", std::to_string(number) }, { "uploadId", uploadId } }, {},
                std::string_view(buffer), false, partProgress, cancellation);
            validate(response, std::nullopt);
            auto etag = response.header("ETag");
            if (!etag)
                throw S3Error::invalidResponse(actionsFormat("Part %lld has no ETag.", { std::to_string(number) }));
            parts.push_back({ number, *etag });
            offset += std::int64_t(got);
            if (progress)
                progress(offset);
        }
        // Clearing alone keeps the capacity; the shrink request lets go of a part's worth of
        // memory before the completion runs.
        buffer.clear();
        buffer.shrink_to_fit();

        const std::string body = completeMultipartBody(parts);
        confirmedWrite(key, size, uploadID, [&] { completeMultipartUpload(key, uploadId, body, cancellation); }, cancellation);
    } catch (...) {
        abortMultipartUpload(key, uploadId);
        throw;
    }
}

}
