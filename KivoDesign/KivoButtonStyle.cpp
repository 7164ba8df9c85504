/*
 * Fills in the complete look of the two compact button styles for a given pressed and enabled
 * state. The functions keep no state, and colours are passed on as pointers to tokens, so the
 * caller resolves them when it draws.
 */
#include "KivoDesign/KivoButtonStyle.h"

#include "PlissaCore/PlissaChrome.h"

namespace kivo {

namespace {

constexpr double disabledOpacity = 0.45;

}

KivoButtonAppearance KivoPrimaryButtonStyle::appearance(bool pressed, bool enabled)
{
    KivoButtonAppearance look;
    look.fontSize = 12;
    look.fontWeight = QFont::DemiBold;
    look.textColor = &PlissaChrome::paper();
    look.fillColor = &PlissaChrome::accent();
    // Pressing dims only the fill; the text keeps its full strength.
    look.fillOpacity = pressed ? 0.85 : 1;
    look.horizontalPadding = 12;
    look.height = 28;
    look.cornerRadius = 7;
    look.hasShadow = true;
    look.shadowOpacity = 0.08;
    look.shadowRadius = 2;
    look.shadowOffsetY = 1;
    look.overallOpacity = enabled ? 1 : disabledOpacity;
    return look;
}

KivoButtonAppearance KivoSecondaryButtonStyle::appearance(bool pressed, bool enabled)
{
    KivoButtonAppearance look;
    look.fontSize = 12;
    look.fontWeight = QFont::Medium;
    look.textColor = &PlissaChrome::ink();
    // Pressing swaps the fill token here, while the primary style keeps its token and lowers
    // fillOpacity to 0.85.
    look.fillColor = pressed ? &PlissaChrome::inkTertiary() : &PlissaChrome::hairline();
    look.fillOpacity = 1;
    look.horizontalPadding = 12;
    look.height = 26;
    look.cornerRadius = 7;
    // The shadow's opacity, radius and offset stay at their zero defaults, so drawing code must
    // test hasShadow first.
    look.hasShadow = false;
    look.overallOpacity = enabled ? 1 : disabledOpacity;
    return look;
}

}
