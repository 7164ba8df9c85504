#pragma once

#include <string>

namespace kivo {

// What this machine can record. The microphone comes through the sound server,
// which every session has; clicks are highlighted by the recorder's own drawing
// (PointerOverlay); HEVC needs an HEVC encoder in the media libraries. The
// encoders are probed once per process: a VA-API one (h264_vaapi, hevc_vaapi)
// where a render node opens it, else libx264 and libx265.
struct RecordingCapabilities {
    bool supportsMicrophone = true;
    bool supportsClickHighlight = false;
    bool supportsHEVC = false;
    // The FFmpeg encoder a recording in each codec uses here; empty: none.
    std::string h264Encoder;
    std::string hevcEncoder;

    static RecordingCapabilities current();
};

}
