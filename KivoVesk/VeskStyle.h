#pragma once

#include "KivoVesk/VeskColor.h"

#include <nlohmann/json_fwd.hpp>

namespace kivo {

// The look of one annotation. `strength` (the mosaic size of a redaction) is
// made finite and held to 6...40 by the initializer and the preference decoder.
// Fields are plain: assigning `strength` directly stores it as given (the document
// package keeps stored values exactly; the redaction renderer normalises again).
// The other fields are stored as given, unchecked.
struct VeskStyle {
    VeskStyle(VeskColor color, double lineWidth, double fontSize, bool textOutline, double strength);

    // NaN and infinities become 12, then the value is held to 6...40.
    static double clampStrength(double value);

    VeskColor color;
    double lineWidth;
    double fontSize;
    bool textOutline;
    double strength;

    bool operator==(const VeskStyle&) const = default;

    // Preference form: every member written; on reading "textOutline" missing or
    // null means true, "strength" is normalised, the rest are required.
    nlohmann::json toJson() const;
    // Throws VeskDecodingError.
    static VeskStyle fromJson(const nlohmann::json& json);
};

}
