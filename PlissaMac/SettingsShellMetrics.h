#pragma once

namespace kivo::SettingsShellMetrics {

inline constexpr double sidebarMinWidth = 210;
inline constexpr double sidebarIdealWidth = 232;
inline constexpr double sidebarMaxWidth = 280;
inline constexpr double sidebarTopPadding = 52;
inline constexpr double searchFieldHeight = 30;
inline constexpr double searchFieldHorizontalPadding = 10;
inline constexpr double rowHeight = 34;
inline constexpr double gapHeight = 12;
inline constexpr double listTopInset = 12;
inline constexpr double tileSize = 22;
inline constexpr double labelFontSize = 14;
inline constexpr double tileLabelSpacing = 10;

inline constexpr double detailTopPadding = 32;
// Pane cells sit 18 in from the row's leading edge and 10 from its trailing edge.
inline constexpr double paneCellLeading = 18;
inline constexpr double paneCellTrailing = 10;
// The search field's width when its container proposes none.
inline constexpr double searchFieldDefaultWidth = sidebarIdealWidth - 2 * searchFieldHorizontalPadding;

}
