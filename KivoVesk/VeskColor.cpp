/*
 * Converts a colour to QColor and to and from JSON, and hashes it in agreement with its equality.
 */
#include "KivoVesk/VeskColor.h"

#include "KivoVesk/VeskJsonCoding.h"

#include <nlohmann/json.hpp>

#include <functional>

namespace kivo {

QColor VeskColor::cgColor() const
{
    // Out-of-range components give QColor's extended-range RGB, not a clamp.
    return QColor::fromRgbF(float(red), float(green), float(blue), float(alpha));
}

nlohmann::json VeskColor::toJson() const
{
    return { { "red", red }, { "green", green }, { "blue", blue }, { "alpha", alpha } };
}

VeskColor VeskColor::fromJson(const nlohmann::json& json)
{
    using namespace VeskJsonCoding;
    requireObject(json, "");
    VeskColor color;
    // Each component has to be in the JSON; the struct's default alpha of 1 does not fill in for a
    // missing one.
    color.red = decodeNumber(requireMember(json, "red", ""), "red");
    color.green = decodeNumber(requireMember(json, "green", ""), "green");
    color.blue = decodeNumber(requireMember(json, "blue", ""), "blue");
    color.alpha = decodeNumber(requireMember(json, "alpha", ""), "alpha");
    return color;
}

}

std::size_t std::hash<kivo::VeskColor>::operator()(const kivo::VeskColor& color) const noexcept
{
    // -0 and 0 are equal colours, so they must hash alike.
    const auto part = [](double value) { return std::hash<double> {}(value == 0 ? 0.0 : value); };
    std::size_t seed = 0;
    // The shifted seed feeds into each step, so the order of the components counts and a pure red
    // generally hashes unlike a pure green.
    for (double component : { color.red, color.green, color.blue, color.alpha })
        seed ^= part(component) + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
    return seed;
}
