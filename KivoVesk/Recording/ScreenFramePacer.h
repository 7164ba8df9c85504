#pragma once

#include "KivoVesk/Recording/MediaTime.h"

#include <QtGui/QImage>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace kivo {

// Takes one screen frame per frame interval on a thread of its own and stamps
// it with the host time of its slot, so the movie's frames fall on an exact grid.
// A capture that overruns its slot is followed at once by the capture of the
// current slot; slots that passed meanwhile are skipped, never made up in a burst.
// Where the screen changes at the slots' own moments, the captures move half a
// frame into their slots (CapturePhaseKeeper); their stamps stay on the grid.
// The first slot is the moment of start, however late the thread first runs,
// and its capture is always taken, also when the stop comes before it: a
// recording stopped at once still has its first picture. The thread is made
// with the pacer and waits, ready, for the start.
class ScreenFramePacer {
public:
    using Capture = std::function<QImage()>;
    using Deliver = std::function<void(QImage, MediaTime)>;
    using Stopped = std::function<void(std::exception_ptr)>;

    // The scheduler slice the capture thread asks for: short, so that it is
    // picked soon after it wakes for its slot.
    static constexpr std::chrono::microseconds captureSlice { 1000 };

    ScreenFramePacer(int fps, Capture capture, Deliver deliver, Stopped stopped);
    ~ScreenFramePacer();
    ScreenFramePacer(const ScreenFramePacer&) = delete;
    ScreenFramePacer& operator=(const ScreenFramePacer&) = delete;

    // The first slot is now.
    void start();
    // Waits until the thread has ended (after the first slot's capture, once
    // started; at once before); safe to call twice.
    void stop();

    long capturedFrames() const { return m_captured; }
    long skippedSlots() const { return m_skipped; }
    // Time spent inside the capture function, for the benchmark.
    std::chrono::nanoseconds captureTime() const { return m_captureTime; }
    // Captures begun more than half a frame after their slot (the thread woke
    // late: the machine gave it no core in time), and the latest of them.
    long lateCaptures() const { return m_late; }
    std::chrono::nanoseconds longestLateness() const { return m_longestLateness; }

    // How often the captures moved within their slots, away from the screen's changes.
    long phaseMoves() const { return m_phaseMoves; }

    // When each capture was due (its slot, and how far into it the captures
    // were moved then) and when it began and ended, for the first
    // keptCaptureStamps captures: where a movie's pictures were really taken.
    struct CaptureStamp {
        long slot = 0;
        std::chrono::steady_clock::time_point due, began, ended;
        // What held up the capture between its begin and end, from the
        // thread's own counts: the times it waited (for the display server,
        // a lock), the times it was preempted, the pages it faulted in, and
        // its own time on a core (the rest it waited or stood preempted).
        long waits = 0, preemptions = 0, pageFaults = 0;
        std::chrono::microseconds onCore { 0 };
    };
    static constexpr std::size_t keptCaptureStamps = 7200;
    // Read once the pacer has stopped.
    const std::vector<CaptureStamp>& captureStamps() const { return m_stamps; }

private:
    void run();

    int m_fps;
    Capture m_capture;
    Deliver m_deliver;
    Stopped m_stopped;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_cancelled = false;
    std::optional<std::chrono::steady_clock::time_point> m_start;
    std::thread m_thread;
    long m_captured = 0;
    long m_skipped = 0;
    std::chrono::nanoseconds m_captureTime { 0 };
    long m_late = 0;
    std::chrono::nanoseconds m_longestLateness { 0 };
    std::vector<CaptureStamp> m_stamps;
    std::atomic<long> m_phaseMoves { 0 };
};

}
