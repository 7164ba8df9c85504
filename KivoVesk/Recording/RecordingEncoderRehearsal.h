#pragma once

#include "KivoVesk/Recording/RecordingOptions.h"

#include <QtCore/QSize>

namespace kivo {

// Opens a recording's writer once, for nothing, and throws it away: the
// encoder, its threads and the memory its first pictures touch, in a stage
// folder of the temporary folder that goes with it (a killed app's, at the
// next start or the next rehearsal). A process's first recording took
// seconds longer to open its encoder than the ones after it on a busy machine
// (the encoder's code and heap faulted in for the first time); rehearsed while
// the user still chooses the target, the first one opens as quickly as later
// ones. Blocks for as long as that opening takes: run it on a worker. Never
// throws; what fails is only logged (the recording itself opens its own).
void rehearseRecordingEncoder(QSize moviePixels, const RecordingOptions& options);

}
