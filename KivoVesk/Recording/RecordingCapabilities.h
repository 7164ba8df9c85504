#pragma once

namespace kivo {

// What this machine can record. The microphone comes through the sound server,
// which every session has; clicks are highlighted by the recorder's own drawing
// (PointerOverlay); HEVC needs an HEVC encoder in the media libraries, probed
// once per process.
struct RecordingCapabilities {
    bool supportsMicrophone = true;
    bool supportsClickHighlight = false;
    bool supportsHEVC = false;

    static RecordingCapabilities current();
};

}
