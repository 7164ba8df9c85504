#pragma once

#include "PlissaCore/RGB.h"

#include <array>

namespace kivo {

// The seven tile colours. Each has a base, a darker fold shade, a lighter
// fold highlight derived in CIELAB, and a glyph colour. They do not follow
// the appearance.
enum class TileTint : unsigned char { cobalt, sky, coral, kivo, green, navy, graphite };

namespace TileTints {
inline constexpr std::array<TileTint, 7> allCases { TileTint::cobalt, TileTint::sky, TileTint::coral,
    TileTint::kivo, TileTint::green, TileTint::navy, TileTint::graphite };
RGB baseRGB(TileTint tint);
RGB foldRGB(TileTint tint);      // the fold shade
RGB highlightRGB(TileTint tint); // the fold light
RGB glyphRGB(TileTint tint);
}

}
