#pragma once

#include <QtCore/QSize>

#include <functional>
#include <optional>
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

    // Probed once per process; the first call loads FFmpeg and times libx265
    // where it is the HEVC encoder (up to a few seconds on a busy machine): not
    // for the main thread unless the probe has run.
    static RecordingCapabilities current();
    // At once, never probing: the probed capabilities once the probe has run.
    static std::optional<RecordingCapabilities> ifProbed();
    // What the controls offer until the probe answers: the microphone and the
    // click highlight (the recorder's own, where clicks can be seen), H.264 alone.
    static RecordingCapabilities provisional();
    // Whether the recorder can see clicks to ring them: on X11 it reads the
    // buttons; Wayland tells no client about clicks elsewhere (a screen
    // share's pointer carries its place and picture only), so a ring there
    // would never show.
    static bool seesClicks();
    // Probes on a thread of its own (one per process, joined at exit) unless
    // the probe ran already; `done`, when given, is then called with the answer:
    // on that thread, or at once on the caller's when the probe had run. A
    // probe that failed answers provisional(), and is not tried again here.
    static void probeInBackground(std::function<void(const RecordingCapabilities&)> done = {});
};

}
