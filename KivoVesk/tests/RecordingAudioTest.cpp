#include "KivoVesk/Recording/AudioPieceStamper.h"
#include "KivoVesk/Recording/RecordingAudioFIFO.h"
#include "KivoVesk/Recording/RecordingAudioMixer.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace kivo;

namespace {

AudioSampleBuffer audioBuffer(std::int64_t startFrame, std::int64_t frames, float value = 0.5f, int rate = 48000, int channels = 2)
{
    AudioSampleBuffer buffer;
    buffer.presentationTime = MediaTime(startFrame, rate);
    buffer.sampleRate = rate;
    buffer.channels = channels;
    buffer.samples.assign(static_cast<std::size_t>(frames * channels), value);
    return buffer;
}

struct MixedOutput {
    std::vector<AudioSampleBuffer> blocks;
    RecordingAudioMixer::Emit deliver()
    {
        return [this](AudioSampleBuffer b) { blocks.push_back(std::move(b)); };
    }
    std::int64_t frames() const
    {
        std::int64_t total = 0;
        for (const auto& b : blocks)
            total += b.frameCount();
        return total;
    }
    float sampleAt(std::int64_t frame) const
    {
        for (const auto& b : blocks) {
            std::int64_t start = b.presentationTime.value;
            if (frame >= start && frame < start + b.frameCount())
                return b.samples[static_cast<std::size_t>((frame - start) * 2)];
        }
        return NAN;
    }
};

}

TEST(RecordingAudioFIFOBounds, EvictsOldestByFramesOrSlots)
{
    struct Case {
        std::int64_t bufferFrames;
        int held;
    };
    for (const auto& c : std::vector<Case> { { 1024, 93 }, { 480, 96 } }) {
        RecordingAudioFIFO fifo;
        for (int i = 0; i < c.held; ++i)
            ASSERT_FALSE(fifo.append(audioBuffer(i * c.bufferFrames, c.bufferFrames)).has_value());
        EXPECT_EQ(fifo.count(), c.held);
        auto dropped = fifo.append(audioBuffer(c.held * c.bufferFrames, c.bufferFrames));
        ASSERT_TRUE(dropped.has_value());
        EXPECT_EQ(dropped->frames, c.bufferFrames);
        EXPECT_EQ(dropped->start, MediaTime(0, 48000));
        EXPECT_EQ(dropped->end, MediaTime(c.bufferFrames, 48000));
        EXPECT_EQ(fifo.count(), c.held);
        EXPECT_EQ(fifo.oldest()->presentationTime, MediaTime(c.bufferFrames, 48000));
    }
}

TEST(RecordingAudioFIFOBounds, OversizedBufferKeepsItsNewestAudio)
{
    RecordingAudioFIFO empty;
    auto dropped = empty.append(audioBuffer(0, 100000));
    ASSERT_TRUE(dropped.has_value());
    EXPECT_EQ(dropped->frames, 4000);
    EXPECT_EQ(dropped->start, MediaTime(0, 48000));
    EXPECT_EQ(dropped->end, MediaTime(4000, 48000));
    ASSERT_EQ(empty.count(), 1);
    EXPECT_EQ(empty.frameCount(), 96000);
    EXPECT_EQ(empty.oldest()->presentationTime, MediaTime(4000, 48000));
    EXPECT_EQ(empty.oldest()->end(), MediaTime(100000, 48000));

    RecordingAudioFIFO held;
    held.append(audioBuffer(0, 1000));
    held.append(audioBuffer(1000, 1000));
    auto both = held.append(audioBuffer(2000, 100000));
    ASSERT_TRUE(both.has_value());
    EXPECT_EQ(both->frames, 2000 + 4000);
    EXPECT_EQ(both->start, MediaTime(0, 48000));
    EXPECT_EQ(both->end, MediaTime(6000, 48000));
    EXPECT_EQ(held.count(), 1);
    EXPECT_EQ(held.oldest()->end(), MediaTime(102000, 48000));
}

TEST(RecordingAudioMixing, SilenceBeforeFirstSoundAndClamping)
{
    RecordingAudioMixer mixer(true, false);
    MixedOutput out;
    mixer.append(audioBuffer(0, 480, 0.6f), MediaTime(1, 2), false, out.deliver());
    EXPECT_EQ(out.frames(), 24000 + 480);
    EXPECT_EQ(out.sampleAt(23999), 0.0f);
    EXPECT_FLOAT_EQ(out.sampleAt(24000), 0.6f);
    for (const auto& b : out.blocks)
        EXPECT_LE(b.frameCount(), 1024);

    RecordingAudioMixer overlapping(true, true);
    MixedOutput sum;
    overlapping.append(audioBuffer(0, 2000, 0.6f), MediaTime(0, 1), false, sum.deliver());
    EXPECT_EQ(sum.frames(), 0);
    overlapping.append(audioBuffer(0, 3000, 0.6f), MediaTime(1000, 48000), true, sum.deliver());
    EXPECT_FLOAT_EQ(sum.sampleAt(500), 0.6f);
    EXPECT_FLOAT_EQ(sum.sampleAt(1600), 1.0f);
    EXPECT_TRUE(std::isnan(sum.sampleAt(2200))) << "the microphone waits for the system audio";
}

TEST(RecordingAudioMixing, TwoSourcesWaitForTheSlowerWithinALimit)
{
    RecordingAudioMixer mixer(true, true);
    MixedOutput out;
    mixer.append(audioBuffer(0, 24000, 0.25f), MediaTime(0, 1), false, out.deliver());
    EXPECT_EQ(out.frames(), 24000 - 12000);
    mixer.append(audioBuffer(0, 1000, 0.5f), MediaTime(0, 1), true, out.deliver());
    EXPECT_FLOAT_EQ(out.sampleAt(100), 0.25f) << "late microphone audio is not heard";
    mixer.append(audioBuffer(0, 12000, 0.5f), MediaTime(13000, 48000), true, out.deliver());
    EXPECT_EQ(out.frames(), 24000);
    EXPECT_FLOAT_EQ(out.sampleAt(13500), 0.75f);
}

TEST(RecordingAudioMixing, ConvertsOtherRatesAndFlushesToTheLastSound)
{
    RecordingAudioMixer mixer(false, true);
    MixedOutput out;
    mixer.append(audioBuffer(0, 4410, 0.5f, 44100, 1), MediaTime(0, 1), true, out.deliver());
    mixer.append(audioBuffer(0, 4410, 0.5f, 44100, 1), MediaTime(1, 10), true, out.deliver());
    mixer.flush(MediaTime(10, 1), out.deliver());
    EXPECT_NEAR(static_cast<double>(out.frames()), 9600, 64);
    EXPECT_NEAR(out.sampleAt(7200), 0.5f, 0.05f) << "mono is spread to both channels";
    EXPECT_THROW(mixer.append(audioBuffer(0, 10, 0.5f, 0, 2), MediaTime(0, 1), true, out.deliver()), std::exception);
}

TEST(RecordingAudioMixing, LateBufferOnlyAddsFromTheCursor)
{
    RecordingAudioMixer mixer(true, false);
    MixedOutput out;
    mixer.append(audioBuffer(0, 2048, 0.1f), MediaTime(0, 1), false, out.deliver());
    mixer.append(audioBuffer(0, 2048, 0.2f), MediaTime(1024, 48000), false, out.deliver());
    EXPECT_EQ(out.frames(), 3072);
    EXPECT_FLOAT_EQ(out.sampleAt(1500), 0.1f);
    EXPECT_FLOAT_EQ(out.sampleAt(2500), 0.2f);
}

// Pieces of 480 frames read from a sound server: each stamp must follow the last
// without a gap unless delivery really paused.
TEST(RecordingAudioStamps, FollowTheSampleCountUnlessDeliveryPauses)
{
    struct Case {
        const char* name;
        std::vector<double> readAt;
        std::size_t gapBefore; // index of the piece after a gap, 0 for none
        double gap;
    };
    Case steady { "steady", {}, 0, 0 };
    Case jittery { "reads 4 ms early and late by turns", {}, 0, 0 };
    Case burst { "a late read, then the backlog at once", {}, 0, 0 };
    Case stalled { "a suspended input resumes after 0.5 s", {}, 20, 0.5 };
    Case slowStart { "a slow first read", {}, 0, 0 };
    for (int k = 0; k < 40; ++k) {
        steady.readAt.push_back(1 + k * 0.01);
        jittery.readAt.push_back(1 + k * 0.01 + (k % 2 ? 0.004 : -0.004));
        burst.readAt.push_back(k < 10 ? 1 + k * 0.01 : k < 25 ? 1.25 + k * 0.0001 : 1 + k * 0.01);
        stalled.readAt.push_back(1 + k * 0.01 + (k >= 20 ? 0.5 : 0));
        slowStart.readAt.push_back(k == 0 ? 1.15 : 1 + k * 0.01);
    }
    for (const auto& c : { steady, jittery, burst, stalled, slowStart }) {
        SCOPED_TRACE(c.name);
        AudioPieceStamper stamper(48000);
        std::vector<MediaTime> stamps;
        for (double readAt : c.readAt)
            stamps.push_back(stamper.stamp(MediaTime::fromSeconds(readAt, 1'000'000), 480));
        EXPECT_NEAR(stamps.front().seconds(), c.readAt.front() - 0.01, 1e-6) << "the first piece ends when it arrives";
        for (std::size_t k = 1; k < stamps.size(); ++k) {
            const double step = (stamps[k] - stamps[k - 1]).seconds();
            EXPECT_NEAR(step, k == c.gapBefore ? 0.01 + c.gap : 0.01, 1e-6) << "piece " << k;
        }
    }
}

// The start-up backlog: 30 pieces handed over at once, then steady delivery. The
// backlog ends where the first waiting read's piece begins.
TEST(RecordingAudioStamps, StartUpBacklogIsCountedBackFromTheFirstWait)
{
    AudioPieceStamper stamper(48000);
    const auto backlog = stamper.stampBacklog(MediaTime(2, 1), std::vector<std::int64_t>(31, 480));
    ASSERT_EQ(backlog.size(), 31u);
    EXPECT_EQ(backlog.front(), MediaTime(2, 1) - MediaTime(31 * 480, 48000));
    EXPECT_EQ(backlog.back(), MediaTime(2, 1) - MediaTime(480, 48000));
    for (std::size_t k = 1; k < backlog.size(); ++k)
        EXPECT_EQ(backlog[k] - backlog[k - 1], MediaTime(480, 48000));
    // On from there by the count, no gap although the backlog was longer than a stall.
    EXPECT_EQ(stamper.stamp(MediaTime::fromSeconds(2.01, 1'000'000), 480), MediaTime(2, 1));
    EXPECT_EQ(stamper.stamp(MediaTime::fromSeconds(2.02, 1'000'000), 480), MediaTime(2, 1) + MediaTime(480, 48000));
}
