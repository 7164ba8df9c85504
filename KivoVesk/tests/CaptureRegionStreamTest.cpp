/*
 * Runs the sampler's producer loop against a scripted capture and a fake clock, so pacing, frame
 * hand-over, rate messages and endings can be checked with exact times. Scripted captures advance
 * the clock and return numbered images until the one at blockAt parks and signals the test thread.
 * A typical test sets the script first, opens the stream, waits for the parked capture, then stops
 * the stream and reads what was recorded.
 */
#include "KivoVesk/Capture/CaptureError.h"
#include "KivoVesk/Capture/ScreenRegionSampler.h"
#include "Platform/CancelledError.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>

using namespace kivo;
using namespace std::chrono_literals;
using Sampler = ScreenRegionSampler;

namespace {

// Time moves only when a capture says it took time or the producer sleeps.
class SteppingClock final : public Sampler::PacingClock {
public:
    Sampler::Instant now() const override
    {
        std::lock_guard lock(m_mutex);
        return m_now;
    }
    void sleepUntil(Sampler::Instant deadline, const Sampler::Cancellation&) override
    {
        std::lock_guard lock(m_mutex);
        ++m_sleeps;
        // Taking the later time keeps the clock from running backwards: at 50 ms, a deadline of 33
        // ms leaves it at 50 ms. The call is counted even then.
        m_now = std::max(m_now, deadline);
    }
    void advance(std::chrono::nanoseconds by)
    {
        std::lock_guard lock(m_mutex);
        m_now += by;
    }
    int sleeps() const
    {
        std::lock_guard lock(m_mutex);
        return m_sleeps;
    }

private:
    mutable std::mutex m_mutex;
    Sampler::Instant m_now {};
    int m_sleeps = 0;
};

// A scripted region: each capture takes `duration`, returns an image tagged with
// its number, and capture number `blockAt` waits until the producer is cancelled,
// then ends as `endWith` says.
struct ScriptedRegion {
    SteppingClock clock;
    std::chrono::nanoseconds duration = 0ns;
    // Captures are numbered from 1, so 0 never matches and no capture blocks.
    int blockAt = 0;
    std::function<void()> endWith = [] { throw CancelledError(); };

    std::mutex mutex;
    std::condition_variable changed;
    int calls = 0;
    bool blocked = false;
    std::vector<Sampler::Instant> starts;
    std::vector<std::string> log;
    std::atomic<int> inFlight { 0 };
    std::atomic<int> mostInFlight { 0 };

    Sampler::Capture capture()
    {
        // The lambda keeps a pointer to this region, and the sampler uses its clock by reference,
        // so a region has to be declared before its stream and outlive it.
        return [this](const Sampler::Cancellation& cancellation) {
            const int running = ++inFlight;
            mostInFlight = std::max(mostInFlight.load(), running);
            int number = 0;
            {
                std::lock_guard lock(mutex);
                number = ++calls;
                starts.push_back(clock.now());
            }
            if (number == blockAt) {
                {
                    // The lock covers only the flag. Held across the wait below, it would keep
                    // waitUntilBlocked() from seeing the flag, and the test would never reach its
                    // stop.
                    std::lock_guard lock(mutex);
                    blocked = true;
                }
                changed.notify_all();
                // With the furthest possible deadline, cancellation is what ends this wait. The
                // in-flight count drops before endWith() because that call is expected to throw.
                cancellation.waitUntil(Sampler::Instant::max());
                --inFlight;
                endWith();
            }
            clock.advance(duration);
            QImage image(2, 2, QImage::Format_ARGB32_Premultiplied);
            image.fill(QColor(number, 0, 0));
            --inFlight;
            return image;
        };
    }
    Sampler::RateLog rateLog()
    {
        return [this](const std::string& line) {
            std::lock_guard lock(mutex);
            log.push_back(line);
        };
    }
    ScreenRegionStream stream()
    {
        return Sampler::makeStream(std::make_shared<Sampler>(clock, capture(), rateLog()));
    }
    void waitUntilBlocked()
    {
        std::unique_lock lock(mutex);
        changed.wait(lock, [this] { return blocked; });
    }
};

int tag(const ScreenRegionFrame& frame)
{
    return qRed(frame.image.pixel(0, 0));
}

}

TEST(CaptureRegionSampler, SlowCapturesFollowEachOtherWithoutSleepOrOverlap)
{
    ScriptedRegion region;
    region.duration = 50ms;
    region.blockAt = 6;
    ScreenRegionStream stream = region.stream();
    region.waitUntilBlocked();
    stream.stop();
    // Captures start at 0, 50, 100 ... 250 ms; the sixth is recorded before it blocks. A 50 ms
    // capture outlasts the frame interval, so the next one starts at once.
    ASSERT_EQ(region.starts.size(), 6u);
    for (std::size_t i = 1; i < region.starts.size(); ++i)
        EXPECT_EQ(region.starts[i] - region.starts[i - 1], 50ms);
    EXPECT_EQ(region.clock.sleeps(), 0);
    EXPECT_EQ(region.mostInFlight.load(), 1);
}

TEST(CaptureRegionSampler, FastCapturesArePacedAtThirtyAFrameSecond)
{
    ScriptedRegion region;
    region.duration = 5ms;
    region.blockAt = 5;
    ScreenRegionStream stream = region.stream();
    region.waitUntilBlocked();
    stream.stop();
    ASSERT_EQ(region.starts.size(), 5u);
    for (std::size_t i = 1; i < region.starts.size(); ++i)
        EXPECT_EQ(region.starts[i] - region.starts[i - 1], Sampler::frameInterval);
    // Five starts have four gaps, and one sleep per gap fills what the 5 ms capture left of the
    // interval.
    EXPECT_EQ(region.clock.sleeps(), 4);
}

TEST(CaptureRegionSampler, SlowConsumerReceivesTheNewestFrame)
{
    ScriptedRegion region;
    region.blockAt = 4; // frames 1 to 3 were handed over before capture 4 began
    ScreenRegionStream stream = region.stream();
    region.waitUntilBlocked();
    std::optional<ScreenRegionFrame> frame = stream.frames().tryNext();
    ASSERT_TRUE(frame);
    EXPECT_EQ(tag(*frame), 3);
    EXPECT_FALSE(stream.frames().tryNext());
    stream.stop();
    EXPECT_TRUE(stream.frames().isFinished());
    EXPECT_FALSE(stream.frames().next()); // ended normally
}

TEST(CaptureRegionSampler, RateMessageOnStop)
{
    ScriptedRegion region;
    // The rate is gaps over time: twelve finished frames span eleven gaps of 0.4/11 s, so 11 / 0.4
    // = 27.5 fps, where 12 / 0.4 would give 30. The conversion cuts to whole nanoseconds, so the
    // checks below compare leading digits only.
    region.duration = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<double>(0.4 / 11));
    region.blockAt = 13;
    ScreenRegionStream stream = region.stream();
    region.waitUntilBlocked();
    stream.stop();
    ASSERT_EQ(region.log.size(), 1u);
    EXPECT_EQ(region.log[0].rfind("capture_rate fps=27.5", 0), 0u) << region.log[0];
    EXPECT_NE(region.log[0].find("frames=12 elapsed_s=0.4"), std::string::npos) << region.log[0];

    ScriptedRegion single;
    single.blockAt = 2;
    ScreenRegionStream once = single.stream();
    single.waitUntilBlocked();
    once.stop();
    // One finished frame spans no gap, so there is no rate to report.
    EXPECT_TRUE(single.log.empty());
}

TEST(CaptureRegionSampler, RateIsLoggedEverySecondWhileFramesFlow)
{
    ScriptedRegion region;
    region.duration = 250ms;
    region.blockAt = 7; // frames at 0, 0.25, ... 1.5 s
    ScreenRegionStream stream = region.stream();
    region.waitUntilBlocked();
    stream.stop();
    ASSERT_EQ(region.log.size(), 2u);
    // Six frames finish, yet the messages count 5 + 2 = 7: the fifth frame closes the first window
    // and opens the second. Four gaps in 1 s and one gap in 0.25 s both give 4 fps.
    EXPECT_EQ(region.log[0], "capture_rate fps=4.000000 frames=5 elapsed_s=1.000000");
    EXPECT_EQ(region.log[1], "capture_rate fps=4.000000 frames=2 elapsed_s=0.250000");
}

namespace captureRegionStreamTestLocal {

struct Ending {
    const char* name;
    bool stopFirst;
    std::function<void()> failure;
    std::optional<CaptureError::Case> seen;
};

}
using namespace captureRegionStreamTestLocal;

class CaptureRegionSamplerEnding : public testing::TestWithParam<Ending> { };

TEST_P(CaptureRegionSamplerEnding, WhatTheConsumerSees)
{
    const Ending& ending = GetParam();
    ScriptedRegion region;
    // Blocking at capture 2 leaves exactly one delivered frame to read after the stop.
    region.blockAt = ending.stopFirst ? 2 : 0;
    region.endWith = ending.failure;
    if (!ending.stopFirst) {
        // The first capture fails by itself.
        auto failing = std::make_shared<Sampler>(region.clock, [&](const Sampler::Cancellation&) -> QImage {
            ending.failure();
            return {};
        }, region.rateLog());
        ScreenRegionStream stream = Sampler::makeStream(failing);
        try {
            while (stream.frames().next()) { }
            EXPECT_FALSE(ending.seen) << "ended normally";
        } catch (const CaptureError& error) {
            // A kind never equals an empty optional, so an unexpected CaptureError fails here; a
            // CancelledError would go uncaught and fail the test too.
            EXPECT_EQ(error.kind(), ending.seen);
        }
        return;
    }
    ScreenRegionStream stream = region.stream();
    region.waitUntilBlocked();
    stream.stop(); // the running capture then fails as scripted
    ASSERT_TRUE(stream.frames().next()); // the frame taken before the stop
    try {
        EXPECT_FALSE(stream.frames().next());
        EXPECT_FALSE(ending.seen) << "ended normally";
    } catch (const CaptureError& error) {
        EXPECT_EQ(error.kind(), ending.seen);
    }
}

// The same noContent failure is reported while running but dropped after a stop, whereas lost
// permission is reported even then. Cancellation counts as a normal end both ways.
INSTANTIATE_TEST_SUITE_P(Endings, CaptureRegionSamplerEnding,
    testing::Values(Ending { "stopThenPermissionLost", true, [] { throw CaptureError::permissionDenied(); },
                        CaptureError::Case::permissionDenied },
        Ending { "stopThenOtherFailure", true, [] { throw CaptureError::noContent(); }, std::nullopt },
        Ending { "stopThenCancelled", true, [] { throw CancelledError(); }, std::nullopt },
        Ending { "failureWhileRunning", false, [] { throw CaptureError::noContent(); }, CaptureError::Case::noContent },
        Ending { "cancelledWhileRunning", false, [] { throw CancelledError(); }, std::nullopt }),
    [](const testing::TestParamInfo<Ending>& info) { return std::string(info.param.name); });

TEST(CaptureRegionSampler, DroppingTheStreamStopsTheProducer)
{
    ScriptedRegion region;
    region.blockAt = 3;
    std::optional<ScreenRegionStream> stream = region.stream();
    region.waitUntilBlocked();
    stream.reset(); // returns once the producer has ended
    // Zero shows that reset() waited for the blocked capture to unwind; otherwise it could still
    // be counted here.
    EXPECT_EQ(region.inFlight.load(), 0);
    EXPECT_EQ(region.calls, 3);
}
