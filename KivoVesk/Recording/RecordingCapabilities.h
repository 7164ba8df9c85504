#pragma once

#include <QtCore/QSize>

#include <string>

namespace kivo {

// What this machine can record. The microphone comes through the sound server,
// which every session has; clicks are highlighted by the recorder's own drawing
// (PointerOverlay). The encoders are probed once per process: a VA-API one
// (h264_vaapi, hevc_vaapi) where a render node opens it, else libx264 and
// libx265. HEVC is offered only where it keeps up with a recording: a hardware
// encoder does; libx265 is timed once on this machine, and a recording whose
// pixels a second it cannot encode in real time is refused (its frames would
// come out frozen).
struct RecordingCapabilities {
    bool supportsMicrophone = true;
    bool supportsClickHighlight = false;
    // HEVC keeps up with the reference recording (1920 x 1080 at 30 frames a second).
    bool supportsHEVC = false;
    // The FFmpeg encoder a recording in each codec uses here; empty: none.
    std::string h264Encoder;
    std::string hevcEncoder;
    bool hevcIsHardware = false;
    // Pixels a second the software HEVC encoder encoded when timed here; 0 when
    // there is none or it is not used (a hardware encoder is not timed).
    double softwareHEVCPixelsPerSecond = 0;

    // Whether HEVC keeps up with a movie of this size and rate here, with a
    // quarter to spare for the capture and the rest of the machine.
    bool hevcKeepsUp(QSize moviePixels, int fps) const;
    static QSize hevcReferenceSize() { return QSize(1920, 1080); }
    static constexpr int hevcReferenceRate = 30;

    // Probed once per process; the first call times libx265 where it is the
    // HEVC encoder (a fraction of a second).
    static RecordingCapabilities current();
};

}
