/*
 * Converts the interface-language setting between its enum, its text names and the language list
 * in the defaults, and applies it to the process. applyAppLanguage only stores a choice;
 * applyInterfaceLanguage reads it back through currentAppLanguage and sets the override.
 */
#include "KivoCore/Family/AppLanguage.h"

#include "Platform/Defaults.h"
#include "Platform/Localization.h"

#include <nlohmann/json.hpp>

namespace kivo {

std::string_view rawValue(AppLanguage language)
{
    switch (language) {
    case AppLanguage::system: return "system";
    case AppLanguage::english: return "english";
    case AppLanguage::vietnamese: return "vietnamese";
    }
    // Reached only by a value outside the enumerators, such as one made by a cast.
    return "system";
}

// Searches through rawValue, so the names live in one place. The match is exact: "English" gives
// no value.
std::optional<AppLanguage> appLanguageFromRawValue(std::string_view raw)
{
    for (AppLanguage language : { AppLanguage::system, AppLanguage::english, AppLanguage::vietnamese }) {
        if (rawValue(language) == raw)
            return language;
    }
    return std::nullopt;
}

void applyAppLanguage(AppLanguage language, Defaults& defaults)
{
    switch (language) {
    case AppLanguage::system: defaults.remove(appLanguagesKey); break;
    case AppLanguage::english: defaults.set(appLanguagesKey, nlohmann::json::array({ "en" })); break;
    case AppLanguage::vietnamese: defaults.set(appLanguagesKey, nlohmann::json::array({ "vi" })); break;
    }
}

// Compares whole arrays, so ["vi", "en"] counts as system although Vietnamese comes first.
AppLanguage currentAppLanguage(const Defaults& defaults)
{
    std::optional<nlohmann::json> list = defaults.arrayValue(appLanguagesKey);
    if (list && *list == nlohmann::json::array({ "vi" }))
        return AppLanguage::vietnamese;
    if (list && *list == nlohmann::json::array({ "en" }))
        return AppLanguage::english;
    return AppLanguage::system;
}

void applyInterfaceLanguage(const Defaults& defaults)
{
    switch (currentAppLanguage(defaults)) {
    case AppLanguage::system: setLanguageOverride(""); break;
    case AppLanguage::english: setLanguageOverride("en"); break;
    case AppLanguage::vietnamese: setLanguageOverride("vi"); break;
    }
}

}
