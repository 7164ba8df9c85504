#pragma once

#include "KivoVesk/Capture/ScreenRegionStream.h"

#include <QtGui/QImage>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace kivo {

// Captures one region again and again, at most 30 times a second, one capture at a
// time, and hands each image to its stream. Pacing counts from the start of each
// capture: a slow capture is followed at once by the next, never by a burst.
// A sampler makes one stream; the capturer builds a new sampler for every stream.
class ScreenRegionSampler {
public:
    using Instant = std::chrono::steady_clock::time_point;

    // The producer's cancellation: a flag that also wakes a sleeping producer.
    class Cancellation {
    public:
        void cancel();
        bool isCancelled() const;
        // Sleeps until the deadline or the cancellation; true when cancelled.
        bool waitUntil(Instant deadline) const;

    private:
        mutable std::mutex m_mutex;
        mutable std::condition_variable m_changed;
        bool m_cancelled = false;
    };

    // The clock that paces the producer: monotonic, counting on while the system sleeps.
    class PacingClock {
    public:
        virtual ~PacingClock() = default;
        virtual Instant now() const = 0;
        // Sleeps until the deadline; returns early when cancelled.
        virtual void sleepUntil(Instant deadline, const Cancellation& cancellation) = 0;
    };
    static PacingClock& monotonicClock();

    // One image of the region per call; may throw. It may watch the cancellation.
    using Capture = std::function<QImage(const Cancellation&)>;
    // Receives the debug line with the achieved frame rate.
    using RateLog = std::function<void(const std::string&)>;
    static RateLog scrollingLog();

    static constexpr std::chrono::nanoseconds frameInterval { 1'000'000'000 / 30 };

    ScreenRegionSampler(PacingClock& clock, Capture capture, RateLog log = scrollingLog());
    ~ScreenRegionSampler();
    ScreenRegionSampler(const ScreenRegionSampler&) = delete;
    ScreenRegionSampler& operator=(const ScreenRegionSampler&) = delete;

    // Starts the producer. Call once; the stream keeps the sampler alive.
    static ScreenRegionStream makeStream(const std::shared_ptr<ScreenRegionSampler>& sampler);
    // Cancels the producer and waits until it has ended. Safe from any thread but the producer's.
    void stop();

private:
    void run(const std::shared_ptr<ScreenRegionFrameBuffer>& frames);
    void recordFrame(Instant start);
    void logCaptureRate();

    PacingClock& m_clock;
    Capture m_capture;
    RateLog m_log;

    std::mutex m_producerMutex;
    std::optional<std::thread> m_producer;
    Cancellation m_cancellation;

    std::optional<Instant> m_rateStart;
    std::optional<Instant> m_rateLast;
    long m_rateFrames = 0;
};

}
