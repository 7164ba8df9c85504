#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace kivo {

// The service's answer to an upload; read, never written.
struct FilebinReceipt {
    struct Bin {
        std::string id;
        std::optional<std::string> expired_at;
        // The expiry as a date: internet date-time with or without fractional seconds, else absent.
        std::optional<std::chrono::system_clock::time_point> expiresAt() const;
        friend bool operator==(const Bin&, const Bin&) = default;
    };
    struct File {
        std::string filename;
        std::int64_t bytes = 0;
        friend bool operator==(const File&, const File&) = default;
    };

    Bin bin;
    File file;

    FilebinReceipt() = default;
    FilebinReceipt(Bin bin, File file) : bin(std::move(bin)), file(std::move(file)) { }
    FilebinReceipt(std::string binID, std::optional<std::chrono::system_clock::time_point> expiresAt, std::string fileName,
        std::int64_t bytes);

    // Throws std::exception when the text is not a receipt (missing or mistyped required keys).
    static FilebinReceipt decode(const std::string& json);

    friend bool operator==(const FilebinReceipt&, const FilebinReceipt&) = default;
};

std::optional<std::chrono::system_clock::time_point> parseInternetDateTime(const std::string& text, bool fractionalSeconds);

}
