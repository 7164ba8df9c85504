/*
 * Fills the "%@" placeholders of a looked-up text pattern with the given values, left to right.
 */
#include "KivoEngines/ImageEngineText.h"

#include "KivoEngines/EngineStrings.h"

namespace kivo {

std::string engineTextWithValues(std::string_view patternKey, std::initializer_list<std::string> values)
{
    const std::string pattern = engineString(patternKey);
    std::string text;
    auto value = values.begin();
    std::size_t start = 0;
    for (std::size_t at = pattern.find("%@"); at != std::string::npos; at = pattern.find("%@", start)) {
        text += pattern.substr(start, at - start);
        // Placeholders beyond the last value vanish: "%@ of %@" with the one value "3" gives "3 of
        // ".
        if (value != values.end())
            text += *value++;
        start = at + 2;
    }
    return text + pattern.substr(start);
}

}
