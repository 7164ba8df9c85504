#pragma once

namespace kivo::PlissaTheme {

// Shared spacing and stroke constants of the kit.
inline constexpr double cornerRadius = 14;
inline constexpr double compactPadding = 7;
inline constexpr double itemSpacing = 8;
inline constexpr double contentPadding = 12;
inline constexpr double sectionPadding = 16;
inline constexpr double hairlineWidth = 1;
inline constexpr double quickAnimation = 0.25;
inline constexpr double shadowOpacity = 0.08;

}
