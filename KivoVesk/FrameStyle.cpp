/*
 * Converts the frame style to and from JSON; reading requires an object with a numeric padding and
 * accepts negative values unchanged.
 */
#include "KivoVesk/FrameStyle.h"

#include "KivoVesk/VeskJsonCoding.h"

#include <nlohmann/json.hpp>

namespace kivo {

nlohmann::json FrameStyle::toJson() const
{
    return { { "padding", padding } };
}

FrameStyle FrameStyle::fromJson(const nlohmann::json& json)
{
    using namespace VeskJsonCoding;
    requireObject(json, "");
    return FrameStyle { decodeNumber(requireMember(json, "padding", ""), "padding") };
}

}
