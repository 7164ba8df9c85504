/*
 * Holds four light and dark colour pairs, each behind a function that returns the same object on
 * every call, so callers may compare or keep its address.
 */
#include "KivoDesign/KivoVeskCanvasColors.h"

namespace kivo::KivoVeskCanvasColors {

// Function-local statics: built once, thread-safely, on first access.
const PlissaColor& background()
{
    // The light value comes first, the dark one second.
    static const PlissaColor color(RGB::from255(236, 238, 241), RGB::from255(23, 25, 30));
    return color;
}

const PlissaColor& checkerLight()
{
    static const PlissaColor color(RGB::from255(255, 255, 255), RGB::from255(49, 51, 56));
    return color;
}

const PlissaColor& checkerShade()
{
    static const PlissaColor color(RGB::from255(222, 224, 228), RGB::from255(37, 39, 44));
    return color;
}

const PlissaColor& outline()
{
    static const PlissaColor color(RGB::from255(110, 113, 120), RGB::from255(144, 148, 156));
    return color;
}

}
