// A busy machine stops a recording's encoder for a while: the pictures taken
// meanwhile wait for it, up to the writer's bound in time and memory, and are
// in the movie once it runs again. The encoder is held at a known picture
// (not raced with a sleep); ffprobe and ffmpeg read the movie back.

#include "KivoVesk/Recording/RecordingError.h"
#include "KivoVesk/Recording/RecordingVideoEncoderSelection.h"
#include "KivoVesk/Recording/RecordingWriter.h"
#include "KivoVesk/Recording/ScreenRecorder.h"
#include "RecordingTestSupport.h"
#include "testsupport/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <functional>
#include <future>
#include <numeric>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

using namespace kivo;
using namespace kivo::recordingtest;

namespace {

constexpr int stallFps = 30;
constexpr std::size_t stallPictureBytes = std::size_t(CounterWindow::width) * CounterWindow::height * 4;

struct EncoderStallCase {
    std::string name;
    std::size_t backlogBytes;
    double backlogSeconds;
    int heldPictures; // handed over while the encoder is held, the first one included
    int dropped; // of those, the ones that found the queue full
};

// A recording of the counter window at 30 fps without sound, into `file`.
RecordingWriter::Settings counterWindowRecording(const std::filesystem::path& file)
{
    RecordingWriter::Settings settings;
    settings.file = file;
    settings.width = CounterWindow::width;
    settings.height = CounterWindow::height;
    settings.options.frameRate = RecordingFrameRate::fps30;
    settings.options.systemAudio = false;
    return settings;
}

// Holds the encoder before its picture `at` (counted from 0), as a machine too
// busy for it would, until released; released at the latest when it goes,
// which must be after the writer it was given to.
class EncoderHold {
public:
    EncoderHold(RecordingWriter::Settings& settings, int at)
        : m_released(m_release.get_future().share())
    {
        settings.beforeEncodingPicture = [this, at, released = m_released] {
            if (m_started++ == at) {
                m_held.set_value();
                released.wait();
            }
        };
    }
    ~EncoderHold() { release(); }
    EncoderHold(const EncoderHold&) = delete;
    EncoderHold& operator=(const EncoderHold&) = delete;

    // Pictures the encoder has begun, the held one included.
    int started() const { return m_started.load(); }
    // Hands pictures `from` to `to` (included) over as a screen at its pace
    // would: each once the encoder has begun the one before. False when the
    // encoder stopped taking them.
    bool handAtTheEncodersPace(int from, int to, const std::function<void(int)>& hand) const
    {
        for (int k = from; k <= to; ++k) {
            if (!waitFor([&] { return started() >= k; }, 120))
                return false;
            hand(k);
        }
        return true;
    }
    bool waitUntilHeld() { return m_heldNow.wait_for(std::chrono::seconds(120)) == std::future_status::ready; }
    void release()
    {
        if (m_released.wait_for(std::chrono::seconds(0)) != std::future_status::ready)
            m_release.set_value();
    }

private:
    std::promise<void> m_held;
    std::future<void> m_heldNow = m_held.get_future();
    std::promise<void> m_release;
    std::shared_future<void> m_released;
    std::atomic<int> m_started { 0 };
};

// Ends the movie at `end` and waits until it is written; a failure fails the test.
void finishMovie(RecordingWriter& writer, MediaTime end)
{
    std::promise<RecordingWriter::Result> finished;
    writer.finish(end, [&](RecordingWriter::Result result) { finished.set_value(std::move(result)); });
    const auto result = finished.get_future().get();
    ASSERT_TRUE(std::holds_alternative<std::filesystem::path>(result)) << recordingFailureMessage(std::get<std::exception_ptr>(result));
}

int countedVideoFrames(const std::filesystem::path& file)
{
    return std::atoi(commandOutput("ffprobe -v error -select_streams v -count_frames -show_entries stream=nb_read_frames -of csv=p=0 "
        + quoted(file) + " 2>/dev/null")
                         .c_str());
}

}

TEST(RecordingEncoderStall, PicturesWaitForAHeldEncoderUpToTheBound)
{
    SKIP_OR_FAIL_WITHOUT_PEER(haveFFmpegTools(), "ffmpeg and ffprobe");
    const std::size_t standardBytes = RecordingWriter::Settings().encodeBacklogBytes;
    const double standardSeconds = RecordingWriter::Settings().encodeBacklogSeconds;
    const std::vector<EncoderStallCase> cases {
        // At 320 x 240 the standard bound is four seconds of pictures (35 MB of 64 MiB).
        { "a 3 s stall loses nothing", standardBytes, standardSeconds, 90, 0 },
        { "a 4 s stall fills the queue exactly", standardBytes, standardSeconds, 120, 0 },
        { "a 5 s stall loses what is past 4 s", standardBytes, standardSeconds, 150, 30 },
        { "a bound of 1 s of pictures", standardBytes, 1, 50, 20 },
        { "a bound of 12 pictures' memory", 12 * stallPictureBytes, standardSeconds, 40, 28 },
        { "never fewer than eight pictures wait", 2 * stallPictureBytes, standardSeconds, 20, 12 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::TemporaryFolder folder;
        RecordingWriter::Settings settings = counterWindowRecording(folder / "held.mp4");
        settings.encodeBacklogBytes = c.backlogBytes;
        settings.encodeBacklogSeconds = c.backlogSeconds;
        EncoderHold hold(settings, 0);
        const int capacity = c.heldPictures - c.dropped;
        std::vector<int> expected;
        {
            RecordingWriter writer(settings);
            const MediaTime origin(50, 1);
            auto hand = [&](int k) { writer.appendScreenFrame(counterPicture(k), origin + MediaTime(k, stallFps)); };
            hand(0);
            ASSERT_TRUE(hold.waitUntilHeld());
            for (int k = 1; k < c.heldPictures; ++k)
                hand(k);
            EXPECT_EQ(writer.droppedFrames(), c.dropped);
            EXPECT_EQ(writer.deepestEncodeBacklog(), capacity);
            EXPECT_LE(writer.largestEncodeBacklogBytes(),
                std::max(c.backlogBytes, RecordingWriter::minimumEncodeBacklog * stallPictureBytes));
            for (int k = 0; k < capacity; ++k)
                expected.push_back(k);

            // The encoder runs again and works through what waited; a second
            // more afterwards, each picture handed over once the encoder has
            // taken the one before (as a screen at its pace), all goes in.
            hold.release();
            for (int k = c.heldPictures; k < c.heldPictures + stallFps; ++k) {
                ASSERT_TRUE(waitFor([&] { return hold.started() >= static_cast<int>(expected.size()); }, 120));
                hand(k);
                expected.push_back(k);
            }
            EXPECT_EQ(writer.droppedFrames(), c.dropped);
            finishMovie(writer, origin + MediaTime(c.heldPictures + stallFps, stallFps));
        }

        // Every picture that waited is in the movie once, in order; a dropped
        // one's slot is held by the picture before it, so the movie still
        // lasts as long as it was recorded.
        EXPECT_EQ(countedVideoFrames(settings.file), static_cast<int>(expected.size()));
        const CounterRun run = readCounters(settings.file);
        EXPECT_EQ(run.unreadable, 0);
        EXPECT_EQ(run.values, expected);
        const auto movie = probeMovie(settings.file);
        ASSERT_TRUE(movie.readable);
        EXPECT_NEAR(movie.duration, static_cast<double>(c.heldPictures + stallFps) / stallFps, 1.0 / stallFps);
    }
}

// How many pictures may wait at the sizes a user records: seconds of them at
// a small size, no more than the capture keeps ready at a large one (a picture
// past those is a fresh buffer whose page faults slow the capture).
TEST(RecordingEncoderStall, TheQueueHoldsSecondsAtASmallSizeAndEightPicturesAtALargeOne)
{
    struct SizeCase {
        int width;
        int height;
        RecordingFrameRate rate;
        int pictures;
    };
    const std::vector<SizeCase> cases {
        { 320, 240, RecordingFrameRate::fps30, 120 },
        { 320, 240, RecordingFrameRate::fps60, 218 },
        { 1280, 720, RecordingFrameRate::fps30, 18 },
        { 1920, 1080, RecordingFrameRate::fps60, 8 },
        { 3840, 2160, RecordingFrameRate::fps60, 8 },
    };
    for (const auto& c : cases) {
        RecordingWriter::Settings settings;
        settings.width = c.width;
        settings.height = c.height;
        settings.options.frameRate = c.rate;
        EXPECT_EQ(RecordingWriter::encodeBacklogFrames(settings), c.pictures) << c.width << "x" << c.height << "@" << int(c.rate);
    }
}

// An encoder held up past the governor's patience is switched to the faster
// preset before it takes the next picture, the first of those that waited,
// not once it has worked through them all at the slow preset: the switch's
// key frame is at the held picture, and every picture is in the movie in order.
TEST(RecordingEncoderStall, TheFasterPresetTakesOverAtTheFirstPictureThatWaited)
{
    SKIP_OR_FAIL_WITHOUT_PEER(haveFFmpegTools(), "ffmpeg and ffprobe");
    test::TemporaryFolder folder;
    RecordingWriter::Settings settings = counterWindowRecording(folder / "switched.mp4");
    // Past the first second (no judgement while the encoder opens) and off
    // the encoder's own key frames, one a second.
    constexpr int heldAt = 35;
    constexpr int pictures = 100;
    EncoderHold hold(settings, heldAt);
    {
        RecordingWriter writer(settings);
        ASSERT_EQ(writer.videoEncoder().encoder, "libx264");
        const MediaTime origin(50, 1);
        auto hand = [&](int k) { writer.appendScreenFrame(counterPicture(k), origin + MediaTime(k, stallFps)); };
        // At the screen's pace: each picture once the encoder has taken the one before.
        ASSERT_TRUE(hold.handAtTheEncodersPace(0, heldAt, hand));
        ASSERT_TRUE(hold.waitUntilHeld());
        EXPECT_FALSE(writer.presetStepSeconds());
        // Held for a second: the queue deep for longer than the governor waits.
        for (int k = heldAt + 1; k <= heldAt + stallFps; ++k)
            hand(k);
        ASSERT_TRUE(writer.presetStepSeconds());
        EXPECT_GT(*writer.presetStepSeconds(), static_cast<double>(heldAt) / stallFps);
        hold.release();
        ASSERT_TRUE(hold.handAtTheEncodersPace(heldAt + stallFps + 1, pictures - 1, hand));
        EXPECT_EQ(writer.droppedFrames(), 0);
        finishMovie(writer, origin + MediaTime(pictures, stallFps));
    }
    // The new encoder begins with a key frame: at the held picture (a picture
    // that differs little from the one before, so no scene cut of the
    // encoder's own puts one there).
    const std::vector<int> keys = movieKeyFrames(settings.file);
    std::string listed;
    for (int key : keys)
        listed += " " + std::to_string(key);
    EXPECT_NE(std::find(keys.begin(), keys.end(), heldAt), keys.end()) << "key frames at" << listed;
    std::vector<int> expected(pictures);
    std::iota(expected.begin(), expected.end(), 0);
    const CounterRun run = readCounters(settings.file);
    EXPECT_EQ(run.unreadable, 0);
    EXPECT_EQ(run.values, expected);
}

// A recording that starts on cores other programs keep busy begins on the
// fastest preset and has no step left; one with room (or unmeasured) begins
// on the standard preset and steps down once held behind. Every start warms
// its encoder up before the first picture (its memory faulted in off the
// movie's time).
// Either way the movie holds every picture from its first.
TEST(RecordingEncoderStall, ABusyStartBeginsOnTheFastestPresetWithNoStepLeft)
{
    SKIP_OR_FAIL_WITHOUT_PEER(haveFFmpegTools(), "ffmpeg and ffprobe");
    struct Case {
        std::string name;
        std::optional<double> freeCores;
        std::string startingPreset;
        int warmUp;
        bool steps;
        std::vector<std::string> moviePresets;
    };
    const std::vector<Case> cases {
        { "cores left free", 1.5, "veryfast", 4, true, { "veryfast", "superfast" } },
        { "unmeasured", std::nullopt, "veryfast", 4, true, { "veryfast", "superfast" } },
        { "no core left free", 0.0, "ultrafast", 4, false, { "ultrafast" } },
    };
    constexpr int heldAt = 35;
    constexpr int pictures = 100;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TemporaryFolder folder;
        RecordingWriter::Settings settings = counterWindowRecording(folder / "started.mp4");
        settings.freeCoresAtStart = c.freeCores;
        EncoderHold hold(settings, heldAt);
        {
            RecordingWriter writer(settings);
            ASSERT_EQ(writer.videoEncoder().encoder, "libx264");
            EXPECT_EQ(writer.startingPreset(), c.startingPreset);
            EXPECT_EQ(writer.encoderWarmUpPictures(), c.warmUp);
            const MediaTime origin(50, 1);
            auto hand = [&](int k) { writer.appendScreenFrame(counterPicture(k), origin + MediaTime(k, stallFps)); };
            ASSERT_TRUE(hold.handAtTheEncodersPace(0, heldAt, hand));
            ASSERT_TRUE(hold.waitUntilHeld());
            // Held for a second: deep for longer than the governor waits.
            for (int k = heldAt + 1; k <= heldAt + stallFps; ++k)
                hand(k);
            EXPECT_EQ(writer.presetStepSeconds().has_value(), c.steps);
            hold.release();
            ASSERT_TRUE(hold.handAtTheEncodersPace(heldAt + stallFps + 1, pictures - 1, hand));
            EXPECT_EQ(writer.droppedFrames(), 0);
            finishMovie(writer, origin + MediaTime(pictures, stallFps));
        }
        EXPECT_EQ(libx264PresetsInMovie(settings.file), c.moviePresets);
        // Even the fastest start keeps the coding tools that make a screen's
        // movie small and clean: CABAC, the 8 x 8 transform (High profile) and
        // the deblocking filter.
        EXPECT_EQ(movieVideoProfile(settings.file), "High");
        const std::vector<std::string> used = libx264SettingsInMovie(settings.file);
        EXPECT_EQ(used.size(), c.moviePresets.size());
        for (const std::string& encoder : used) {
            EXPECT_NE(encoder.find(" cabac=1 "), std::string::npos) << encoder;
            EXPECT_NE(encoder.find(" 8x8dct=1 "), std::string::npos) << encoder;
            EXPECT_NE(encoder.find(" deblock=1:"), std::string::npos) << encoder;
        }
        std::vector<int> expected(pictures);
        std::iota(expected.begin(), expected.end(), 0);
        const CounterRun run = readCounters(settings.file);
        EXPECT_EQ(run.unreadable, 0);
        EXPECT_EQ(run.values, expected);
    }
}

// The frames a recording takes while its encoder opens come to it all at
// once, on top of the live ones. Those of the movie's first seconds that find
// its queue full wait for room (as many again as the queue holds) and are
// handed over as it takes pictures: each is in the movie at its own slot. A
// stall later in the recording is held by the queue's own bound only.
TEST(RecordingEncoderStall, TheStartsPicturesWaitForRoomAndKeepTheirSlots)
{
    SKIP_OR_FAIL_WITHOUT_PEER(haveFFmpegTools(), "ffmpeg and ffprobe");
    struct StartCase {
        std::string name;
        int startHeld;
        int heldAt; // the picture the encoder is held at
        int heldPictures; // handed over while it is held, that one included
        int dropped; // of those, the newest
    };
    // The encoder's queue holds eight pictures here, the held one among them.
    const std::vector<StartCase> cases {
        { "an opening's pictures all wait for room", 8, 0, 16, 0 },
        { "past both bounds the newest are left out", 8, 0, 20, 4 },
        { "within the first seconds", 8, 45, 16, 0 },
        { "without room for the start", 0, 0, 16, 8 },
        { "a stall after the start", 8, 75, 16, 8 },
    };
    for (const StartCase& c : cases) {
        SCOPED_TRACE(c.name);
        test::TemporaryFolder folder;
        RecordingWriter::Settings settings = counterWindowRecording(folder / "start.mp4");
        settings.encodeBacklogBytes = RecordingWriter::minimumEncodeBacklog * stallPictureBytes;
        settings.startHeldFrames = c.startHeld;
        EncoderHold hold(settings, c.heldAt);
        const int handed = c.heldAt + c.heldPictures + stallFps;
        std::vector<int> expected;
        for (int k = 0; k < handed; ++k)
            if (k < c.heldAt + c.heldPictures - c.dropped || k >= c.heldAt + c.heldPictures)
                expected.push_back(k);
        {
            RecordingWriter writer(settings);
            const MediaTime origin(50, 1);
            auto hand = [&](int k) { writer.appendScreenFrame(counterPicture(k), origin + MediaTime(k, stallFps)); };
            ASSERT_TRUE(hold.handAtTheEncodersPace(0, c.heldAt, hand));
            ASSERT_TRUE(hold.waitUntilHeld());
            for (int k = c.heldAt + 1; k < c.heldAt + c.heldPictures; ++k)
                hand(k);
            EXPECT_EQ(writer.droppedFrames(), c.dropped);
            EXPECT_EQ(writer.deepestEncodeBacklog(), RecordingWriter::minimumEncodeBacklog);
            // A second more once the encoder runs again, each picture once it
            // has begun all it was given: what waited goes to it first, as it
            // makes room, and nothing more is lost.
            hold.release();
            for (int k = c.heldAt + c.heldPictures; k < handed; ++k) {
                ASSERT_TRUE(waitFor([&] { return hold.started() >= writer.appendedFrames(); }, 120));
                hand(k);
            }
            EXPECT_EQ(writer.droppedFrames(), c.dropped);
            finishMovie(writer, origin + MediaTime(handed, stallFps));
        }
        // Which picture each frame shows, and at what time ffprobe reads it.
        const CounterRun run = readCounters(settings.file);
        EXPECT_EQ(run.unreadable, 0);
        EXPECT_EQ(run.values, expected);
        std::vector<int> atSlots;
        std::istringstream times(commandOutput(
            "ffprobe -v error -select_streams v -show_entries frame=pts_time -of csv=p=0 " + quoted(settings.file) + " 2>/dev/null"));
        for (std::string line; std::getline(times, line);)
            if (!line.empty())
                atSlots.push_back(static_cast<int>(std::lround(std::atof(line.c_str()) * stallFps)));
        EXPECT_EQ(atSlots, expected) << "each picture at the slot it was taken for";
    }
}
