#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

namespace kivo {

// The module's own string tables (":/strings/KivoCore/<language>.json", compiled
// into the module), looked up by English text for the current language.
std::string coreLocalized(std::string_view englishKey);
// A key with "%@" placeholders: the translated pattern with the values put in, in order.
std::string coreLocalizedFormat(std::string_view patternKey, std::initializer_list<std::string> values);

}
