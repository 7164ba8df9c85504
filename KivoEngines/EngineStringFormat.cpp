/*
 * Looks up an engine text by its English key and fills the placeholders in one pass from left to
 * right.
 */
#include "KivoEngines/EngineStringFormat.h"

#include "KivoEngines/EngineStrings.h"
#include "Platform/Localization.h"

namespace kivo {

namespace {

std::string engineFilledPattern(const std::string& pattern, std::initializer_list<std::string> arguments)
{
    std::string text;
    text.reserve(pattern.size());
    auto argument = arguments.begin();
    for (std::size_t at = 0; at < pattern.size();) {
        std::size_t length = 0;
        // compare() stops at the end of the pattern, so a lone "%" there matches nothing and is
        // copied.
        if (pattern.compare(at, 2, "%@") == 0 || pattern.compare(at, 2, "%d") == 0)
            length = 2;
        else if (pattern.compare(at, 4, "%lld") == 0)
            length = 4;
        // With the arguments used up a placeholder stays as written: "%lld of %@" with only "3"
        // gives "3 of %@".
        if (length != 0 && argument != arguments.end()) {
            text += *argument++;
            at += length;
        } else {
            text += pattern[at++];
        }
    }
    return text;
}

}

std::string engineStringFormatted(std::string_view englishKey, std::initializer_list<std::string> arguments)
{
    return engineFilledPattern(engineString(englishKey), arguments);
}

std::string engineStringCounted(std::string_view englishKey, std::int64_t count)
{
    engineString({}); // registers the module's tables
    return engineFilledPattern(localizedPlural(engineStringTable, englishKey, count), { std::to_string(count) });
}

}
