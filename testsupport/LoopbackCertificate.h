#pragma once

#include "testsupport/TemporaryFolder.h"

#include <filesystem>
#include <string>

namespace kivo::test {

// A self-signed certificate for 127.0.0.1, made fresh by openssl in the given
// folder, for loopback TLS peers. Throws std::runtime_error when openssl fails.
struct LoopbackCertificate {
    std::string certificate;
    std::string key;
    explicit LoopbackCertificate(const std::filesystem::path& folder);
    explicit LoopbackCertificate(const TemporaryFolder& folder) : LoopbackCertificate(folder.path()) { }
};

}
