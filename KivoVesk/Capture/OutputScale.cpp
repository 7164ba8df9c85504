#include "KivoVesk/Capture/OutputScale.h"

#include <cmath>

namespace kivo {

double outputScale(double qtRatio, QSize logicalSize, QSize pixels)
{
    if (logicalSize.isEmpty() || pixels.isEmpty())
        return qtRatio;
    const double scale = double(pixels.width()) / logicalSize.width();
    // The desktop rounds the logical size to whole points: the other axis
    // may miss by under a point's pixels.
    if (std::abs(logicalSize.height() * scale - pixels.height()) > scale)
        return qtRatio;
    return scale;
}

}
