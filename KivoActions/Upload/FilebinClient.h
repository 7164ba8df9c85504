#pragma once

#include "KivoActions/Upload/FilebinError.h"
#include "KivoActions/Upload/FilebinReceipt.h"
#include "KivoActions/Upload/HttpTransport.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace kivo {

// The client of the Filebin service: files go into a "bin" named by the client
// and are shared through the bin's address. It never retries; its callers do.
class FilebinClient {
public:
    static constexpr const char* serviceBase = "https://filebin.net";

    std::shared_ptr<HttpTransport> session;
    // The service's address; only tests point it at a loopback server.
    std::string base = serviceBase;

    explicit FilebinClient(std::shared_ptr<HttpTransport> session = sharedSession());
    static std::shared_ptr<HttpTransport> sharedSession();

    // 20 characters of a-z0-9 from the system's secure random source.
    static std::string makeBinID();
    using RandomSource = std::function<bool(unsigned char* into, std::size_t count)>;
    static std::string makeBinID(const RandomSource& random);

    static std::string binURL(const std::string& bin, const std::string& base = serviceBase);
    static std::string fileURL(const std::string& bin, const std::string& fileName, const std::string& base = serviceBase);
    static std::string encodeSegment(const std::string& segment);

    struct FileDigest {
        std::string sha256;
        std::int64_t bytes = 0;
    };
    static FileDigest fileDigest(const std::filesystem::path& file, const CancellationToken& cancellation);

    FilebinReceipt upload(const std::filesystem::path& file, const std::string& bin, const std::string& fileName,
        const ByteProgress& progress, const CancellationToken& cancellation = {}) const;
    void lock(const std::string& bin) const;
    void remove(const std::string& bin) const; // "delete" in the service's words

private:
    void sendDataRequest(const std::string& method, const std::string& bin) const;
};

}
