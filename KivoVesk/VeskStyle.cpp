/*
 * Builds annotation styles and writes and reads their JSON form; reading ends in the constructor,
 * so a decoded strength is clamped just as one given in code is.
 */
#include "KivoVesk/VeskStyle.h"

#include "KivoVesk/VeskDecodingError.h"
#include "KivoVesk/VeskJsonCoding.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>

namespace kivo {

VeskStyle::VeskStyle(VeskColor color, double lineWidth, double fontSize, bool textOutline, double strength)
    : color(color)
    , lineWidth(lineWidth)
    , fontSize(fontSize)
    , textOutline(textOutline)
    , strength(clampStrength(strength))
{
}

double VeskStyle::clampStrength(double value)
{
    // This has to precede the clamp: NaN would pass through both comparisons, and an infinity
    // would end at 6 or 40 instead of 12.
    if (!std::isfinite(value))
        value = 12;
    return std::min(std::max(value, 6.0), 40.0);
}

nlohmann::json VeskStyle::toJson() const
{
    return {
        { "color", color.toJson() },
        { "lineWidth", lineWidth },
        { "fontSize", fontSize },
        { "textOutline", textOutline },
        { "strength", strength },
    };
}

VeskStyle VeskStyle::fromJson(const nlohmann::json& json)
{
    using namespace VeskJsonCoding;
    requireObject(json, "");
    VeskColor color;
    try {
        // The colour is decoded without knowing where it sits, so an error is thrown again with
        // "color" put in front of its path, and the path then starts at the style.
        color = VeskColor::fromJson(requireMember(json, "color", ""));
    } catch (const VeskDecodingError& error) {
        throw VeskDecodingError(error.errorCase(), error.description(), memberPath("color", error.codingPath()));
    }
    const double lineWidth = decodeNumber(requireMember(json, "lineWidth", ""), "lineWidth");
    const double fontSize = decodeNumber(requireMember(json, "fontSize", ""), "fontSize");
    // Styles stored before the outline switch existed had outlines: missing means on.
    const bool textOutline = isAbsent(json, "textOutline") ? true : decodeBool(json["textOutline"], "textOutline");
    const double strength = decodeNumber(requireMember(json, "strength", ""), "strength");
    return VeskStyle(color, lineWidth, fontSize, textOutline, strength);
}

}
