#pragma once

#include <optional>
#include <string>

namespace kivo {

// A PDF date ("D:20240131104500+01'00'", every part after the year optional)
// as "2024-01-31 09:45:00 +0000" in UTC; none when the text is not one.
std::optional<std::string> pdfInfoDateText(const std::string& pdfDate);

}
