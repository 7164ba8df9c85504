/*
 * Turns sRGB colours into luminance and contrast: components are made linear, weighted and summed,
 * and two such sums are divided.
 */
#include "PlissaCore/Contrast.h"

#include <algorithm>
#include <cmath>

namespace kivo::Contrast {

namespace {
double linearize(double c)
{
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}
}

double luminance(const RGB& color)
{
    return 0.2126 * linearize(color.red) + 0.7152 * linearize(color.green) + 0.0722 * linearize(color.blue);
}

double ratio(const RGB& a, const RGB& b)
{
    const double la = luminance(a);
    const double lb = luminance(b);
    // The lighter colour goes on top, so the order of arguments doesn't matter; white and black
    // give 1.05 / 0.05 = 21.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

}
