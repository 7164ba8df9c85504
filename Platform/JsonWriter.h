#pragma once

#include <nlohmann/json_fwd.hpp>

#include <string>

namespace kivo {

// Writes JSON text with the exact bytes a stored format asks for. Keys are always
// sorted by their UTF-8 bytes (nlohmann::json keeps objects sorted). Doubles are
// written in their shortest form that reads back to the same value ("0.1",
// "28.0", "1e+100"); NaN and infinities, which JSON cannot hold, as null.
// Strings: non-ASCII text as UTF-8 as it is; \" \\ \n \t \r \b \f by name, other
// control characters as \u00XX; bytes that are not valid UTF-8 become U+FFFD.
// Binary values are written as base64 strings.
struct JsonWriteOptions {
    // Compact by default: no whitespace at all. Pretty: a newline and two spaces
    // per level before every member and element, ": " after keys, "," at line
    // ends, no newline at the end; empty containers stay "{}" and "[]" (the
    // layout of nlohmann's dump(2)).
    bool pretty = false;
    bool escapeSlashes = false; // "/" as "\/", as some peers write it
    bool wholeDoublesAsIntegers = false; // 28.0 as "28" (whole values up to 2^53)
};

std::string writeJson(const nlohmann::json& value, const JsonWriteOptions& options = {});

}
