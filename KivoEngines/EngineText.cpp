/*
 * Fills a text's placeholders in order, copying everything else character by character;
 * engineText() adds the lookup by key.
 */
#include "KivoEngines/EngineText.h"

#include "KivoEngines/EngineStrings.h"

namespace kivo {

std::string formatEngineText(std::string_view pattern, std::initializer_list<std::string_view> values)
{
    static constexpr std::string_view placeholders[] = { "%@", "%lld", "%d" };
    std::string text;
    auto next = values.begin();
    std::size_t at = 0;
    while (at < pattern.size()) {
        bool filled = false;
        // Once the values run out, later placeholders are copied as they are.
        if (pattern[at] == '%' && next != values.end()) {
            for (std::string_view placeholder : placeholders) {
                // substr() is cut at the pattern's end, so a trailing "%l" matches no placeholder.
                if (pattern.substr(at, placeholder.size()) == placeholder) {
                    text += *next++;
                    at += placeholder.size();
                    filled = true;
                    break;
                }
            }
        }
        if (!filled)
            text += pattern[at++];
    }
    return text;
}

std::string engineText(std::string_view englishKey, std::initializer_list<std::string_view> values)
{
    return formatEngineText(engineString(englishKey), values);
}

}
