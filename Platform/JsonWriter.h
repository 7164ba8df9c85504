#pragma once

#include <nlohmann/json_fwd.hpp>

#include <string>

namespace kivo {

// Writes JSON text with the exact bytes a stored format asks for. Keys are always
// sorted (nlohmann::json keeps objects sorted). Doubles are written in their
// shortest form that reads back to the same value.
struct JsonWriteOptions {
    bool pretty = false;              // two-space indent, " : " never, ": " after keys
    bool escapeSlashes = false;       // "/" as "\/", as some peers write it
    bool wholeDoublesAsIntegers = false; // 28.0 as "28"
};

std::string writeJson(const nlohmann::json& value, const JsonWriteOptions& options = {});

}
