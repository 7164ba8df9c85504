#include "KivoVesk/Recording/RecordingEncoder.h"
#include "RecordingTestSupport.h"
#include "testsupport/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <sstream>

using namespace kivo;
using namespace kivo::recordingtest;

namespace {

constexpr int fps = 30;
constexpr std::int64_t samplesPerFrame = 48000 / fps;

QImage grey(int level)
{
    QImage image(160, 120, QImage::Format_RGB32);
    image.fill(qRgb(level, level, level));
    return image;
}

// 1024 frames of a 1 kHz tone from sample `at` (the mixer's block), the same on both channels.
AudioSampleBuffer toneBlock(std::int64_t at)
{
    AudioSampleBuffer buffer;
    buffer.presentationTime = MediaTime(at, 48000);
    for (std::int64_t i = at; i < at + 1024; ++i) {
        const float v = 0.5f * static_cast<float>(std::sin(2 * M_PI * 1000 * static_cast<double>(i) / 48000.0));
        buffer.samples.insert(buffer.samples.end(), { v, v });
    }
    return buffer;
}

std::vector<long> soundPacketTimes(const std::filesystem::path& file)
{
    std::istringstream lines(commandOutput("ffprobe -v error -select_streams a -show_entries packet=pts -of csv=p=0 " + quoted(file)));
    std::vector<long> times;
    for (std::string line; std::getline(lines, line);)
        if (!line.empty())
            times.push_back(std::stol(line));
    return times;
}

// Where (s) the movie's sound first holds 10 ms of the tone.
double toneOnset(const std::filesystem::path& file)
{
    const std::string raw = commandOutput("ffmpeg -v error -i " + quoted(file) + " -vn -ac 1 -f f32le - 2>/dev/null");
    std::vector<float> samples(raw.size() / sizeof(float));
    std::memcpy(samples.data(), raw.data(), samples.size() * sizeof(float));
    for (std::size_t window = 0; (window + 1) * 480 <= samples.size(); ++window) {
        double energy = 0;
        for (std::size_t i = window * 480; i < (window + 1) * 480; ++i)
            energy += samples[i] * samples[i];
        if (std::sqrt(energy / 480) > 0.25)
            return static_cast<double>(window) / 100;
    }
    return -1;
}

}

// The sound of a recording reaches the encoder whenever the machine lets it:
// on a starved one, after the pictures of many seconds (which the muxer then
// writes without waiting for it), and it may begin after the first picture.
// Either way its packets rise from the movie's start, the index is moved to
// the front, and the tone lies where it was taken, as long as the pictures.
TEST(RecordingEncoderSoundTimes, SoundThatComesLateOrBeginsLateKeepsItsPlace)
{
    SKIP_OR_FAIL_WITHOUT_PEER(haveFFmpegTools(), "ffmpeg and ffprobe");
    struct Case {
        const char* name;
        int picturesBeforeSound; // handed over before any sound
        std::int64_t soundFrom; // the tone's first sample
    };
    const std::vector<Case> cases {
        { "the sound from the start comes after eleven seconds of pictures", 11 * fps, 0 },
        { "the sound begins half a second in", 0, 24000 },
    };
    constexpr int pictures = 12 * fps;
    RecordingEncoder::Settings settings;
    settings.width = 160;
    settings.height = 120;
    settings.hasAudio = true;
    settings.preset = "ultrafast";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::TemporaryFolder folder;
        settings.file = folder / "sound.mp4";
        RecordingEncoder encoder(settings);
        std::int64_t nextSound = c.soundFrom;
        auto soundUpTo = [&](std::int64_t end) {
            for (; nextSound + 1024 <= end; nextSound += 1024)
                encoder.encodeAudio(toneBlock(nextSound));
        };
        for (int k = 0; k < pictures; ++k) {
            encoder.encodeVideo(grey(k % 200), k);
            if (k >= c.picturesBeforeSound)
                soundUpTo((k + 1) * samplesPerFrame);
        }
        soundUpTo(pictures * samplesPerFrame);
        ASSERT_NO_THROW(encoder.finish(pictures));

        const auto boxes = topLevelBoxes(settings.file);
        EXPECT_EQ(std::count(boxes.begin(), boxes.end(), "moof"), 0) << "the movie stayed in fragments: its index was not moved";
        const std::vector<long> times = soundPacketTimes(settings.file);
        ASSERT_GT(times.size(), 500u);
        const auto notRising = std::adjacent_find(times.begin(), times.end(), std::greater_equal<>());
        EXPECT_EQ(notRising, times.end()) << "sound packet " << (notRising - times.begin()) << " at " << *notRising << " is followed by one no later";
        const auto movie = probeMovie(settings.file);
        const ProbedStream* video = movie.stream("video");
        const ProbedStream* sound = movie.stream("audio");
        ASSERT_TRUE(video && sound);
        EXPECT_NEAR(sound->startTime, video->startTime, 0.001);
        EXPECT_NEAR(sound->duration, video->duration, 1.0 / fps);
        EXPECT_NEAR(toneOnset(settings.file), static_cast<double>(c.soundFrom) / 48000, 0.011);
    }
}
