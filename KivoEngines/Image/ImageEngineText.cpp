/*
 * Translates the pattern before filling it, so the lookup key stays the same whatever the values
 * are.
 */
#include "KivoEngines/Image/ImageEngineText.h"

#include "KivoEngines/EngineStrings.h"
#include "Platform/Localization.h"

namespace kivo {

std::string engineTextWithValues(std::string_view patternKey, std::initializer_list<std::string> values)
{
    return fillingPlaceholders(engineString(patternKey), values);
}

}
