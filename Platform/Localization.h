#pragma once

#include <cstdint>
#include <initializer_list>
#include <map>
#include <string>
#include <string_view>

namespace kivo {

// Localised text with the English text as its key. Tables are JSON objects
// compiled in as Qt resources at ":/strings/<table>/<language>.json"; a key
// missing from the table of the current language comes back unchanged, and so
// does every key when the table, the language or the file is missing. Table and
// language names are plain names (letters, digits, '-', '_').
//
// Adding a module's tables: put MyModule/strings/<Table>/<language>.json beside
// a MyModule/MyModuleStrings.qrc that lists them under the prefix
// "/strings/<Table>" (see Platform/tests/PlatformTestStrings.qrc). The module's
// static library drops an unreferenced resource object at link time, so the
// module calls Q_INIT_RESOURCE(MyModuleStrings) once before its first lookup,
// from a function outside any namespace:
//     static void initMyModuleStrings() { Q_INIT_RESOURCE(MyModuleStrings); }
std::string localized(std::string_view table, std::string_view englishKey);
// A text that holds a count: a table entry may be an object of plural forms
// by CLDR category ({"one": "%lld file", "other": "%lld files"}), and the
// form the language's rule picks for `count` is given; an entry that is plain
// text serves every count. A key missing from the language's table takes the
// English table's forms, then the key itself.
std::string localizedPlural(std::string_view table, std::string_view englishKey, std::int64_t count);
// Every plain entry (English key, translation) of the current language's
// table, for a lookup that may not call back into localized() (a translator
// that Qt asks while this module reads a table).
std::map<std::string, std::string> localizedEntries(std::string_view table);
// The plural category of a whole count in a language: "one" or "other" (the
// languages shipped, and those like them, need no others).
std::string_view pluralCategory(std::string_view language, std::int64_t count);
// The pattern with each "%@" replaced by the next value, in order; a "%@"
// without a value left is dropped, values without a "%@" are not used.
std::string fillingPlaceholders(std::string_view pattern, std::initializer_list<std::string> values);

// The language used for lookups: the override when set, else the first of
// LANGUAGE, LC_ALL, LC_MESSAGES, LANG (e.g. "vi" from "vi_VN.UTF-8"), else "en".
std::string currentLanguage();
void setLanguageOverride(std::string language); // empty clears it
std::string languageOverrideValue();             // empty when none is set
}
