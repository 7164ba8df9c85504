#pragma once

#include "KivoVesk/VeskColor.h"
#include "KivoVesk/VeskGeometryTypes.h"

namespace kivo {

// The outline and drop shadow that keep text readable on any background, derived
// from a text style; never stored.
struct VeskTextEffects {
    VeskColor outlineColor;
    double outlineWidth = 0; // points; 0 means no outline
    VeskColor shadowColor;
    double blurRadius = 0;   // points
    VeskSize offset;         // points; height is downward on the canvas

    bool operator==(const VeskTextEffects&) const = default;

    // White outline on dark colours (relative luminance below 0.6), black on light
    // ones, both with the text's alpha; shadow straight down. Sizes below 1 (and
    // NaN) count as 1.
    static VeskTextEffects forText(double fontSize, const VeskColor& color, bool textOutline);

    // Whole points the effects reach beyond the text box on any side.
    double margin() const;

    // The box moved (and narrowed where needed, never made shorter) to lie inside
    // the bounds less the margin. Empty bounds return the box unchanged.
    VeskRect fittedTextRect(const VeskRect& textBox, const VeskRect& bounds) const;
};

}
