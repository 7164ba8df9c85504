/*
 * Gives each settings pane its fixed texts, its group and its sidebar tile. Raw values go both
 * ways, through one switch and a search over allCases, so a name is spelled in one place only.
 */
#include "KivoVeskApp/VeskSettingsPanes/VeskSettingsPane.h"

#include "KivoDesign/KivoIcon.h"
#include "PlissaCore/PlissaIcon.h"

namespace kivo {

std::string VeskSettingsPanes::rawValue(VeskSettingsPane pane)
{
    switch (pane) {
    case VeskSettingsPane::general:
        return "general";
    case VeskSettingsPane::capture:
        return "capture";
    case VeskSettingsPane::recording:
        return "recording";
    case VeskSettingsPane::output:
        return "output";
    case VeskSettingsPane::uploads:
        return "uploads";
    case VeskSettingsPane::about:
        return "about";
    }
    // Reached only by a value outside the enumerators.
    return "general";
}

// The match is exact and case-sensitive: "output" gives the Output pane, "Output" gives none.
std::optional<VeskSettingsPane> VeskSettingsPanes::fromRawValue(std::string_view raw)
{
    for (const auto pane : allCases)
        if (rawValue(pane) == raw)
            return pane;
    return std::nullopt;
}

std::string VeskSettingsPanes::titleKey(VeskSettingsPane pane)
{
    switch (pane) {
    case VeskSettingsPane::general:
        return "General";
    case VeskSettingsPane::capture:
        return "Capture & Shortcuts";
    case VeskSettingsPane::recording:
        return "Recording";
    case VeskSettingsPane::output:
        return "Output";
    case VeskSettingsPane::uploads:
        return "Uploads";
    case VeskSettingsPane::about:
        return "About";
    }
    return {};
}

std::string VeskSettingsPanes::groupID(VeskSettingsPane pane)
{
    return pane == VeskSettingsPane::about ? "last" : "core";
}

// The pane's number is the index, so the tiles must stay in the enum's order: output is 3 and gets
// the photo tile. A new pane needs a tile at its place and a larger array. The tiles are built at
// the first call and live on, so the reference stays valid.
const VeskTileIdentity& VeskTileIdentity::of(VeskSettingsPane pane)
{
    static const std::array<VeskTileIdentity, 6> tiles { {
        { KivoIcons::symbol(KivoIcon::paneGeneral), TileTint::graphite },
        { KivoIcons::symbol(KivoIcon::featureVesk), TileTint::coral },
        { KivoIcons::symbol(KivoIcon::screenRecording), TileTint::sky },
        { PlissaSymbol(PlissaIcon::photo), TileTint::green },
        { PlissaSymbol(PlissaIcon::upload), TileTint::sky },
        { PlissaSymbol(PlissaIcon::info), TileTint::graphite },
    } };
    return tiles[std::size_t(pane)];
}

const VeskTileIdentity& VeskTileIdentity::shortcuts()
{
    static const VeskTileIdentity tile { KivoIcons::symbol(KivoIcon::paneShortcuts), TileTint::navy };
    return tile;
}

}
