#pragma once

#include "KivoVesk/Recording/RecordingOptions.h"

#include <functional>
#include <string>
#include <vector>

namespace kivo {

// One video encoder a recording may use: an FFmpeg encoder name, and for a
// VA-API encoder the render node it runs on.
struct RecordingVideoEncoderCandidate {
    std::string encoder;
    std::string renderNode; // empty: a software encoder

    bool isHardware() const { return !renderNode.empty(); }
    bool operator==(const RecordingVideoEncoderCandidate&) const = default;
};

// What the machine offers, as functions so the choice can be tried without
// the devices: the GPU render nodes and whether FFmpeg has an encoder.
struct RecordingEncoderProbe {
    std::function<std::vector<std::string>()> renderNodes;
    std::function<bool(const std::string& encoder)> hasEncoder;

    // /dev/dri/renderD* in name order, and FFmpeg's own list of encoders.
    static RecordingEncoderProbe system();
};

// The encoders to try in order: the codec's VA-API encoder on each render node
// when FFmpeg has it, then the software encoder (libx264, libx265).
std::vector<RecordingVideoEncoderCandidate> recordingVideoEncoderCandidates(RecordingCodec codec, const RecordingEncoderProbe& probe);

// The first candidate that `opens` accepts. A hardware encoder that fails to
// open (no driver, no profile, a busy device) is passed over without a word to
// the user. Throws RecordingError(codecUnsupported) when none opens.
RecordingVideoEncoderCandidate selectRecordingVideoEncoder(RecordingCodec codec, const RecordingEncoderProbe& probe,
    const std::function<bool(const RecordingVideoEncoderCandidate&)>& opens);

}
