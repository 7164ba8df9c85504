/*
 * Writes numbers and lists of ready-made strings as metadata text.
 */
#include "KivoEngines/Metadata/MetadataValueText.h"

#include <charconv>
#include <cmath>

namespace kivo {

std::string metadataNumberText(double value)
{
    // Below the bound, whole doubles are exact and the cast fits: 3.0 becomes "3", while 0.004
    // goes on to to_chars.
    if (std::isfinite(value) && value == std::floor(value) && std::fabs(value) < 1e15)
        return std::to_string(static_cast<long long>(value));
    char buffer[64];
    auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
    return std::string(buffer, end);
}

std::string metadataListText(const std::vector<std::string>& values)
{
    std::string text = "(";
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (i)
            text += ", ";
        text += values[i];
    }
    return text + ")";
}

}
