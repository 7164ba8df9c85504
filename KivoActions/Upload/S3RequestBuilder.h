#pragma once

#include "KivoActions/Upload/HttpTransport.h"
#include "KivoActions/Upload/S3Configuration.h"
#include "KivoActions/Upload/SigV4Signer.h"

#include <chrono>
#include <functional>
#include <optional>

namespace kivo {

// Makes signed path-style requests for one bucket: the bucket is always the
// first path segment, never part of the host name.
struct S3RequestBuilder {
    S3Configuration configuration;
    std::function<std::chrono::system_clock::time_point()> now;

    HttpRequest request(const std::string& method, const std::optional<std::string>& key, const QueryPairs& query,
        const HeaderMap& headers, const std::string& payloadHash, double timeoutSeconds) const;

    static bool isDefaultPort(int port, const std::optional<std::string>& scheme);
};

}
