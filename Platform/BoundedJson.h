#pragma once

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace kivo {

// JSON that comes from outside the process (files, preferences, other apps,
// servers) is parsed with its nesting bounded: arrays and objects may sit at
// most this deep inside each other, far more than any file of ours needs. A
// linear scan before parsing finds the first bracket past the bound, so a file
// of millions of nested brackets is refused after reading a few of them.
inline constexpr std::size_t maximumJsonNesting = 64;

// The byte offset of the first bracket that opens a level past `limit`;
// absent when the text stays within it. Brackets inside strings do not count.
std::optional<std::size_t> jsonNestingPassesAt(std::string_view text, std::size_t limit = maximumJsonNesting);

// nlohmann::json::parse, refusing text nested past the bound with a
// nlohmann::json::parse_error like any other malformed text.
nlohmann::json parseBoundedJson(std::string_view text);
// The same, giving a discarded value on any failure instead of throwing.
nlohmann::json parseBoundedJsonOrDiscarded(std::string_view text);

// A number from outside as a signed 64-bit integer when it is exactly one: an
// integer in range, or a whole double within -2^63 to 2^63 (2^63 itself is
// out). Absent for anything else (1e300, 2.5, text), so that no caller ever
// casts a double that does not fit.
std::optional<std::int64_t> exactInt64(const nlohmann::json& value);

}
