/*
 * Checks three stages of recorded sound: a bounded queue that evicts its oldest audio, a mixer
 * that lays up to two sources on one 48 kHz timeline, and a stamper that works out when each piece
 * began from the moments its reads returned. Test buffers hold one constant value, so a sample
 * read back from the mix tells which sources were added there. The mixer hands its blocks to a
 * callback that gathers them for lookup by frame. The stamper is driven in two steps: each read
 * reports how many pieces are ready, and a stamp is then taken for each in order.
 */
#include "KivoVesk/Recording/AudioPieceStamper.h"
#include "KivoVesk/Recording/RecordingAudioFIFO.h"
#include "KivoVesk/Recording/RecordingAudioMixer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

using namespace kivo;

namespace {

// Every sample of every channel gets the same value. The start counts frames at the given rate;
// the queue tests rely on it, while the mixer tests place a buffer by the separate time passed to
// append.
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
    // The callback holds a pointer to this object, so the object must outlive each append or flush
    // it is given to.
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
    // Takes the presentation time's value as a frame number and two interleaved channels, and
    // reads the first channel. NAN means that no block has covered the frame yet, which differs
    // from silence at 0.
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
    // Each case meets a different limit. 93 buffers of 1024 frames make 95232, and one more would
    // make 96256, above the 96000 frames the next test sees kept. 96 buffers of 480 are just 46080
    // frames, so there the number of slots decides.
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
    // 100000 frames less the 96000 kept: the buffer is cut at its front, and its start moves on to
    // frame 4000.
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
    // One report covers both losses, because they adjoin: the held frames 0 to 2000, then the
    // first 4000 of the new buffer, up to 6000.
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
    // Half a second is 24000 frames, which go out as silence ahead of the sound. With a single
    // source enabled there is nothing to wait for, so all 480 frames follow at once.
    mixer.append(audioBuffer(0, 480, 0.6f), MediaTime(1, 2), false, out.deliver());
    EXPECT_EQ(out.frames(), 24000 + 480);
    EXPECT_EQ(out.sampleAt(23999), 0.0f);
    EXPECT_FLOAT_EQ(out.sampleAt(24000), 0.6f);
    for (const auto& b : out.blocks)
        EXPECT_LE(b.frameCount(), 1024);

    RecordingAudioMixer overlapping(true, true);
    MixedOutput sum;
    overlapping.append(audioBuffer(0, 2000, 0.6f), MediaTime(0, 1), false, sum.deliver());
    // Both sources are enabled and the second has not delivered, so 2000 frames, well within the
    // permitted lag, are held back.
    EXPECT_EQ(sum.frames(), 0);
    // The microphone covers frames 1000 to 4000 and the system audio 0 to 2000. Frame 500 has one
    // source, frame 1600 has 0.6 + 0.6 = 1.2 clamped to 1, and frame 2200 lies past the end of the
    // system audio.
    overlapping.append(audioBuffer(0, 3000, 0.6f), MediaTime(1000, 48000), true, sum.deliver());
    EXPECT_FLOAT_EQ(sum.sampleAt(500), 0.6f);
    EXPECT_FLOAT_EQ(sum.sampleAt(1600), 1.0f);
    EXPECT_TRUE(std::isnan(sum.sampleAt(2200))) << "the microphone waits for the system audio";
}

TEST(RecordingAudioMixing, TwoSourcesWaitForTheSlowerWithinALimit)
{
    RecordingAudioMixer mixer(true, true);
    MixedOutput out;
    const std::int64_t lag = RecordingAudioMixer::maximumLag;
    EXPECT_GE(lag, 36000) << "an input's pieces may be held back for 0.7 s";
    mixer.append(audioBuffer(0, 2 * lag, 0.25f), MediaTime(0, 1), false, out.deliver());
    // Of the 2 * lag frames supplied, the last lag frames stay back for the silent source; the
    // rest go out without it.
    EXPECT_EQ(out.frames(), lag);
    mixer.append(audioBuffer(0, 1000, 0.5f), MediaTime(0, 1), true, out.deliver());
    EXPECT_FLOAT_EQ(out.sampleAt(100), 0.25f) << "late microphone audio is not heard";
    // Starts 1000 frames past what has gone out and ends beyond the system audio, so the mix can
    // advance to 2 * lag. Frame lag + 1500 has both sources: 0.25 + 0.5.
    mixer.append(audioBuffer(0, lag, 0.5f), MediaTime(lag + 1000, 48000), true, out.deliver());
    EXPECT_EQ(out.frames(), 2 * lag);
    EXPECT_FLOAT_EQ(out.sampleAt(lag + 1500), 0.75f);
}

TEST(RecordingAudioMixing, ConvertsOtherRatesAndFlushesToTheLastSound)
{
    RecordingAudioMixer mixer(false, true);
    MixedOutput out;
    mixer.append(audioBuffer(0, 4410, 0.5f, 44100, 1), MediaTime(0, 1), true, out.deliver());
    // Each buffer lasts 0.1 s, or 4800 frames after conversion, and this one follows directly on
    // the first. Frame 7200 is therefore the middle of the second; the tolerances leave room for
    // the resampler.
    mixer.append(audioBuffer(0, 4410, 0.5f, 44100, 1), MediaTime(1, 10), true, out.deliver());
    // Ten seconds would be 480000 frames, but the output must end with the last sound, near frame
    // 9600.
    mixer.flush(MediaTime(10, 1), out.deliver());
    EXPECT_NEAR(static_cast<double>(out.frames()), 9600, 64);
    EXPECT_NEAR(out.sampleAt(7200), 0.5f, 0.05f) << "mono is spread to both channels";
    // A sample rate of zero must be refused with an exception.
    EXPECT_THROW(mixer.append(audioBuffer(0, 10, 0.5f, 0, 2), MediaTime(0, 1), true, out.deliver()), std::exception);
}

TEST(RecordingAudioMixing, LateBufferOnlyAddsFromTheCursor)
{
    RecordingAudioMixer mixer(true, false);
    MixedOutput out;
    mixer.append(audioBuffer(0, 2048, 0.1f), MediaTime(0, 1), false, out.deliver());
    // Covers frames 1024 to 3072, but 2048 frames have already gone out. Its first half is
    // dropped, so frame 1500 stays 0.1 rather than 0.3, and the remaining 1024 frames bring the
    // total to 3072.
    mixer.append(audioBuffer(0, 2048, 0.2f), MediaTime(1024, 48000), false, out.deliver());
    EXPECT_EQ(out.frames(), 3072);
    EXPECT_FLOAT_EQ(out.sampleAt(1500), 0.1f);
    EXPECT_FLOAT_EQ(out.sampleAt(2500), 0.2f);
}

// Pieces of 480 frames (10 ms) read from a sound server, modelled from the
// truth: piece k's sound ends at 1 + (k + 1) / 100 s (plus a real gap, where
// the input went quiet) and its read returns at that moment or later, never
// earlier. Every stamp must be the true start of its piece within a
// millisecond, whatever the pace of delivery.
TEST(RecordingAudioStamps, FollowTheSoundClockWhateverThePaceOfReading)
{
    struct Case {
        const char* name;
        int quietFrom = -1; // piece after which the input was quiet for `quiet` s
        double quiet = 0;
        // How long after its sound's end piece k's read returns.
        std::function<double(int k, double soundEnd)> delay;
    };
    // Piece 50 ends at 1.51 s; starved from 1.2 to 1.8 its delay is 0.29 + 0.0005, so it returns
    // at 1.8005. The small term per piece keeps the burst in order.
    const auto starved = [](double from, double until) {
        // The reader got no time from `from` to `until`: the reads in between
        // return at `until`, one after another.
        return [from, until](int k, double end) { return end > from && end < until ? until - end + k * 1e-5 : 0.0; };
    };
    // In the 7 ms case the reader gains 3 ms per piece on the sound and catches up near piece 217,
    // within the 300. In the last case the first piece after the quiet ends at 1.71 s, inside the
    // starved stretch, so its late read must not be taken for a longer gap.
    const std::vector<Case> cases {
        { "steady", -1, 0, [](int, double) { return 0.0; } },
        { "reads up to 4 ms late by turns", -1, 0, [](int k, double) { return k % 3 ? 0.004 * (k % 3) / 2 : 0.0; } },
        { "a reader starved for 0.6 s, then the kept sound at once", -1, 0, starved(1.2, 1.8) },
        { "a reader starved for 2 s", -1, 0, starved(1.15, 3.15) },
        { "a reader starved for 0.6 s, then cut short by other work: a read every 7 ms", -1, 0,
            [](int k, double end) { return end > 1.2 ? std::max(0.0, 1.8 + (k - 20) * 0.007 - end) : 0.0; } },
        { "the server hands over 0.3 s at once when the stream opens", -1, 0,
            [](int, double end) { return end < 1.3 ? 1.3 - end : 0.0; } },
        { "the server hands over four pieces at a time", -1, 0, [](int k, double) { return (3 - k % 4) * 0.01; } },
        { "a quiet input for 0.5 s", 20, 0.5, [](int, double) { return 0.0; } },
        { "a quiet input for 0.5 s, then a starved reader", 20, 0.5, starved(1.7, 2.0) },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AudioPieceStamper stamper(48000);
        std::vector<double> trueStarts, stamps;
        std::vector<std::pair<double, int>> reads;
        for (int k = 0; k < 300; ++k) {
            const double soundEnd = 1 + (k + 1) * 0.01 + (c.quietFrom >= 0 && k >= c.quietFrom ? c.quiet : 0);
            trueStarts.push_back(soundEnd - 0.01);
            reads.push_back({ soundEnd + c.delay(k, soundEnd), k });
        }
        double previousRead = 0;
        for (auto& [readAt, k] : reads) {
            readAt = std::max(readAt, previousRead); // one reader: in order
            previousRead = readAt;
            // The count may be zero while pieces are held, or cover several at once, so a stamp
            // belongs to the oldest piece not yet stamped, not necessarily to the one just read.
            for (int n = stamper.add(MediaTime::fromSeconds(readAt, 1'000'000), 480); n > 0; --n)
                stamps.push_back(stamper.stampOfNext(480).seconds());
        }
        for (int n = stamper.releaseAll(); n > 0; --n)
            stamps.push_back(stamper.stampOfNext(480).seconds());
        // Each piece must be stamped exactly once; the comparison by index below depends on it.
        ASSERT_EQ(stamps.size(), trueStarts.size());
        for (std::size_t k = 0; k < stamps.size(); ++k)
            ASSERT_NEAR(stamps[k], trueStarts[k], 0.001) << "piece " << k;
    }
}

// The start is held until the reads settle; a read late against the held
// pieces places them and is held itself; whatever is held goes out once the
// input ends, placed by what was seen: here nothing came back on time, so
// after a quiet stretch.
TEST(RecordingAudioStamps, HeldPiecesGoOutWhenTheInputEnds)
{
    AudioPieceStamper stamper(48000);
    std::vector<MediaTime> stamps;
    auto read = [&](double at) {
        for (int n = stamper.add(MediaTime::fromSeconds(at, 1'000'000), 480); n > 0; --n)
            stamps.push_back(stamper.stampOfNext(480));
    };
    for (int k = 0; k < 10; ++k)
        read(1.01 + k * 0.01);
    EXPECT_EQ(stamps.size(), 0u) << "the start is not settled in 0.1 s";
    read(2.0);
    EXPECT_EQ(stamps.size(), 10u) << "a late read places the pieces before it";
    read(2.01);
    EXPECT_EQ(stamps.size(), 10u) << "and is held itself";
    for (int n = stamper.releaseAll(); n > 0; --n)
        stamps.push_back(stamper.stampOfNext(480));
    ASSERT_EQ(stamps.size(), 12u);
    // The first read returned at 1.01 s and a piece lasts 10 ms. The ten pieces then follow each
    // other by exactly 480 frames.
    EXPECT_EQ(stamps[0], MediaTime(1, 1));
    EXPECT_EQ(stamps[9] - stamps[0], MediaTime(9 * 480, 48000));
    // Placed 10 ms before its own read at 2.0 s, instead of following on from the tenth piece,
    // which ended at 1.1 s.
    EXPECT_EQ(stamps[10], MediaTime::fromSeconds(1.99, 1'000'000));
    EXPECT_EQ(stamps[11] - stamps[10], MediaTime(480, 48000));
}
