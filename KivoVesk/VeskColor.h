#pragma once

#include <nlohmann/json_fwd.hpp>

#include <QtGui/QColor>

#include <cstddef>

namespace kivo {

// One sRGB colour as four doubles, stored exactly as given: nothing clamps or
// rounds them, so a colour read from a file writes back bit for bit.
struct VeskColor {
    double red = 0;
    double green = 0;
    double blue = 0;
    double alpha = 1;

    // Component by component, as numbers: NaN equals nothing, -0 equals 0.
    bool operator==(const VeskColor&) const = default;

    static const VeskColor black;
    static const VeskColor white;
    // (1, 90/255, 78/255, 1): the editor's fallback and the palette's first colour.
    static const VeskColor defaultAnnotationColor;

    // The colour handed to drawing code. Components outside 0...1 give an
    // extended-range QColor rather than being clamped here.
    QColor cgColor() const;

    // {"red", "green", "blue", "alpha"}, all required numbers.
    nlohmann::json toJson() const;
    // Throws VeskDecodingError.
    static VeskColor fromJson(const nlohmann::json& json);
};

// Defined here, constant-initialised, so other static data may use them safely.
inline constexpr VeskColor VeskColor::black { 0, 0, 0, 1 };
inline constexpr VeskColor VeskColor::white { 1, 1, 1, 1 };
inline constexpr VeskColor VeskColor::defaultAnnotationColor { 1, 90.0 / 255.0, 78.0 / 255.0, 1 };

}

template <>
struct std::hash<kivo::VeskColor> {
    std::size_t operator()(const kivo::VeskColor& color) const noexcept;
};
