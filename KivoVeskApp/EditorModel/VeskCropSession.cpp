/*
 * Gives the crop aspects their ratios and labels, and fits a proposed crop rectangle into the
 * canvas bounds.
 */
#include "KivoVeskApp/EditorModel/VeskCropSession.h"

#include "Platform/Localization.h"

#include <algorithm>

namespace kivo {

std::optional<double> ratio(CropAspect aspect)
{
    switch (aspect) {
    case CropAspect::free:
        return std::nullopt;
    case CropAspect::square:
        return 1.0;
    case CropAspect::fourThree:
        return 4.0 / 3.0;
    case CropAspect::sixteenNine:
        return 16.0 / 9.0;
    }
    return std::nullopt;
}

std::string label(CropAspect aspect)
{
    switch (aspect) {
    case CropAspect::free:
        return localized("KivoVeskApp", "Free");
    case CropAspect::square:
        return "1:1";
    case CropAspect::fourThree:
        return "4:3";
    case CropAspect::sixteenNine:
        return "16:9";
    }
    return {};
}

}

namespace kivo {

VeskRect fittedCropRect(const VeskRect& rect, const VeskRect& bounds)
{
    VeskRect r = rect.standardized();
    // The smaller factor applies to both sides, which keeps the ratio: 200 x 50 in bounds of 100 x
    // 50 gives 0.5, so 100 x 25. Dividing by at least 1 keeps an empty rectangle from dividing by
    // zero.
    const double scale = std::min({ 1.0, bounds.width() / std::max(r.width(), 1.0), bounds.height() / std::max(r.height(), 1.0) });
    const double w = std::min(std::max(r.width() * scale, 1.0), bounds.width());
    const double h = std::min(std::max(r.height() * scale, 1.0), bounds.height());
    // Needs the final width: in bounds from 0 to 100, a width of 50 at x 80 slides back to 50.
    const double x = std::min(std::max(r.minX(), bounds.minX()), bounds.maxX() - w);
    const double y = std::min(std::max(r.minY(), bounds.minY()), bounds.maxY() - h);
    return VeskRect(x, y, w, h);
}

}
