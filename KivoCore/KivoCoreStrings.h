#pragma once

#include <string>
#include <string_view>

namespace kivo {

// The module's own string tables (":/strings/KivoCore/<language>.json", compiled
// into the module), looked up by English text for the current language.
std::string coreLocalized(std::string_view englishKey);

}
