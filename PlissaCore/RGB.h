#pragma once

#include <cstddef>

class QColor;

namespace kivo {

// Three sRGB components, each 0.0 ... 1.0. Kept as doubles so the CIELAB
// round trip of the tile palette lands exactly where the design tables say.
struct RGB {
    double red = 0;
    double green = 0;
    double blue = 0;

    constexpr RGB() = default;
    constexpr RGB(double r, double g, double b) : red(r), green(g), blue(b) { }

    // Components on the 0 ... 255 scale, stored divided by 255 exactly, unclamped.
    static constexpr RGB from255(double r, double g, double b) { return RGB(r / 255.0, g / 255.0, b / 255.0); }

    static const RGB white;
    static const RGB black;

    // A darker, lighter or hue-turned variant computed in CIELAB (D65):
    // lightness is an L* offset, chroma a factor, hue a rotation in radians.
    RGB adjusted(double lightness, double chroma, double hue) const;

    // Opaque colour of these components, not following the appearance.
    QColor color() const;

    friend constexpr bool operator==(const RGB&, const RGB&) = default;
};

inline constexpr RGB RGB::white { 1, 1, 1 };
inline constexpr RGB RGB::black { 0, 0, 0 };

struct RGBHash {
    std::size_t operator()(const RGB& rgb) const;
};

}
