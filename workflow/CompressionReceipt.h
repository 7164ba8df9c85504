#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace kivo {

// What one compression step produced, kept as receipt.json beside the files:
// each file's path, SHA-256 and size, and the compression's notes.
struct CompressionReceipt {
    struct Artifact {
        std::string path;  // absolute
        std::string hash;  // 64 lower-case hex digits
        std::int64_t bytes = 0;
        bool operator==(const Artifact&) const = default;
    };
    std::vector<Artifact> artifacts;
    std::optional<std::string> message;

    static constexpr const char* fileName = "receipt.json";
    // Receipts are small; anything larger is not one of ours.
    static constexpr std::int64_t maximumBytes = 16 << 20;

    // {"artifacts":[{"path":…,"hash":…,"bytes":…}],"message":…}, in that key
    // order, "/" written as "\/", no message key when there is none.
    std::string encode() const;
    // Any key order; artifacts, path, hash and bytes required, message may be
    // missing or null. Throws std::exception (the decoder's) otherwise.
    static CompressionReceipt decode(const std::string& text);

    // Written through a staging file that replaces the target, so a reader
    // never sees half a receipt.
    void write(const std::filesystem::path& file) const;
    // Through the bounded regular-file reader; its errors, then the decoder's.
    static CompressionReceipt read(const std::filesystem::path& file);

    bool operator==(const CompressionReceipt&) const = default;
};

}
