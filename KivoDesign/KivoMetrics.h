#pragma once

namespace kivo::KivoMetrics {

// The compact kit's shared spacing, in points.
inline constexpr double padding = 12;
inline constexpr double spacing = 6;

}
