#pragma once

#include <filesystem>
#include <string_view>

namespace kivo {

// Writes encoded image bytes to `target` through a staging file beside it, so
// a failure leaves any old file whole and no partial file behind. A new file
// gets mode 0644; a replaced file keeps its mode. Throws filesystem_error.
void writeImageFileAtomically(const std::filesystem::path& target, std::string_view bytes);

}
