/*
 * Builds each kind of recipe error from its payload. A factory picks the case, formats the
 * localized message straight away, and passes the identifier, reason or number on to the private
 * constructor, so callers can test the case and payload without parsing text. Payload slots that a
 * case does not use keep the constructor's empty or zero defaults.
 */
#include "KivoCore/Recipes/RecipeError.h"

#include "KivoCore/KivoCoreStrings.h"

namespace kivo {

RecipeError RecipeError::unknownOperation(const std::string& id)
{
    return { Case::unknownOperation, coreLocalizedFormat("Operation unavailable: %@.", { id }), id };
}

RecipeError RecipeError::unavailableCodec(const std::string& id)
{
    return { Case::unavailableCodec, coreLocalizedFormat("Saved options unavailable for %@.", { id }), id };
}

RecipeError RecipeError::unsupportedOptionsVersion(const std::string& operationID, std::int64_t version)
{
    return { Case::unsupportedOptionsVersion,
        coreLocalizedFormat("Options version %@ is unavailable for %@.", { std::to_string(version), operationID }), operationID, {}, version };
}

RecipeError RecipeError::invalidOptions(const std::string& operationID, const std::string& reason)
{
    // The reason is stored apart from the identifier, so text() gives the operation's identifier
    // and the reason shows up only in the message and in comparisons.
    return { Case::invalidOptions, coreLocalizedFormat("Invalid options for %@: %@", { operationID, reason }), operationID, reason };
}

RecipeError RecipeError::unsupportedSchema(std::int64_t version)
{
    return { Case::unsupportedSchema, coreLocalizedFormat("Workflow version %@ is unavailable.", { std::to_string(version) }), {}, {}, version };
}

RecipeError RecipeError::invalidStepCount(std::int64_t count)
{
    // The message names only the allowed range; the offending count is kept in number().
    return { Case::invalidStepCount, coreLocalized("A workflow must contain one to eight steps."), {}, {}, count };
}

RecipeError RecipeError::incompatibleStep(int index, const std::string& operationID)
{
    // The index is zero-based in the payload but shown from one: index 0 reads "Step 1" while
    // number() returns 0.
    return { Case::incompatibleStep,
        coreLocalizedFormat("Step %@ (%@) does not support the selection.", { std::to_string(index + 1), operationID }), operationID, {}, index };
}

RecipeError RecipeError::ineligibleChainStep(const std::string& id)
{
    return { Case::ineligibleChainStep, coreLocalizedFormat("%@ cannot be used in an image chain.", { id }), id };
}

RecipeError RecipeError::unknownOutputType(const std::string& id)
{
    return { Case::unknownOutputType, coreLocalizedFormat("The output type for %@ is unavailable.", { id }), id };
}

RecipeError RecipeError::unsupportedStoreVersion(std::int64_t version)
{
    return { Case::unsupportedStoreVersion,
        coreLocalizedFormat("Settings version %@ must be edited with a newer Kivo.", { std::to_string(version) }), {}, {}, version };
}

RecipeError RecipeError::emptySelection()
{
    return { Case::emptySelection, coreLocalized("Select files to act.") };
}

RecipeError RecipeError::invalidPresetName()
{
    return { Case::invalidPresetName, coreLocalized("Use a preset name of 1\u20134" "0 characters.") };
}

RecipeError RecipeError::unreadableStore()
{
    return { Case::unreadableStore, coreLocalized("Saved settings could not be read; the original data has been preserved.") };
}

}
