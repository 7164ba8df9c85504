#pragma once

namespace kivo {

// A rectangle within a picture, normalised to it: 0 to 1 on both axes, origin
// at the lower left, y growing upwards (the way recognizers report what they
// found, whatever the picture's own row order).
struct NormalizedBox {
    double minX = 0;
    double minY = 0;
    double maxX = 0;
    double maxY = 0;

    double midY() const { return (minY + maxY) / 2; }
    double height() const { return maxY - minY; }

    // From a rectangle in pixels of a picture whose rows grow downwards.
    static NormalizedBox fromPixels(double left, double top, double right, double bottom, double width, double height)
    {
        return { left / width, 1.0 - bottom / height, right / width, 1.0 - top / height };
    }
};

}
