#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace kivo {

// Running SHA-256 over OpenSSL; bodies and files are fed in pieces.
class Sha256 {
public:
    using Digest = std::array<std::uint8_t, 32>;

    Sha256();
    ~Sha256();
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;

    void update(const void* bytes, std::size_t count);
    void update(std::string_view bytes) { update(bytes.data(), bytes.size()); }
    Digest finish();

    static Digest of(const void* bytes, std::size_t count);
    static Digest of(std::string_view bytes) { return of(bytes.data(), bytes.size()); }
    // Lowercase hex of the digest of bytes.
    static std::string hexOf(const void* bytes, std::size_t count);
    static std::string hexOf(std::string_view bytes) { return hexOf(bytes.data(), bytes.size()); }

private:
    struct State;
    std::unique_ptr<State> m_state;
};

// A digest rendered byte by byte with "%02x"; the file actions fingerprint files with it.
std::string sha256HexPrintf(const Sha256::Digest& digest);

}
