#pragma once

#include "KivoVesk/VeskColor.h"

#include <nlohmann/json_fwd.hpp>

namespace kivo {

// The look of one annotation. `strength` (the mosaic size of a redaction) is
// always finite and within 6...40: every way in goes through clampStrength.
// The other fields are stored as given, unchecked.
class VeskStyle {
public:
    VeskStyle(VeskColor color, double lineWidth, double fontSize, bool textOutline, double strength);

    // NaN and infinities become 12, then the value is held to 6...40.
    static double clampStrength(double value);

    VeskColor color;
    double lineWidth;
    double fontSize;
    bool textOutline;

    double strength() const { return m_strength; }
    void setStrength(double value) { m_strength = clampStrength(value); }

    bool operator==(const VeskStyle&) const = default;

    // Preference form: every member written; on reading "textOutline" missing or
    // null means true, "strength" is normalised, the rest are required.
    nlohmann::json toJson() const;
    // Throws VeskDecodingError.
    static VeskStyle fromJson(const nlohmann::json& json);

private:
    double m_strength;
};

}
