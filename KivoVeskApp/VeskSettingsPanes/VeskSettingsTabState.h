#pragma once

#include "KivoVesk/Capture/CaptureMode.h"
#include "KivoVesk/Recording/RecordingOptions.h"
#include "KivoVesk/VeskFormat.h"
#include "KivoVeskApp/Editor/VeskSettingsStore.h"

#include <filesystem>
#include <optional>
#include <string>

namespace kivo {

class Defaults;
struct RecordingCapabilities;

// The values a settings pane shows, read from the stores once when the pane
// is made. The pane keeps them as its own: a key that another part of the app
// changes later shows only in a pane made after it.
struct VeskSettingsTabState {
    bool copyRaw = true;
    bool returnToSelect = false;
    bool recentEnabled = true;
    VeskFormat format = VeskFormat::png;
    VeskUploadDestination destination = VeskUploadDestination::automatic;
    std::filesystem::path folder;
    bool closeAfterCopy = true;
    bool closeAfterSave = true;
    bool closeAfterDrag = true;
    std::optional<std::string> previousFolder;
    std::optional<std::string> error;
    // The row recording a combination, by the shortcut's raw value ("area",
    // "record"); capture rows and recording rows record independently.
    std::optional<CaptureMode> recording;
    std::optional<std::string> recordingShortcut;
    RecordingOptions recordingOptions;
    bool microphoneNoticeRequested = false;
    int revision = 0;
    bool permissionGranted = false;

    static VeskSettingsTabState load(Defaults& defaults, const RecordingCapabilities& capabilities, bool permissionGranted);
};

}
