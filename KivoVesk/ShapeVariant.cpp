/*
 * Turns shape variants into their names and back; parsing compares against rawValue, so both
 * directions share one spelling and unknown text gives nothing.
 */
#include "KivoVesk/ShapeVariant.h"

namespace kivo {

std::string_view rawValue(ShapeVariant variant)
{
    switch (variant) {
    case ShapeVariant::rect: return "rect";
    case ShapeVariant::filledRect: return "filledRect";
    case ShapeVariant::ellipse: return "ellipse";
    }
    return "rect";
}

std::optional<ShapeVariant> shapeVariantFromRawValue(std::string_view raw)
{
    for (ShapeVariant variant : allShapeVariants) {
        if (rawValue(variant) == raw)
            return variant;
    }
    return std::nullopt;
}

}
