#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kivo {

// Standard base64 (RFC 4648 alphabet, with padding), as stored formats carry bytes.
std::string base64Encode(const std::vector<std::uint8_t>& bytes);
// nullopt for text that is not base64 (wrong characters, length or padding).
std::optional<std::vector<std::uint8_t>> base64Decode(std::string_view text);

}
