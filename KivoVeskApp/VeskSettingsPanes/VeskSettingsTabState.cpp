/*
 * Fills a pane's starting values from one Defaults, partly through VeskSettingsStore, partly
 * through VeskRecordingPreferences and once directly; members not assigned here keep their initial
 * values from the struct.
 */
#include "KivoVeskApp/VeskSettingsPanes/VeskSettingsTabState.h"

#include "KivoVeskApp/Recording/VeskRecordingPreferences.h"
#include "Platform/Defaults.h"

namespace kivo {

VeskSettingsTabState VeskSettingsTabState::load(
    Defaults& defaults, const RecordingCapabilities& capabilities, bool permissionGranted)
{
    const VeskSettingsStore store(defaults);
    VeskSettingsTabState state;
    state.copyRaw = store.copyRawOnCapture();
    state.returnToSelect = store.returnToSelect();
    state.recentEnabled = store.recentEnabled();
    state.format = store.quickSaveFormat();
    state.destination = store.uploadDestination();
    state.folder = store.quickSaveFolder();
    state.closeAfterCopy = store.closesAfter(VeskOutputKind::copy);
    state.closeAfterSave = store.closesAfter(VeskOutputKind::save);
    state.closeAfterDrag = store.closesAfter(VeskOutputKind::drag);
    state.previousFolder = defaults.stringValue(VeskSettingsStore::previousFolderKey);
    state.recordingOptions = VeskRecordingPreferences(defaults).load(capabilities);
    // A microphone stored as on counts as asked for, so a denied status can show the notice
    // without a click; stored as off, it stays hidden.
    state.microphoneNoticeRequested = state.recordingOptions.microphone;
    state.permissionGranted = permissionGranted;
    return state;
}

}
