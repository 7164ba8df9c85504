#pragma once

#include <string>

namespace kivo {

// The key pair that signs storage requests. The secret never appears in any
// output of the signer; only keys derived from it are used.
struct SigV4Credentials {
    std::string accessKeyID;
    std::string secretAccessKey;

    friend bool operator==(const SigV4Credentials&, const SigV4Credentials&) = default;
};

}
