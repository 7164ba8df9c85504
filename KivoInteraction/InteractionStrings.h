#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kivo {

// The operation interface's own string tables (":/strings/KivoInteraction/<language>.json",
// compiled into the module), looked up by English text in the current language.
// Safe from any thread: the tables are registered once, on first use.
std::string interactionLocalized(std::string_view englishKey);
// A key with "%@" (text) and "%lld" (integer) placeholders: the translated
// pattern with the values put in, in order of insertion.
std::string interactionLocalizedFormat(std::string_view patternKey, const std::vector<std::string>& values);
// The same for a text that holds a count: the table's plural form for `count`.
std::string interactionCountedFormat(std::string_view patternKey, std::int64_t count, const std::vector<std::string>& values);

}
