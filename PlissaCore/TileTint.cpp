/*
 * Derives a fold shade and a highlight from each tint's base colour once, at first use, and serves
 * them from one shared table. The accessors index that table by the enum's value.
 */
#include "PlissaCore/TileTint.h"

namespace kivo::TileTints {

namespace {

struct PaletteEntry {
    RGB base;
    RGB fold;
    RGB highlight;
};

// The fold light: these three numbers carry the cobalt base exactly onto the
// dark accent colour; every other tint gets the same lift, fade and turn.
constexpr double highlightLightness = 30.830530262846104;
constexpr double highlightChroma = 0.39494871573652307;
constexpr double highlightHue = -0.38230155616164874;

const std::array<PaletteEntry, 7>& palette()
{
    static const std::array<PaletteEntry, 7> table = [] {
        // The order must match TileTint, because entry() uses the enum's value as index: navy is 5
        // and finds (11, 20, 51).
        const RGB bases[7] = {
            RGB::from255(43, 75, 255),
            RGB::from255(61, 125, 242),
            RGB::from255(242, 85, 74),
            RGB::from255(255, 201, 60),
            RGB::from255(30, 154, 98),
            RGB::from255(11, 20, 51),
            RGB::from255(124, 130, 150),
        };
        std::array<PaletteEntry, 7> made {};
        for (std::size_t i = 0; i < 7; ++i) {
            // The fold is 12 L* darker, with chroma and hue kept.
            made[i] = { bases[i], bases[i].adjusted(-12, 1, 0),
                bases[i].adjusted(highlightLightness, highlightChroma, highlightHue) };
        }
        return made;
    }();
    return table;
}

const PaletteEntry& entry(TileTint tint)
{
    return palette()[static_cast<std::size_t>(tint)];
}

}

RGB baseRGB(TileTint tint)
{
    return entry(tint).base;
}

RGB foldRGB(TileTint tint)
{
    return entry(tint).fold;
}

RGB highlightRGB(TileTint tint)
{
    return entry(tint).highlight;
}

RGB glyphRGB(TileTint tint)
{
    // White has little contrast on the light yellow (255, 201, 60), so that tint takes navy.
    return tint == TileTint::kivo ? baseRGB(TileTint::navy) : RGB::white;
}

}
