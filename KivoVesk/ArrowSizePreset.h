#pragma once

#include <array>

namespace kivo {

// The four stroke-width presets of the style bar. Never stored, so no raw value.
enum class ArrowSizePreset {
    s,
    m,
    l,
    xl,
};

inline constexpr std::array<ArrowSizePreset, 4> allArrowSizePresets {
    ArrowSizePreset::s, ArrowSizePreset::m, ArrowSizePreset::l, ArrowSizePreset::xl,
};

// Points: 3, 5, 8, 12.
constexpr double lineWidth(ArrowSizePreset preset)
{
    switch (preset) {
    case ArrowSizePreset::s: return 3;
    case ArrowSizePreset::m: return 5;
    case ArrowSizePreset::l: return 8;
    case ArrowSizePreset::xl: return 12;
    }
    return 3;
}

}
