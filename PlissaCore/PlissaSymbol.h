#pragma once

#include <string>
#include <utility>

namespace kivo {

enum class PlissaIcon : unsigned char;

// Anything shown as a named symbol. Both icon catalogues (the kit's
// PlissaIcon and the Kivo layer's KivoIcon) convert to it, so panes, menu
// items and permission items can store either.
struct PlissaSymbol {
    std::string symbolName;

    PlissaSymbol() = default;
    explicit PlissaSymbol(std::string name) : symbolName(std::move(name)) { }
    PlissaSymbol(PlissaIcon icon); // NOLINT: an icon is a symbol

    friend bool operator==(const PlissaSymbol&, const PlissaSymbol&) = default;
};

}
