#pragma once

#include "KivoVeskApp/VeskSettingsPanes/VeskSettingsTab.h"

#include <functional>

namespace kivo {

class VeskRecordingFlow;

// The settings tab's Record and Stop rows over the recording flow's own hot-key
// table: a row shows what the flow stores, and a combination recorded there is
// stored and registered again by the flow at once. `flow` is asked at each use,
// so the flow may come into being after the settings window.
VeskSettingsTab::RecordingShortcuts settingsRecordingShortcuts(std::function<VeskRecordingFlow&()> flow);

}
