/*
 * Computes SHA-256 digests through OpenSSL's digest context, which the hidden State holds. Bytes
 * go in through update in any number of pieces, and finish ends the run; the static helpers do
 * both for one block of memory.
 */
#include "KivoActions/Upload/Sha256.h"

#include <openssl/evp.h>

#include <cstdio>
#include <stdexcept>

namespace kivo {

struct Sha256::State {
    EVP_MD_CTX* context = nullptr;
};

Sha256::Sha256()
    : m_state(std::make_unique<State>())
{
    m_state->context = EVP_MD_CTX_new();
    if (!m_state->context || EVP_DigestInit_ex(m_state->context, EVP_sha256(), nullptr) != 1)
        throw std::runtime_error("SHA-256 is not available");
}

Sha256::~Sha256()
{
    EVP_MD_CTX_free(m_state->context);
}

void Sha256::update(const void* bytes, std::size_t count)
{
    if (count > 0)
        EVP_DigestUpdate(m_state->context, bytes, count);
}

// Finalising ends the context's run, and nothing here starts it again, so call this once and feed
// nothing afterwards.
Sha256::Digest Sha256::finish()
{
    Digest digest {};
    unsigned int length = 0;
    EVP_DigestFinal_ex(m_state->context, digest.data(), &length);
    return digest;
}

Sha256::Digest Sha256::of(const void* bytes, std::size_t count)
{
    Sha256 hash;
    hash.update(bytes, count);
    return hash.finish();
}

std::string Sha256::hexOf(const void* bytes, std::size_t count)
{
    return sha256HexPrintf(of(bytes, count));
}

std::string sha256HexPrintf(const Sha256::Digest& digest)
{
    std::string text;
    text.reserve(64);
    // Two hex digits and the terminating zero; a byte of 10 gives "0a", so 32 bytes make 64
    // characters.
    char pair[3];
    for (auto byte : digest) {
        std::snprintf(pair, sizeof pair, "%02x", byte);
        text += pair;
    }
    return text;
}

}
