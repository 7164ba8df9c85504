#pragma once

#include "KivoActions/Upload/Sha256.h"
#include "KivoActions/Upload/SigV4Credentials.h"

#include <chrono>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace kivo {

using QueryPairs = std::vector<std::pair<std::string, std::string>>;
// Header names as given; the signer lowercases them for the canonical form.
using HeaderMap = std::map<std::string, std::string>;

// AWS Signature Version 4 ("AWS4-HMAC-SHA256"). Pure: it reads no clock,
// no settings and no network; the request builder hands it everything.
struct SigV4Signer {
    SigV4Credentials credentials;
    std::string region;
    std::string service;

    struct Signature {
        std::string canonicalRequest;
        std::string stringToSign;
        std::string signature;
        std::string authorization;
        friend bool operator==(const Signature&, const Signature&) = default;
    };

    static constexpr const char* emptyPayloadHash = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";

    Signature sign(const std::string& method, const std::string& path, const QueryPairs& query,
        const HeaderMap& headers, const std::string& payloadHash, std::chrono::system_clock::time_point date) const;

    static std::string uriEncode(std::string_view text, bool keepSlash);
    static std::string canonicalQuery(const QueryPairs& query);
    // (lowercased name, normalised value), in the map's order; sign() sorts them.
    static std::vector<std::pair<std::string, std::string>> canonicalHeaders(const HeaderMap& headers);
    static std::string amzDate(std::chrono::system_clock::time_point date);
    static Sha256::Digest hmac(std::string_view message, std::string_view key);
    static std::string hex(const void* bytes, std::size_t count);
    static std::string hex(const Sha256::Digest& digest) { return hex(digest.data(), digest.size()); }
    static void sha256OfData(Sha256& running, std::string_view data) { running.update(data); }
};

}
