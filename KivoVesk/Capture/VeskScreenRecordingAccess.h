#pragma once

#include <atomic>
#include <functional>

namespace kivo {

// Whether the app may record the screen, from three checks: the system's own
// answer, evidence in the window list (a named window of another application is
// visible to us), and a real one-pixel capture. On X11 the server grants capture
// to every client, so the system's answer is true wherever the display opens.
class VeskScreenRecordingAccess {
public:
    enum class Status {
        missing,
        granted,
        restartRequired,
    };

    using Check = std::function<bool()>;
    // Succeeds, or throws when a real capture fails.
    using Probe = std::function<void()>;

    VeskScreenRecordingAccess(Check preflight, Check liveGrant, Probe probe);

    // The process-wide instance over the X display.
    static VeskScreenRecordingAccess& shared();

    // Fast answer for the moment a capture starts; never runs the probe. Safe from
    // any thread: capture engines call it after every image.
    bool preflight() const;
    // Three-way status for screens that explain the permission; never throws.
    Status check();

    // The shared instance's window-list evidence and live probe.
    static bool hasLiveGrant();
    static void probeCapture();

private:
    Check m_cgPreflight;
    Check m_liveGrant;
    Probe m_probe;
    std::atomic<bool> m_verifiedLiveGrant { false };
};

}
