#include "KivoVesk/Recording/InterruptedRecording.h"
#include "KivoVesk/Recording/RecordingEncoder.h"
#include "RecordingTestSupport.h"
#include "testsupport/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <signal.h>

using namespace kivo;

namespace {

constexpr int interruptedTestWidth = 320;
constexpr int interruptedTestHeight = 240;

// A recording of `pictures` pictures at 30 fps with a tone, by the real
// encoder in a child process that is then killed with SIGKILL, as an app
// killed while it recorded. `pictures` 0: killed before its first picture.
void interruptedTestKilledRecording(const std::filesystem::path& movie, int pictures)
{
    const pid_t child = recordingtest::recordingChildWaitingToBeKilled([&](const std::function<void()>& waitToBeKilled) {
        RecordingEncoder::Settings settings;
        settings.file = movie;
        settings.width = interruptedTestWidth;
        settings.height = interruptedTestHeight;
        settings.hasAudio = true;
        settings.frameDuration = MediaTime(1, 30);
        RecordingEncoder encoder(settings);
        QImage picture(interruptedTestWidth, interruptedTestHeight, QImage::Format_RGB32);
        for (int i = 0; i < pictures; ++i) {
            picture.fill(qRgb(i * 2, 255 - i * 2, 128));
            encoder.encodeVideo(picture, i);
            AudioSampleBuffer sound;
            sound.presentationTime = MediaTime(i, 30);
            for (int frame = 0; frame < 1600; ++frame) {
                const float value = 0.3f * float(std::sin(2 * M_PI * 440 * (i * 1600 + frame) / 48000.0));
                sound.samples.push_back(value);
                sound.samples.push_back(value);
            }
            encoder.encodeAudio(sound);
        }
        // Each fragment reached the disk as it was cut.
        waitToBeKilled();
    });
    ASSERT_GT(child, 0);
    ::kill(child, SIGKILL);
    ASSERT_EQ(::waitpid(child, nullptr, 0), child);
}

std::string interruptedTestBytes(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// What ffmpeg says while it decodes the whole movie: nothing for a sound one.
std::string interruptedTestDecodeErrors(const std::filesystem::path& movie)
{
    return recordingtest::commandOutput("ffmpeg -v error -i " + recordingtest::quoted(movie) + " -f null - 2>&1");
}

// A recording killed three seconds in, also where the kill came while its
// last fragment was being written (the file then ends inside that fragment's
// pictures or inside its header), is made a regular movie that ffmpeg decodes
// without a word: its pictures and sound up to the last whole fragment, the
// index in front.
TEST(InterruptedRecording, AKilledRecordingIsFinishedUpToItsLastWholeFragment)
{
    SKIP_OR_FAIL_WITHOUT_PEER(recordingtest::haveFFmpegTools(), "ffmpeg and ffprobe");
    test::TemporaryFolder folder;
    const auto killed = folder / "killed.mp4";
    interruptedTestKilledRecording(killed, 90);
    const std::string bytes = interruptedTestBytes(killed);
    const std::size_t lastFragment = bytes.rfind("moof") - 4;
    ASSERT_GT(lastFragment, 1000u);
    struct Case {
        std::string name;
        std::size_t length;
        double picturesAtLeast;
    };
    const std::vector<Case> cases = {
        { "Quay màn hình — bị ngắt.mp4", bytes.size(), 2.5 },
        { "הקלטה נקטעה בתמונות.mp4", bytes.size() - 1500, 2.2 },
        { "cut in the fragment's header.mp4", lastFragment + 40, 2.2 },
    };
    for (const Case& c : cases) {
        const auto movie = folder.write(c.name, bytes.substr(0, c.length));
        InterruptedRecording::finish(movie);
        const auto boxes = recordingtest::topLevelBoxes(movie);
        EXPECT_EQ(std::count(boxes.begin(), boxes.end(), "moof"), 0) << c.name;
        const auto moov = std::find(boxes.begin(), boxes.end(), "moov");
        EXPECT_LT(moov - boxes.begin(), std::find(boxes.begin(), boxes.end(), "mdat") - boxes.begin()) << c.name << ": the index in front";
        EXPECT_EQ(interruptedTestDecodeErrors(movie), "") << c.name;
        const auto probed = recordingtest::probeMovie(movie);
        ASSERT_NE(probed.stream("video"), nullptr) << c.name;
        ASSERT_NE(probed.stream("audio"), nullptr) << c.name;
        EXPECT_GE(probed.stream("video")->duration, c.picturesAtLeast) << c.name;
        EXPECT_LE(probed.stream("video")->duration, 3.0 + 1e-3) << c.name;
        EXPECT_GE(probed.stream("audio")->duration, c.picturesAtLeast - 0.3) << c.name;
        EXPECT_NEAR(probed.stream("audio")->startTime, probed.stream("video")->startTime, 0.011) << c.name << ": the sound starts with the pictures";
    }
}

// Only a movie no recorder writes that holds a picture is a recording to
// recover: not one killed before its first picture, one being written, a
// file that is not a movie, nor a movie of another kind.
TEST(InterruptedRecording, FindsTheMoviesWithPicturesThatNoRecorderWrites)
{
    SKIP_OR_FAIL_WITHOUT_PEER(recordingtest::haveFFmpegTools(), "ffmpeg and ffprobe");
    test::TemporaryFolder folder;
    interruptedTestKilledRecording(folder / "Kivo Vesk Recording — ½.mp4", 20);
    interruptedTestKilledRecording(folder / "empty.mp4", 0);
    std::filesystem::copy_file(folder / "Kivo Vesk Recording — ½.mp4", folder / "other kind.mov");
    folder.write("notes.mp4", "not a movie");
    RecordingEncoder::Settings live;
    live.file = folder / "live.mp4";
    live.width = interruptedTestWidth;
    live.height = interruptedTestHeight;
    RecordingEncoder writing(live);
    QImage picture(interruptedTestWidth, interruptedTestHeight, QImage::Format_RGB32);
    picture.fill(Qt::gray);
    for (int i = 0; i < 20; ++i)
        writing.encodeVideo(picture, i);

    EXPECT_EQ(InterruptedRecording::find(folder.path()), std::vector<std::filesystem::path> { folder / "Kivo Vesk Recording — ½.mp4" });
    EXPECT_TRUE(InterruptedRecording::find(folder / "missing").empty());
}

}
