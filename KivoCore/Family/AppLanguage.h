#pragma once

#include <optional>
#include <string_view>

namespace kivo {

class Defaults;

// The family's interface-language setting: a language list under
// "AppleLanguages" in an app's defaults, read when the app starts.
enum class AppLanguage { system, english, vietnamese };

std::string_view rawValue(AppLanguage language);
std::optional<AppLanguage> appLanguageFromRawValue(std::string_view raw);

// system removes the key; english writes ["en"], vietnamese ["vi"].
void applyAppLanguage(AppLanguage language, Defaults& defaults);
// Exactly ["en"] or ["vi"]; anything else (none, more entries, not strings) is system.
AppLanguage currentAppLanguage(const Defaults& defaults);

inline constexpr const char* appLanguagesKey = "AppleLanguages";

}
