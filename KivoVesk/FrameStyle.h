#pragma once

#include <nlohmann/json_fwd.hpp>

namespace kivo {

// The presentation frame around the flattened image. Negative padding is kept as
// given; the document's output size treats it as 0.
struct FrameStyle {
    double padding = 0;

    bool operator==(const FrameStyle&) const = default;

    // Padding 28, given to every window capture.
    static const FrameStyle standard;

    // {"padding": number}.
    nlohmann::json toJson() const;
    // Throws VeskDecodingError.
    static FrameStyle fromJson(const nlohmann::json& json);
};

inline constexpr FrameStyle FrameStyle::standard { 28 };

}
