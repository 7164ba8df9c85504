/*
 * Uploads files into a Filebin bin and locks or deletes the bin over HTTP. An upload reads the
 * file twice: first to compute its hash and length, which go into the headers, then as the
 * streamed body. The server's receipt must match the name and length sent before the upload counts
 * as done. Bin and file names pass through one encoding step on their way into a URL.
 */
#include "KivoActions/Upload/FilebinClient.h"

#include "KivoActions/Upload/CurlTransport.h"
#include "KivoActions/Upload/Sha256.h"
#include "KivoActions/Upload/SigV4Signer.h"

#include <openssl/rand.h>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kivo {

FilebinClient::FilebinClient(std::shared_ptr<HttpTransport> session)
    : session(std::move(session))
{
}

// Created on the first call and kept for the life of the process, so its callers reuse the same
// pooled connections.
std::shared_ptr<HttpTransport> FilebinClient::sharedSession()
{
    static std::shared_ptr<HttpTransport> shared = std::make_shared<CurlTransport>();
    return shared;
}

std::string FilebinClient::makeBinID()
{
    return makeBinID([](unsigned char* into, std::size_t count) { return RAND_bytes(into, int(count)) == 1; });
}

// Builds 20 characters from random bytes, drawing 32 at a time and drawing again if too many were
// skipped. A source that reports failure ends it with an exception, never with a shorter or
// predictable ID.
std::string FilebinClient::makeBinID(const RandomSource& random)
{
    static constexpr char alphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::string id;
    unsigned char buffer[32];
    while (id.size() < 20) {
        if (!random(buffer, sizeof buffer))
            throw FilebinError::randomGeneration();
        for (unsigned char byte : buffer) {
            // 252 is 7 × 36: bytes above it would favour the first letters.
            if (byte >= 252)
                continue;
            // For example 251 % 36 is 35, the last character, "9". The skipped 252 to 255 would
            // have given "a" to "d" one extra chance each.
            id += alphabet[byte % 36];
            if (id.size() == 20)
                break;
        }
    }
    return id;
}

// A bare "." or ".." would be read as a step within the path, so a file named ".." is written as
// "%2E%2E" and stays a name.
std::string FilebinClient::encodeSegment(const std::string& segment)
{
    if (segment == "." || segment == "..")
        return segment == "." ? "%2E" : "%2E%2E";
    return SigV4Signer::uriEncode(segment, false);
}

std::string FilebinClient::binURL(const std::string& bin, const std::string& base)
{
    return base + "/" + encodeSegment(bin);
}

std::string FilebinClient::fileURL(const std::string& bin, const std::string& fileName, const std::string& base)
{
    return base + "/" + encodeSegment(bin) + "/" + encodeSegment(fileName);
}

FilebinClient::FileDigest FilebinClient::fileDigest(const std::filesystem::path& file, const CancellationToken& cancellation)
{
    auto status = std::filesystem::status(file); // throws when it cannot be read
    // A missing path does not make status() throw; it comes back as "not found" and is told apart
    // here from a folder or other special file.
    if (!std::filesystem::is_regular_file(status)) {
        if (!std::filesystem::exists(status))
            throw std::filesystem::filesystem_error("cannot read the file", file, std::make_error_code(std::errc::no_such_file_or_directory));
        throw FilebinError::invalidFile(file.filename().string());
    }
    int descriptor = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0)
        throw std::filesystem::filesystem_error("cannot open the file", file, std::error_code(errno, std::generic_category()));
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer { descriptor };

    Sha256 hash;
    FileDigest digest;
    std::vector<char> buffer(1 << 20);
    while (true) {
        // Tested before each read of up to 1 MiB, so cancelling a large file does not wait for the
        // whole hash.
        if (cancellation.isCancelled())
            throw CancellationError();
        ssize_t got = ::read(descriptor, buffer.data(), buffer.size());
        if (got < 0) {
            // A signal interrupted the read before any data came, so it is simply tried again.
            if (errno == EINTR)
                continue;
            throw std::filesystem::filesystem_error("cannot read the file", file, std::error_code(errno, std::generic_category()));
        }
        if (got == 0)
            break;
        hash.update(buffer.data(), std::size_t(got));
        // Counted from the bytes hashed, not taken from the file's metadata, so length and hash
        // describe the same content.
        digest.bytes += got;
    }
    digest.sha256 = SigV4Signer::hex(hash.finish());
    return digest;
}

FilebinReceipt FilebinClient::upload(const std::filesystem::path& file, const std::string& bin, const std::string& fileName,
    const ByteProgress& progress, const CancellationToken& cancellation) const
{
    const FileDigest digest = fileDigest(file, cancellation);
    if (cancellation.isCancelled())
        throw CancellationError();

    HttpRequest request;
    request.method = "POST";
    request.url = fileURL(bin, fileName, base);
    request.timeoutSeconds = 60;
    request.headers = {
        { "Content-Type", "application/octet-stream" },
        { "Accept", "application/json" },
        { "Content-SHA256", digest.sha256 },
        { "Content-Length", std::to_string(digest.bytes) },
    };
    // The body is streamed from disk, never held whole; the announced length is the digested one.
    HttpResponse response = session->perform(request, HttpBody::fromFile(file, digest.bytes), progress, cancellation);
    // A cancellation that arrives with the response still wins, even though the server may already
    // have stored the file.
    if (cancellation.isCancelled())
        throw CancellationError();
    if (response.status != 201)
        throw FilebinError::http(response.status);

    FilebinReceipt receipt;
    try {
        receipt = FilebinReceipt::decode(response.body);
    } catch (const std::exception&) {
        throw FilebinError::invalidResponse();
    }
    // A receipt for another name or size means the upload is not confirmed.
    if (receipt.file.filename != fileName || receipt.file.bytes != digest.bytes)
        throw FilebinError::invalidResponse();
    // The transport limits how often it reports, so this makes sure that the full size is reported
    // once the receipt is confirmed.
    if (progress)
        progress(receipt.file.bytes);
    return receipt;
}

// Sends a request without a body to the bin itself and accepts only status 200. It passes a fresh
// token, so a caller's cancellation does not reach it.
void FilebinClient::sendDataRequest(const std::string& method, const std::string& bin) const
{
    HttpRequest request;
    request.method = method;
    request.url = binURL(bin, base);
    request.timeoutSeconds = 60;
    HttpResponse response = session->perform(request, HttpBody::none(), {}, CancellationToken());
    if (response.status != 200)
        throw FilebinError::http(response.status);
}

void FilebinClient::lock(const std::string& bin) const
{
    sendDataRequest("PUT", bin);
}

void FilebinClient::remove(const std::string& bin) const
{
    sendDataRequest("DELETE", bin);
}

}
