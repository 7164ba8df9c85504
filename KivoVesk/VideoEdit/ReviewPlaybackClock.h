#pragma once

#include <chrono>
#include <limits>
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
    // Runs from `seconds` at `host`, never past `limit`: the end of the sound
    // handed over so far, where a sound server that stalls holds the picture
    // with its sound. A `host` still to come holds it at `seconds` until then.
    void runFrom(double seconds, Instant host = std::chrono::steady_clock::now(),
        double limit = std::numeric_limits<double>::infinity());

    double now(Instant host = std::chrono::steady_clock::now()) const;
    bool isRunning() const;

private:
    mutable std::mutex m_mutex;
    double m_seconds = 0;
    Instant m_anchor {};
    double m_limit = std::numeric_limits<double>::infinity();
    bool m_running = false;
};

}
