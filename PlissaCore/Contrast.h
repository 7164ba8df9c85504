#pragma once

#include "PlissaCore/RGB.h"

namespace kivo::Contrast {

// Relative luminance, 0 ... 1, of sRGB components.
double luminance(const RGB& color);
// Contrast ratio of two colours, 1 ... 21, symmetric.
double ratio(const RGB& a, const RGB& b);

}
