#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <vector>

namespace kivo {

struct ShareableWindow;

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

    // The process-wide instance over the X display: its system answer is
    // whether the display opens, latched by latchedOnceTrue. In a Wayland
    // session it answers from the desktop's Screenshot portal instead.
    static VeskScreenRecordingAccess& shared();
    // A check that asks `check` until it first answers true, and from then on
    // answers true without asking (thread-safe).
    static Check latchedOnceTrue(Check check);

    // Fast answer for the moment a capture starts; never runs the probe. Safe from
    // any thread: capture engines call it after every image.
    bool preflight() const;
    // Three-way status for screens that explain the permission; never throws.
    Status check();

    // The shared instance's window-list evidence and live probe.
    static bool hasLiveGrant();
    // The evidence rule: a window of another, known process with a non-empty title.
    static bool showsLiveGrant(const std::vector<ShareableWindow>& windows, std::int32_t ownProcess);
    static void probeCapture();
    // A Wayland session's answer: the desktop offers its Screenshot portal and
    // its permission store does not refuse this app's screenshots.
    static bool waylandScreenshotsAllowed();

private:
    Check m_cgPreflight;
    Check m_liveGrant;
    Probe m_probe;
    std::atomic<bool> m_verifiedLiveGrant { false };
};

}
