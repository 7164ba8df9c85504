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

// Makes the language list of `defaults` the interface language of this
// process: "en" or "vi" override the environment's language; no override
// (system) leaves the environment's (LANGUAGE, LC_ALL, LC_MESSAGES, LANG). The
// app calls it once at start, before any text is looked up, as a language
// chosen in the settings applies from the next start.
void applyInterfaceLanguage(const Defaults& defaults);

inline constexpr const char* appLanguagesKey = "AppleLanguages";

}
