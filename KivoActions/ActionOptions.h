#pragma once

#include "KivoCore/Recipes/RecipeError.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace kivo {

// How the options of a file action are kept in a recipe step: one compact
// JSON object, keys in ascending byte order, every "/" written as "\/",
// whole numbers without a fraction; options version 1, kept beside the bytes.
inline constexpr std::int64_t actionOptionsVersion = 1;

std::vector<std::uint8_t> encodeActionOptions(const nlohmann::json& members);

// A member of a saved options object that is missing or of the wrong kind.
class ActionOptionsMemberError : public Error {
public:
    using Error::Error;
};

// Reading one object of saved options: each member must be present with a
// value of its kind (ActionOptionsMemberError names the key); members the
// record does not know are ignored.
class ActionOptionsReader {
public:
    explicit ActionOptionsReader(const nlohmann::json& object) : m_object(object) { }
    bool boolean(const char* key) const;
    std::int64_t integer(const char* key) const;
    double number(const char* key) const;
    std::string text(const char* key) const;

private:
    const nlohmann::json& at(const char* key) const;
    const nlohmann::json& m_object;
};

// The saved bytes as an object: a version other than 1 throws
// RecipeError::unsupportedOptionsVersion before the bytes are looked at; bytes
// that are not a JSON object throw RecipeError::invalidOptions.
nlohmann::json readActionOptionsObject(const std::vector<std::uint8_t>& data, std::int64_t version, const std::string& operationID);

// A record read from a step: Record::read(const ActionOptionsReader&); a
// missing or mistyped member throws RecipeError::invalidOptions with the reason.
template<class Record>
Record decodeActionOptions(const std::vector<std::uint8_t>& data, std::int64_t version, const std::string& operationID)
{
    nlohmann::json object = readActionOptionsObject(data, version, operationID);
    try {
        return Record::read(ActionOptionsReader(object));
    } catch (const ActionOptionsMemberError& error) {
        throw RecipeError::invalidOptions(operationID, error.message());
    }
}

// The options an action works with: those captured from a recipe step when
// it was made from one, else what the host's preferences say now (which may
// throw). The preferences are asked afresh each time.
template<class Options>
struct CapturedOptions {
    std::function<Options()> loadOptions;
    std::optional<Options> captured;

    Options effective() const { return captured ? *captured : loadOptions(); }
};

}
