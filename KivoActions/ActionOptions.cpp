/*
 * Turns a file action's options into the JSON bytes of a recipe step and reads them back. On the
 * way in, readActionOptionsObject checks the version, the syntax and the outermost kind; the
 * reader then hands out members one at a time, each through at(). The reader keeps only a
 * reference, so the parsed object must outlive it.
 */
#include "KivoActions/ActionOptions.h"

#include "Platform/BoundedJson.h"
#include "Platform/JsonWriter.h"

namespace kivo {

std::vector<std::uint8_t> encodeActionOptions(const nlohmann::json& members)
{
    std::string text = writeJson(members, { .escapeSlashes = true, .wholeDoublesAsIntegers = true });
    return { text.begin(), text.end() };
}

const nlohmann::json& ActionOptionsReader::at(const char* key) const
{
    auto found = m_object.find(key);
    // A member saved as null counts as missing, so the typed readers never see a null.
    if (found == m_object.end() || found->is_null())
        throw ActionOptionsMemberError(std::string("No value associated with key \"") + key + "\".");
    return *found;
}

bool ActionOptionsReader::boolean(const char* key) const
{
    const nlohmann::json& value = at(key);
    if (!value.is_boolean())
        throw ActionOptionsMemberError(std::string("Expected a Boolean value for key \"") + key + "\".");
    return value.get<bool>();
}

std::int64_t ActionOptionsReader::integer(const char* key) const
{
    std::optional<std::int64_t> value = exactInt64(at(key));
    if (!value)
        throw ActionOptionsMemberError(std::string("Expected an integer for key \"") + key + "\".");
    return *value;
}

double ActionOptionsReader::number(const char* key) const
{
    const nlohmann::json& value = at(key);
    // Integers pass too, because encodeActionOptions writes whole doubles without a fraction: 2.0
    // is saved as 2 and comes back from here as 2.0.
    if (!value.is_number())
        throw ActionOptionsMemberError(std::string("Expected a number for key \"") + key + "\".");
    return value.get<double>();
}

std::string ActionOptionsReader::text(const char* key) const
{
    const nlohmann::json& value = at(key);
    if (!value.is_string())
        throw ActionOptionsMemberError(std::string("Expected a text for key \"") + key + "\".");
    return value.get<std::string>();
}

nlohmann::json readActionOptionsObject(const std::vector<std::uint8_t>& data, std::int64_t version, const std::string& operationID)
{
    if (version != actionOptionsVersion)
        throw RecipeError::unsupportedOptionsVersion(operationID, version);
    std::string_view text(reinterpret_cast<const char*>(data.data()), data.size());
    nlohmann::json object;
    try {
        // Only the JSON library's exceptions become invalidOptions; anything else thrown passes
        // through unchanged.
        object = parseBoundedJson(text);
    } catch (const nlohmann::json::exception&) {
        throw RecipeError::invalidOptions(operationID, "The data couldn't be read because it isn't in the correct format.");
    }
    // Valid JSON such as [1] or 5 gets past the parser and is refused here, since the reader looks
    // members up by key.
    if (!object.is_object())
        throw RecipeError::invalidOptions(operationID, "Expected to decode an object but found another kind of value.");
    return object;
}

}
