#pragma once

#include "KivoVesk/VeskGeometryTypes.h"

#include <array>
#include <optional>
#include <string>

namespace kivo {

// The ratio a crop keeps while it is resized.
enum class CropAspect { free, square, fourThree, sixteenNine };

inline constexpr std::array<CropAspect, 4> allCropAspects {
    CropAspect::free, CropAspect::square, CropAspect::fourThree, CropAspect::sixteenNine,
};

// Width over height; none for free.
std::optional<double> ratio(CropAspect aspect);
// The crop bar's label: "Free" (localized), "1:1", "4:3", "16:9".
std::string label(CropAspect aspect);

// The crop being edited. Nothing reaches the document until it is applied.
struct VeskCropSession {
    VeskRect rect;   // document coordinates
    CropAspect aspect = CropAspect::free;
    VeskRect bounds; // the canvas bounds when the session began

    bool operator==(const VeskCropSession&) const = default;
};

}

namespace kivo {

// The rectangle standardized and fitted into the bounds: scaled down evenly
// when larger, at least 1 x 1, then slid inside.
VeskRect fittedCropRect(const VeskRect& rect, const VeskRect& bounds);

}
