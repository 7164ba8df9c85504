#include "KivoVesk/VeskTextEffects.h"

#include <algorithm>
#include <cmath>

namespace kivo {

namespace {

double linearised(double component)
{
    return component <= 0.04045 ? component / 12.92 : std::pow((component + 0.055) / 1.055, 2.4);
}

// WCAG relative luminance; alpha plays no part.
double relativeLuminance(const VeskColor& color)
{
    return 0.2126 * linearised(color.red) + 0.7152 * linearised(color.green) + 0.0722 * linearised(color.blue);
}

}

VeskTextEffects VeskTextEffects::forText(double fontSize, const VeskColor& color, bool textOutline)
{
    const double size = fontSize > 1 ? fontSize : 1; // NaN fails the test and counts as 1
    const double luminance = relativeLuminance(color);
    const bool darkText = !(luminance >= 0.6); // NaN luminance takes the white outline

    VeskTextEffects effects;
    effects.outlineColor = darkText ? VeskColor { 1, 1, 1, color.alpha } : VeskColor { 0, 0, 0, color.alpha };
    effects.outlineWidth = textOutline ? 0.12 * size : 0;
    effects.shadowColor = VeskColor { 0, 0, 0, 0.45 * color.alpha };
    effects.blurRadius = size / 12;
    effects.offset = VeskSize { 0, size / 24 };
    return effects;
}

double VeskTextEffects::margin() const
{
    return std::ceil(std::max(std::fabs(offset.width), std::fabs(offset.height)) + (outlineWidth + 3 * blurRadius));
}

VeskRect VeskTextEffects::fittedTextRect(const VeskRect& textBox, const VeskRect& bounds) const
{
    // Widths and heights of a rectangle are those of its standardized form, so
    // only a zero (or null) bounds rectangle is empty here.
    if (bounds.isNull() || !(bounds.width() > 0) || !(bounds.height() > 0))
        return textBox;

    // Never inset the whole bounds away: at least one point stays in the narrower direction.
    const double inset = std::min(margin(), std::max((std::min(bounds.width(), bounds.height()) - 1) / 2, 0.0));
    const VeskRect area = bounds.insetBy(inset, inset);

    const double width = std::min(area.width(), std::max(textBox.width(), 1.0));
    const double height = std::max(textBox.height(), 1.0);

    double y;
    if (area.height() < height)
        y = area.minY();
    else
        y = std::min(std::max(textBox.minY(), area.minY()), area.maxY() - height);
    const double x = std::min(std::max(textBox.minX(), area.minX()), area.maxX() - width);
    return VeskRect(x, y, width, height);
}

}
