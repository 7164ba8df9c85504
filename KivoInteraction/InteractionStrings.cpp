/*
 * Looks up this module's texts by their English key and fills their placeholders with values. The
 * lookups hand the resource initializer to the shared string tables as a template argument, and
 * both format functions pass the pattern they get to interactionFilledPattern.
 */
#include "KivoInteraction/InteractionStrings.h"

#include "KivoCore/ModuleStringTables.h"

#include <QtCore/QtGlobal>

#include <algorithm>

// Stays outside the namespace because Q_INIT_RESOURCE declares a function that must be found in
// the global one.
static void initKivoInteractionStringResources()
{
    Q_INIT_RESOURCE(KivoInteractionStrings);
}

namespace kivo {

std::string interactionLocalized(std::string_view englishKey)
{
    return moduleLocalized<initKivoInteractionStringResources>("KivoInteraction", englishKey);
}

namespace {

// The pattern with each "%@" and "%lld" replaced by the next value, in order.
std::string interactionFilledPattern(const std::string& pattern, const std::vector<std::string>& values)
{
    std::string text;
    auto value = values.begin();
    std::size_t start = 0;
    while (start < pattern.size()) {
        const std::size_t textAt = pattern.find("%@", start);
        const std::size_t numberAt = pattern.find("%lld", start);
        // npos is the largest size_t, so the minimum is the nearer placeholder, or npos when
        // neither is left.
        const std::size_t at = std::min(textAt, numberAt);
        if (at == std::string::npos)
            break;
        text += pattern.substr(start, at - start);
        // A placeholder without a value is dropped, and surplus values are ignored. Values are not
        // scanned again, so "%@" inside one stays as text.
        if (value != values.end())
            text += *value++;
        start = at + (at == textAt ? 2 : 4);
    }
    return start < pattern.size() ? text + pattern.substr(start) : text;
}

}

std::string interactionLocalizedFormat(std::string_view patternKey, const std::vector<std::string>& values)
{
    return interactionFilledPattern(interactionLocalized(patternKey), values);
}

std::string interactionCountedFormat(std::string_view patternKey, std::int64_t count, const std::vector<std::string>& values)
{
    return interactionFilledPattern(moduleLocalizedPlural<initKivoInteractionStringResources>("KivoInteraction", patternKey, count), values);
}

}
