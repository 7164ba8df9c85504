#pragma once

#include <cstdint>
#include <vector>

namespace kivo {

// Whether a ZIP package (DOCX, ODT) may be handed to a converter: its central
// directory must be readable and its members must declare at most
// `expandedLimit` bytes in all, none of them expanding more than
// `ratioLimit` times beyond the first megabyte. A "ZIP bomb" declares its
// true sizes or lies about them; what lies is still bounded by the
// converter's memory limit.
bool documentZipWithinBudget(const std::vector<std::uint8_t>& package, std::uint64_t expandedLimit, std::uint64_t ratioLimit);

}
