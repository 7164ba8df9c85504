#pragma once

#include <QFont>

namespace kivo {

class PlissaColor;

// Everything a compact button looks like for one pressed and enabled state.
// Colours are tokens, resolved for the appearance in force when drawn.
struct KivoButtonAppearance {
    double fontSize = 12;
    QFont::Weight fontWeight = QFont::Normal;
    const PlissaColor* textColor = nullptr;
    const PlissaColor* fillColor = nullptr;
    double fillOpacity = 1;
    double horizontalPadding = 12;
    double height = 28;
    double cornerRadius = 7;
    bool hasShadow = false;
    double shadowOpacity = 0;  // black
    double shadowRadius = 0;
    double shadowOffsetY = 0;
    double overallOpacity = 1; // applied to fill, text and shadow together
};

// The dress of the one action a page or panel leads to: accent fill,
// paper-coloured semibold text, a faint shadow.
struct KivoPrimaryButtonStyle {
    static KivoButtonAppearance appearance(bool pressed, bool enabled);
};

// The dress of the actions beside it: hairline fill, ink-coloured medium
// text, two points lower and without a shadow.
struct KivoSecondaryButtonStyle {
    static KivoButtonAppearance appearance(bool pressed, bool enabled);
};

}
