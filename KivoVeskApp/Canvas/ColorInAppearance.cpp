/*
 * Resolves a colour token through the token's own lookup for an appearance.
 */
#include "KivoVeskApp/Canvas/ColorInAppearance.h"

#include "PlissaCore/PlissaColor.h"

namespace kivo {

QColor cgColorInAppearance(const PlissaColor& color, AppearanceMatch appearance)
{
    return color.color(appearance);
}

}
