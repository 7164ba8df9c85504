/*
 * Parses the option bytes of a recipe step and turns parser and decoder exceptions into the
 * readable reason that a RecipeError carries.
 */
#include "KivoCore/Recipes/ConfigurableOperation.h"

#include "KivoCore/KivoCoreStrings.h"
#include "Platform/BoundedJson.h"

namespace kivo {

std::string RecipeOptionsCoding::decodingFailure(const std::exception& error)
{
    // A member the options need is not there.
    if (dynamic_cast<const nlohmann::json::out_of_range*>(&error))
        return coreLocalized("The data couldn’t be read because it is missing.");
    // Syntax errors and values of the wrong type both end here, since only out_of_range is told
    // apart above.
    return coreLocalized("The data couldn’t be read because it isn’t in the correct format.");
}

nlohmann::json RecipeOptionsCoding::parse(const std::vector<std::uint8_t>& optionsData, const std::string& operationID)
{
    try {
        return parseBoundedJson(std::string_view(reinterpret_cast<const char*>(optionsData.data()), optionsData.size()));
    } catch (const std::exception& error) {
        throw RecipeError::invalidOptions(operationID, decodingFailure(error));
    }
}

}
