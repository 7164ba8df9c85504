#pragma once

#include <string>
#include <string_view>

namespace kivo {

// Localised text with the English text as its key. Tables are JSON objects
// compiled in as Qt resources at ":/strings/<table>/<language>.json"; a key
// missing from the table of the current language comes back unchanged.
std::string localized(std::string_view table, std::string_view englishKey);

// The language used for lookups: the override when set, else the first of
// LANGUAGE, LC_ALL, LC_MESSAGES, LANG (e.g. "vi" from "vi_VN.UTF-8"), else "en".
std::string currentLanguage();
void setLanguageOverride(std::string language); // empty clears it
}
