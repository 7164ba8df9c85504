/*
 * Connects the settings tab's shortcut rows, which know shortcuts by name, to the recording flow,
 * which knows them by enum value. Both callbacks translate the name first and ask for the flow
 * only when it is a known one.
 */
#include "KivoVeskApp/VeskSettingsPanes/VeskSettingsRecordingShortcuts.h"

#include "KivoVeskApp/Recording/VeskRecordingFlow.h"
#include "KivoVeskApp/Recording/VeskRecordingShortcut.h"

namespace kivo {

namespace {

// The row names are the shortcuts' raw values; any other name is no shortcut.
std::optional<VeskRecordingShortcut> settingsRecordingShortcutNamed(const std::string& name)
{
    for (const VeskRecordingShortcut shortcut : VeskRecordingShortcuts::allCases)
        if (VeskRecordingShortcuts::rawValue(shortcut) == name)
            return shortcut;
    return std::nullopt;
}

}

VeskSettingsTab::RecordingShortcuts settingsRecordingShortcuts(std::function<VeskRecordingFlow&()> flow)
{
    VeskSettingsTab::RecordingShortcuts shortcuts;
    shortcuts.hotKey = [flow](const std::string& name) -> std::optional<HotKey> {
        const auto shortcut = settingsRecordingShortcutNamed(name);
        // An unknown name and a shortcut without a key both read as no key.
        return shortcut ? flow().hotKey(*shortcut) : std::nullopt;
    };
    // An empty key is passed on to the flow like any other; an unknown name changes nothing.
    shortcuts.setHotKey = [flow](const std::string& name, std::optional<HotKey> key) {
        if (const auto shortcut = settingsRecordingShortcutNamed(name))
            flow().setHotKey(key, *shortcut);
    };
    return shortcuts;
}

}
