/*
 * Runs one producer thread that captures an image, puts it into a shared frame buffer and waits
 * for the next slot, until it is cancelled, the capture throws or the reader has gone. Starting
 * and stopping the thread go through the producer mutex, while the cancellation has its own lock,
 * so the loop can poll it and sleep on it during a stop. Each exit of the loop finishes the
 * buffer, which wakes a waiting consumer. The rate counters are touched by the producer thread
 * alone and need no lock.
 */
#include "KivoVesk/Capture/ScreenRegionSampler.h"

#include "KivoVesk/Capture/CaptureError.h"
#include "Platform/CancelledError.h"
#include "Platform/Log.h"

#include <cassert>
#include <cstdio>

namespace kivo {

namespace {

class MonotonicPacingClock final : public ScreenRegionSampler::PacingClock {
public:
    ScreenRegionSampler::Instant now() const override { return std::chrono::steady_clock::now(); }
    void sleepUntil(ScreenRegionSampler::Instant deadline, const ScreenRegionSampler::Cancellation& cancellation) override
    {
        cancellation.waitUntil(deadline);
    }
};

// An exception_ptr reveals its type only by being thrown again. The pointer must not be null; run
// sets a failure before each break, so it holds there.
bool isPermissionDenied(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const CaptureError& captureError) {
        return captureError.kind() == CaptureError::Case::permissionDenied;
    } catch (...) {
        return false;
    }
}

bool isCancellation(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const CancelledError&) {
        return true;
    } catch (...) {
        return false;
    }
}

}

void ScreenRegionSampler::Cancellation::cancel()
{
    {
        // Setting the flag under the mutex keeps a waiter from missing it between its check and
        // its sleep. It is never cleared, so a cancelled sampler stays cancelled.
        std::lock_guard lock(m_mutex);
        m_cancelled = true;
    }
    m_changed.notify_all();
}

bool ScreenRegionSampler::Cancellation::isCancelled() const
{
    std::lock_guard lock(m_mutex);
    return m_cancelled;
}

bool ScreenRegionSampler::Cancellation::waitUntil(Instant deadline) const
{
    std::unique_lock lock(m_mutex);
    // The result is the flag itself: true for a cancellation, false when the deadline passed.
    // Spurious wake-ups go back to sleep, and a past deadline returns at once.
    return m_changed.wait_until(lock, deadline, [this] { return m_cancelled; });
}

ScreenRegionSampler::PacingClock& ScreenRegionSampler::monotonicClock()
{
    static MonotonicPacingClock clock;
    return clock;
}

ScreenRegionSampler::RateLog ScreenRegionSampler::scrollingLog()
{
    auto logger = std::make_shared<Logger>("app.kivo.vesk", "scrolling");
    return [logger](const std::string& line) { logger->debug(line); };
}

ScreenRegionSampler::ScreenRegionSampler(PacingClock& clock, Capture capture, RateLog log)
    : m_clock(clock)
    , m_capture(std::move(capture))
    , m_log(std::move(log))
{
}

ScreenRegionSampler::~ScreenRegionSampler()
{
    stop();
}

ScreenRegionStream ScreenRegionSampler::makeStream(const std::shared_ptr<ScreenRegionSampler>& sampler)
{
    auto frames = std::make_shared<ScreenRegionFrameBuffer>();
    {
        std::lock_guard lock(sampler->m_producerMutex);
        assert(!sampler->m_producer);
        // The thread borrows the sampler instead of sharing ownership; the stream's stop callback
        // below holds the owning pointer.
        ScreenRegionSampler* self = sampler.get();
        sampler->m_producer.emplace([self, frames] { self->run(frames); });
    }
    return ScreenRegionStream(frames, [sampler] { sampler->stop(); });
}

void ScreenRegionSampler::stop()
{
    // Held through the join, so a second caller waits here until the first has ended the thread,
    // then finds no producer and returns.
    std::lock_guard lock(m_producerMutex);
    if (!m_producer)
        return;
    m_cancellation.cancel();
    // A thread cannot join itself, so a stop made on the producer thread only cancels and lets go
    // of it; the loop ends at its next check.
    if (m_producer->get_id() != std::this_thread::get_id())
        m_producer->join();
    else
        m_producer->detach();
    m_producer.reset();
}

void ScreenRegionSampler::run(const std::shared_ptr<ScreenRegionFrameBuffer>& frames)
{
    // Empty before the first capture, which therefore starts without waiting.
    std::optional<Instant> deadline;
    std::exception_ptr failure;
    for (;;) {
        if (m_cancellation.isCancelled()) {
            frames->finish();
            logCaptureRate();
            return;
        }
        if (deadline && m_clock.now() < *deadline)
            m_clock.sleepUntil(*deadline, m_cancellation);
        if (m_cancellation.isCancelled()) {
            failure = std::make_exception_ptr(CancelledError());
            break;
        }
        const Instant start = m_clock.now();
        // The interval is 33333333 ns. A capture of 10 ms leaves about 23 ms to sleep; one of 50
        // ms is already past the deadline, so the next starts at once and sets a new deadline from
        // its own start.
        deadline = start + frameInterval;
        QImage image;
        try {
            image = m_capture(m_cancellation);
        } catch (...) {
            // Kept so that the buffer can throw it again on the consumer's thread.
            failure = std::current_exception();
            break;
        }
        // An image that was being captured when the stop came is dropped, neither counted nor
        // handed over.
        if (m_cancellation.isCancelled()) {
            failure = std::make_exception_ptr(CancelledError());
            break;
        }
        recordFrame(start);
        if (!frames->yield(ScreenRegionFrame { std::move(image) }) || m_cancellation.isCancelled()) {
            frames->finish();
            logCaptureRate();
            return;
        }
    }

    // After a stop only a lost permission still reaches the consumer as an error:
    // the user asked to stop, so any other failure is no longer news.
    if (isCancellation(failure))
        frames->finish();
    else if (m_cancellation.isCancelled())
        frames->finish(isPermissionDenied(failure) ? failure : nullptr);
    else
        frames->finish(failure);
    logCaptureRate();
}

void ScreenRegionSampler::recordFrame(Instant start)
{
    if (!m_rateStart)
        m_rateStart = start;
    m_rateLast = start;
    m_rateFrames += 1;
    if (start - *m_rateStart >= std::chrono::seconds(1)) {
        logCaptureRate();
        // The frame that closes one window also opens the next, so the count restarts at 1, not 0.
        m_rateStart = start;
        m_rateFrames = 1;
    }
}

void ScreenRegionSampler::logCaptureRate()
{
    if (m_rateFrames < 2 || !m_rateStart || !m_rateLast)
        return;
    const double elapsed = std::chrono::duration<double>(*m_rateLast - *m_rateStart).count();
    if (!(elapsed > 0))
        return;
    // A number of starts encloses one interval fewer: 31 starts over 1.5 seconds are 30 intervals,
    // or 20 fps.
    const double fps = static_cast<double>(m_rateFrames - 1) / elapsed;
    char line[128];
    std::snprintf(line, sizeof line, "capture_rate fps=%f frames=%ld elapsed_s=%f", fps, m_rateFrames, elapsed);
    if (m_log)
        m_log(line);
}

}
