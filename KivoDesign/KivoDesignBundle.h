#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kivo {

// The design layer's own texts ("Quality", the percent value, "On", "Off").
// The string tables are compiled into the library, so the bundle is always
// there; the lookup still stops the program if a build ever leaves them out,
// since that is a packaging fault rather than a run-time condition.
namespace KivoDesignBundle {

inline constexpr std::string_view name = "KivoDesign_KivoDesign";

// The text of a key in the current language; the key itself where the
// language has no entry.
std::string text(std::string_view key);

// "<n> percent" in the current language, from the "%lld percent" entry.
std::string percentText(std::int64_t n);

}

}
