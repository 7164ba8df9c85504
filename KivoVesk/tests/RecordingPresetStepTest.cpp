// A recording whose encoder switches to a faster preset part way stays one
// movie that every player decodes: ffprobe and ffmpeg read it back.

#include "KivoVesk/Recording/RecordingEncoder.h"
#include "RecordingTestSupport.h"
#include "testsupport/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

using namespace kivo;
using namespace kivo::recordingtest;

namespace {

RecordingEncoder::Settings softwareEncoderSettings(const std::filesystem::path& file)
{
    RecordingEncoder::Settings settings;
    settings.file = file;
    settings.width = CounterWindow::width;
    settings.height = CounterWindow::height;
    // No render node: the software encoder, whatever GPU the machine has.
    settings.probe.renderNodes = [] { return std::vector<std::string> {}; };
    settings.probe.hasEncoder = [](const std::string& encoder) { return encoder == "libx264"; };
    return settings;
}

}

TEST(RecordingPresetStep, AMovieThatStepsDownToAFasterPresetDecodesWhole)
{
    SKIP_OR_FAIL_WITHOUT_PEER(haveFFmpegTools(), "ffmpeg and ffprobe");
    test::TemporaryFolder folder;
    RecordingEncoder::Settings settings = softwareEncoderSettings(folder / "stepped.mp4");
    {
        RecordingEncoder encoder(settings);
        ASSERT_EQ(encoder.videoEncoder().encoder, "libx264");
        for (int frame = 0; frame < 40; ++frame) {
            if (frame == 20) {
                EXPECT_EQ(encoder.stepDownPreset(), std::optional<std::string>("superfast"));
                EXPECT_EQ(encoder.preset(), "superfast");
                // Past superfast no preset keeps the stream's headers: the encoder stays as it is.
                EXPECT_EQ(encoder.stepDownPreset(), std::nullopt);
                EXPECT_EQ(encoder.preset(), "superfast");
            }
            encoder.encodeVideo(counterPicture(frame), frame);
        }
        encoder.finish(40);
    }

    // One stream, decoded without a complaint, a key frame where the faster encoder took over.
    EXPECT_EQ(commandOutput("ffmpeg -v error -i " + quoted(settings.file) + " -f null - 2>&1"), "");
    int index = 0;
    const std::vector<int> keyFrames = movieKeyFrames(settings.file, &index);
    EXPECT_EQ(index, 40);
    // (The encoder may add a key frame of its own where the counter's blocks all change.)
    ASSERT_FALSE(keyFrames.empty());
    EXPECT_EQ(keyFrames.front(), 0);
    EXPECT_NE(std::find(keyFrames.begin(), keyFrames.end(), 20), keyFrames.end()) << "no key frame where the faster preset took over";

    // Every picture, before and after the switch, shows its own counter.
    const auto frames = decodeGreyFrames(settings.file, CounterWindow::width, CounterWindow::height);
    ASSERT_EQ(frames.size(), 40u);
    for (std::size_t i = 0; i < frames.size(); ++i)
        EXPECT_EQ(CounterWindow::decode(frames[i], CounterWindow::width), static_cast<int>(i)) << "frame " << i;
}

// An encoder warmed up with pictures of its own before the movie's first
// writes none of them: the movie starts at its first picture, a key frame
// carrying the encoder's notes, and every picture after shows its own counter.
TEST(RecordingPresetStep, AWarmedUpEncoderWritesOnlyTheMoviesPictures)
{
    SKIP_OR_FAIL_WITHOUT_PEER(haveFFmpegTools(), "ffmpeg and ffprobe");
    struct Case {
        std::string name;
        int warmUp;
        std::optional<int> stepAt;
        std::vector<int> keyFrames;
        std::vector<std::string> presets;
    };
    const std::vector<Case> cases {
        { "not warmed up", 0, std::nullopt, { 0 }, { "veryfast" } },
        { "warmed up", 4, std::nullopt, { 0 }, { "veryfast" } },
        { "warmed up, then a step", 4, 20, { 0, 20 }, { "veryfast", "superfast" } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TemporaryFolder folder;
        RecordingEncoder::Settings settings = softwareEncoderSettings(folder / "warm.mp4");
        settings.warmUpPictures = c.warmUp;
        {
            RecordingEncoder encoder(settings);
            for (int frame = 0; frame < 40; ++frame) {
                if (c.stepAt && frame == *c.stepAt)
                    ASSERT_TRUE(encoder.stepDownPreset());
                encoder.encodeVideo(counterPicture(frame), frame);
            }
            encoder.finish(40);
        }
        EXPECT_EQ(commandOutput("ffmpeg -v error -i " + quoted(settings.file) + " -f null - 2>&1"), "");
        int pictures = 0;
        std::vector<int> keyFrames = movieKeyFrames(settings.file, &pictures);
        EXPECT_EQ(pictures, 40);
        // (The encoder may add a key frame of its own where the counter's blocks all change.)
        for (int key : c.keyFrames)
            EXPECT_NE(std::find(keyFrames.begin(), keyFrames.end(), key), keyFrames.end()) << "no key frame at " << key;
        EXPECT_EQ(libx264PresetsInMovie(settings.file), c.presets);
        const auto movie = probeMovie(settings.file);
        ASSERT_TRUE(movie.readable);
        EXPECT_NEAR(movie.duration, 40.0 / 30, 1.0 / 30);
        const auto frames = decodeGreyFrames(settings.file, CounterWindow::width, CounterWindow::height);
        ASSERT_EQ(frames.size(), 40u);
        for (std::size_t i = 0; i < frames.size(); ++i)
            EXPECT_EQ(CounterWindow::decode(frames[i], CounterWindow::width), static_cast<int>(i)) << "frame " << i;
    }
}
