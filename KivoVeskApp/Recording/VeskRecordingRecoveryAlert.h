#pragma once

#include "KivoVeskApp/Recording/VeskRecordingRecovery.h"

#include <vector>

namespace kivo {

// Tells the user of the recordings recovered at the start: an alert for
// each, not modal (the app goes on behind it), with "Show in Files" for a
// movie that was moved where recordings go.
namespace VeskRecordingRecoveryAlert {

void show(const std::vector<VeskRecordingRecovery::Outcome>& outcomes);

}

}
