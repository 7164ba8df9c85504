/*
 * Converts between bytes and base64 text by packing three bytes into a 24-bit number and cutting
 * it into four 6-bit digits, or the reverse. The encoder handles whole groups first and then pads
 * a remainder of one or two bytes. The decoder accepts padding only in the last group and gives up
 * at the first bad character.
 */
#include "Platform/Base64.h"

namespace kivo {

namespace {
constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int valueOf(char c)
{
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    // Also the answer for '=', so padding in a wrong place is refused like a foreign character.
    return -1;
}
}

std::string base64Encode(const std::vector<std::uint8_t>& bytes)
{
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    // Written as i + 2 < size because size - 2 would wrap around for fewer than two bytes.
    for (; i + 2 < bytes.size(); i += 3) {
        std::uint32_t n = (std::uint32_t(bytes[i]) << 16) | (std::uint32_t(bytes[i + 1]) << 8) | bytes[i + 2];
        out += alphabet[(n >> 18) & 63];
        out += alphabet[(n >> 12) & 63];
        out += alphabet[(n >> 6) & 63];
        out += alphabet[n & 63];
    }
    std::size_t rest = bytes.size() - i;
    if (rest > 0) {
        // The missing low bytes stay zero: the single byte 77 gives digits 19 and 16, so "TQ==".
        std::uint32_t n = std::uint32_t(bytes[i]) << 16;
        if (rest == 2)
            n |= std::uint32_t(bytes[i + 1]) << 8;
        out += alphabet[(n >> 18) & 63];
        out += alphabet[(n >> 12) & 63];
        out += rest == 2 ? alphabet[(n >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

std::optional<std::vector<std::uint8_t>> base64Decode(std::string_view text)
{
    // Empty text passes and decodes to an empty vector, not to nullopt.
    if (text.size() % 4 != 0)
        return std::nullopt;
    std::vector<std::uint8_t> out;
    out.reserve(text.size() / 4 * 3);
    for (std::size_t i = 0; i < text.size(); i += 4) {
        bool last = i + 4 == text.size();
        int padding = 0;
        std::uint32_t n = 0;
        for (std::size_t k = 0; k < 4; ++k) {
            char c = text[i + k];
            if (c == '=' && last && k >= 2) {
                // Padding only at the very end, and nothing but padding after it.
                if (k == 2 && text[i + 3] != '=')
                    return std::nullopt;
                ++padding;
                // Shifting for padding too keeps the first byte at bits 16 to 23, whatever the
                // padding.
                n <<= 6;
                continue;
            }
            int value = valueOf(c);
            if (value < 0 || padding > 0)
                return std::nullopt;
            n = (n << 6) | std::uint32_t(value);
        }
        out.push_back(std::uint8_t(n >> 16));
        if (padding < 2)
            out.push_back(std::uint8_t(n >> 8));
        if (padding < 1)
            out.push_back(std::uint8_t(n));
    }
    return out;
}

}
