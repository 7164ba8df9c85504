#include "KivoVesk/Recording/ScreenFramePacer.h"

#include "KivoVesk/Recording/CallingThreadUsage.h"
#include "KivoVesk/Recording/CapturePhaseKeeper.h"
#include "KivoVesk/Recording/HostClock.h"
#include "KivoVesk/Recording/RecordingThreadPriority.h"

#include <algorithm>
#include <cmath>

namespace kivo {

ScreenFramePacer::ScreenFramePacer(int fps, Capture capture, Deliver deliver, Stopped stopped)
    : m_fps(fps)
    , m_capture(std::move(capture))
    , m_deliver(std::move(deliver))
    , m_stopped(std::move(stopped))
{
    // Made now, while the recording opens, not at its first slot: a thread
    // made then still had to be given a core with the standard slice (the
    // short one is its own to ask for) and its stack and memory, and beside
    // busy programs its first capture began 0.2 to 12 ms after the slot
    // (median 4), against 0.1 ms for this one, woken with its short slice.
    m_thread = std::thread([this] { run(); });
}

ScreenFramePacer::~ScreenFramePacer()
{
    stop();
}

void ScreenFramePacer::start()
{
    {
        // Not when the thread first runs: on a busy machine that came over a
        // second after the recording had begun, and the movie began that late.
        std::lock_guard lock(m_mutex);
        if (!m_start)
            m_start = std::chrono::steady_clock::now();
    }
    m_wake.notify_all();
}

void ScreenFramePacer::stop()
{
    {
        std::lock_guard lock(m_mutex);
        m_cancelled = true;
    }
    m_wake.notify_all();
    if (m_thread.joinable() && m_thread.get_id() != std::this_thread::get_id())
        m_thread.join();
}

void ScreenFramePacer::run()
{
    // Picked soon after each wake-up on a busy machine (see shortenCallingThreadSlice),
    // the first slot's too.
    shortenCallingThreadSlice(captureSlice);
    using Clock = std::chrono::steady_clock;
    CapturePhaseKeeper phase(m_fps);
    // Taken once here rather than grown between captures.
    m_stamps.reserve(keptCaptureStamps);
    Clock::time_point start;
    {
        std::unique_lock lock(m_mutex);
        m_wake.wait(lock, [this] { return m_start || m_cancelled; });
        if (!m_start)
            return; // stopped before it started: nothing is owed
        start = *m_start;
    }
    const auto slotAt = [&](long k) { return start + std::chrono::nanoseconds(k * 1'000'000'000LL / m_fps); };
    QImage previous;
    long slot = 0;
    while (true) {
        // Taken where the phase keeper places it in its slot, stamped with the slot.
        const auto takeAt = slotAt(slot) + phase.offset();
        {
            std::unique_lock lock(m_mutex);
            // The first slot's capture is owed whenever the stop came: a
            // thread that woke after it would otherwise leave the movie empty.
            if (m_wake.wait_until(lock, takeAt, [this] { return m_cancelled; }) && slot > 0)
                return;
        }
        QImage image;
        const CallingThreadUsage usageBefore = CallingThreadUsage::now();
        const auto captureStart = Clock::now();
        const auto lateness = captureStart - takeAt;
        if (lateness * 2 * m_fps > std::chrono::seconds(1))
            ++m_late;
        m_longestLateness = std::max(m_longestLateness, std::chrono::duration_cast<std::chrono::nanoseconds>(lateness));
        try {
            image = m_capture();
        } catch (...) {
            if (m_stopped)
                m_stopped(std::current_exception());
            return;
        }
        const auto captureEnd = Clock::now();
        m_captureTime += captureEnd - captureStart;
        if (m_stamps.size() < keptCaptureStamps) {
            const CallingThreadUsage usage = CallingThreadUsage::now() - usageBefore;
            m_stamps.push_back({ slot, takeAt, captureStart, captureEnd, usage.waits, usage.preemptions, usage.pageFaults,
                std::chrono::microseconds(std::llround(usage.cpuSeconds * 1e6)) });
        }
        ++m_captured;
        const bool onTime = lateness * 4 * m_fps < std::chrono::seconds(1);
        if (phase.observe(!previous.isNull() && CapturePhaseKeeper::samePicture(image, previous), onTime, captureStart))
            m_phaseMoves = phase.moves();
        previous = image;
        m_deliver(std::move(image), hostTime(slotAt(slot)));
        ++slot;
        long current = static_cast<long>((Clock::now() - start - phase.offset()) * m_fps / std::chrono::seconds(1));
        if (current > slot) {
            m_skipped += current - slot;
            slot = current;
        }
    }
}

}
