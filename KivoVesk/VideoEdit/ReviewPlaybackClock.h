#pragma once

#include <chrono>
#include <mutex>

namespace kivo {

// The review player's clock: the source time showing now. Stopped, it stays
// where it was put; running, it moves on with the steady clock from its last
// anchor. While the sound plays, each piece handed to the sound server anchors
// it (the sound's clock leads, as in ffplay); without sound it runs on its own.
// Safe from any thread.
class ReviewPlaybackClock {
public:
    using Instant = std::chrono::steady_clock::time_point;

    // Stands still at `seconds` (paused, or waiting for the sound to begin).
    void stopAt(double seconds);
    // Runs from `seconds` at `host`. A `host` still to come holds it at
    // `seconds` until then (the wait for the sound at play). A sound server
    // that stalls does not hold it: the sound, heard late after, begins again
    // where the picture is.
    void runFrom(double seconds, Instant host = std::chrono::steady_clock::now());

    double now(Instant host = std::chrono::steady_clock::now()) const;
    bool isRunning() const;

private:
    mutable std::mutex m_mutex;
    double m_seconds = 0;
    Instant m_anchor {};
    bool m_running = false;
};

}
