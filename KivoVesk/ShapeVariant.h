#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace kivo {

// The three shape annotations. The raw value is also the stored JSON form.
enum class ShapeVariant {
    rect,       // "rect": outline
    filledRect, // "filledRect"
    ellipse,    // "ellipse": in the rectangle
};

inline constexpr std::array<ShapeVariant, 3> allShapeVariants {
    ShapeVariant::rect, ShapeVariant::filledRect, ShapeVariant::ellipse,
};

std::string_view rawValue(ShapeVariant variant);
// Nothing for any text that is not one of the three raw values (case-sensitive).
std::optional<ShapeVariant> shapeVariantFromRawValue(std::string_view raw);

}
