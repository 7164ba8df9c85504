#include "Platform/BoundedJson.h"

#include <string>

namespace kivo {

std::optional<std::size_t> jsonNestingPassesAt(std::string_view text, std::size_t limit)
{
    std::size_t depth = 0;
    bool inString = false;
    bool escaped = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (inString) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
            continue;
        }
        if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (++depth > limit)
                return i;
        } else if ((c == ']' || c == '}') && depth > 0) {
            --depth;
        }
    }
    return std::nullopt;
}

nlohmann::json parseBoundedJson(std::string_view text)
{
    if (auto offset = jsonNestingPassesAt(text))
        throw nlohmann::json::parse_error::create(101, *offset + 1,
            "nested deeper than " + std::to_string(maximumJsonNesting) + " levels", nullptr);
    return nlohmann::json::parse(text);
}

nlohmann::json parseBoundedJsonOrDiscarded(std::string_view text)
{
    if (jsonNestingPassesAt(text))
        return nlohmann::json(nlohmann::json::value_t::discarded);
    return nlohmann::json::parse(text, nullptr, false);
}

}
