/*
 * Shifts a colour in CIELAB, and converts or hashes its components. adjusted linearizes sRGB, goes
 * through XYZ to L*, a* and b*, applies the three changes there and runs the same steps backwards.
 * The helpers form inverse pairs, so adjusted(0, 1, 0) returns a colour within 0 ... 1 almost
 * unchanged.
 */
#include "PlissaCore/RGB.h"

#include <QColor>

#include <algorithm>
#include <cmath>
#include <functional>

namespace kivo {

namespace {

double linearize(double c)
{
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

double encode(double c)
{
    return c <= 0.0031308 ? c * 12.92 : 1.055 * std::pow(c, 1.0 / 2.4) - 0.055;
}

double labF(double t)
{
    // This is (6/29) cubed. Both branches give 6/29 there, so the curve has no jump and
    // labFInverse switches at the matching point.
    constexpr double epsilon = 216.0 / 24389.0;
    constexpr double kappa = 24389.0 / 27.0;
    return t > epsilon ? std::cbrt(t) : (t * kappa + 16.0) / 116.0;
}

double labFInverse(double u)
{
    constexpr double delta = 6.0 / 29.0;
    return u > delta ? u * u * u : (u - 16.0 / 116.0) * (3.0 * delta * delta);
}

std::size_t hashComponent(double value)
{
    // +0 and -0 compare equal, so they must hash alike.
    return std::hash<double> {}(value == 0 ? 0.0 : value);
}

}

RGB RGB::adjusted(double lightness, double chroma, double hue) const
{
    const double r = linearize(red);
    const double g = linearize(green);
    const double b = linearize(blue);

    // Dividing by the D65 white point makes white 1, 1, 1, hence L* 100 with a* and b* near 0.
    const double x = (0.4124564 * r + 0.3575761 * g + 0.1804375 * b) / 0.95047;
    const double y = 0.2126729 * r + 0.7151522 * g + 0.072175 * b;
    const double z = (0.0193339 * r + 0.119192 * g + 0.9503041 * b) / 1.08883;

    const double fx = labF(x);
    const double fy = labF(y);
    const double fz = labF(z);
    const double l = 116.0 * fy - 16.0;
    const double a = 500.0 * (fx - fy);
    const double bb = 200.0 * (fy - fz);

    const double newL = l + lightness;
    // L* is held within 0 ... 100: 90 + 30 becomes 100, so newFy is 1.
    const double newFy = newL < 0 ? 16.0 / 116.0 : (std::min(newL, 100.0) + 16.0) / 116.0;
    // A rotation in the a*, b* plane, scaled by chroma; a chroma of 0 gives grey whatever the hue.
    const double newA = chroma * (a * std::cos(hue) - bb * std::sin(hue));
    const double newB = chroma * (a * std::sin(hue) + bb * std::cos(hue));
    const double newFx = newFy + newA / 500.0;
    const double newFz = newFy - newB / 200.0;

    const double x2 = labFInverse(newFx) * 0.95047;
    const double y2 = labFInverse(newFy);
    const double z2 = labFInverse(newFz) * 1.08883;

    const double r2 = 3.2404542 * x2 - 1.5371385 * y2 - 0.4985314 * z2;
    const double g2 = -0.969266 * x2 + 1.8760108 * y2 + 0.041556 * z2;
    const double b2 = 0.0556434 * x2 - 0.2040259 * y2 + 1.0572252 * z2;

    // A shifted colour can fall outside sRGB, so the linear components are cut to range one by
    // one.
    auto finish = [](double c) { return encode(std::clamp(c, 0.0, 1.0)); };
    return RGB(finish(r2), finish(g2), finish(b2));
}

QColor RGB::color() const
{
    return QColor::fromRgbF(float(red), float(green), float(blue), 1.0f);
}

std::size_t RGBHash::operator()(const RGB& rgb) const
{
    std::size_t seed = 0;
    for (double c : { rgb.red, rgb.green, rgb.blue })
        seed ^= hashComponent(c) + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
    return seed;
}

}
