#pragma once

#include "KivoVesk/Recording/AudioCaptureSource.h"
#include "KivoVesk/Recording/MediaTime.h"

#include <optional>

namespace kivo {

// A stretch of a recording without the sound of one of its inputs: the sound
// server went away at `from` (movie time) and gave the input again at
// `until`, or not before the recording ended (none).
struct RecordingSoundGap {
    AudioInputKind input = AudioInputKind::systemAudio;
    MediaTime from;
    std::optional<MediaTime> until;

    bool operator==(const RecordingSoundGap&) const = default;
};

}
