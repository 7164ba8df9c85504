#pragma once

#include "PlissaCore/PlissaSymbol.h"
#include "PlissaCore/TileTint.h"

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace kivo {

// The panes of the settings window, in the order the sidebar lists them.
enum class VeskSettingsPane { general, capture, recording, output, uploads, about };

namespace VeskSettingsPanes {
inline constexpr std::array<VeskSettingsPane, 6> allCases { VeskSettingsPane::general, VeskSettingsPane::capture,
    VeskSettingsPane::recording, VeskSettingsPane::output, VeskSettingsPane::uploads, VeskSettingsPane::about };
std::string rawValue(VeskSettingsPane pane);
std::optional<VeskSettingsPane> fromRawValue(std::string_view raw);
// The English title, which is also its localisation key.
std::string titleKey(VeskSettingsPane pane);
// "core" for every pane but About, which stands apart in "last".
std::string groupID(VeskSettingsPane pane);
}

// How a pane shows in the sidebar: its symbol on a tile of one colour.
struct VeskTileIdentity {
    PlissaSymbol symbol;
    TileTint tint = TileTint::graphite;

    static const VeskTileIdentity& of(VeskSettingsPane pane);
    // The shortcuts item of the first-run checklist wears this one.
    static const VeskTileIdentity& shortcuts();
};

// The string table every text of the settings window is looked up in.
inline constexpr std::string_view VeskSettingsBundleKey = "KivoVeskApp";

}
