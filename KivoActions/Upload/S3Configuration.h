#pragma once

#include "KivoActions/Upload/SigV4Credentials.h"

#include <string>

namespace kivo {

// One bucket of S3-compatible storage and the credentials for it. It checks
// nothing itself: the settings record validates before making one.
struct S3Configuration {
    std::string endpoint; // URL text: scheme, host, optional port and path prefix
    std::string bucket;
    std::string region;
    SigV4Credentials credentials;

    friend bool operator==(const S3Configuration&, const S3Configuration&) = default;
};

}
