#pragma once

#include <string>
#include <string_view>

namespace kivo {

// The capture module's string table, where every message is keyed by its English text.
inline constexpr std::string_view veskStringTable = "KivoKit_KivoVesk";

// The text for the current language; the English key itself without a translation.
// Registers the module's compiled-in tables on first use.
std::string veskString(std::string_view englishKey);

}
