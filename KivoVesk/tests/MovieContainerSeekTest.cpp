// Seeks and exports land on the exact picture asked for in every container the
// review opens: one frame-numbered movie (a key picture each second, B-frames;
// no sound, so that its pictures start the movie's clock) made by ffmpeg into
// MPEG-TS (H.264, HEVC with open GOPs, and MPEG-2 video as ffmpeg makes .ts by
// default), Matroska,
// WebM and MP4. MPEG-TS has no index:
// its seeks search the file by time, and landed one key picture late.

#include "KivoVesk/VideoEdit/MovieFrameReader.h"
#include "KivoVesk/VideoEdit/ReviewPlaybackClock.h"
#include "KivoVesk/VideoEdit/ReviewVideoDecoder.h"
#include "KivoVesk/VideoEdit/VideoEditExport.h"
#include "KivoVesk/VideoEdit/VideoSourceInfo.h"
#include "RecordingTestSupport.h"
#include "testsupport/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <condition_variable>
#include <mutex>
#include <sstream>

using namespace kivo;
using namespace kivo::recordingtest;

namespace movieContainerSeekTestLocal {

struct SeekContainer {
    const char* name;
    const char* file;
    std::string arguments; // ffmpeg's, from the frame-numbered MP4
};

const std::vector<SeekContainer>& seekContainers()
{
    static const std::vector<SeekContainer> containers {
        { "MPEG-TS", "numbered — ts.ts", "-c copy -f mpegts" },
        { "MPEG-TS, MPEG-2 video", "numbered — ts mpeg2.ts", "-c:v mpeg2video -q:v 2 -g 30 -bf 2 -f mpegts" },
        { "MPEG-TS, HEVC", "numbered — ts hevc.ts", "-c:v libx265 -preset ultrafast -x265-params log-level=none -g 30 -f mpegts" },
        { "Matroska", "numbered — mkv.mkv", "-c copy" },
        { "WebM", "numbered — webm.webm", "-c:v libvpx -deadline realtime -cpu-used 8 -threads 1 -b:v 1M -g 30" },
        { "MP4", "numbered — mp4.mp4", "-c copy" },
    };
    return containers;
}

// MPEG-TS with a key picture every ten frames (a third of a second).
const std::vector<SeekContainer>& closeKeyContainers()
{
    static const std::vector<SeekContainer> containers {
        { "MPEG-TS, a key picture each 10 frames", "close keys — ts.ts", "-c:v libx264 -g 10 -keyint_min 10 -sc_threshold 0 -f mpegts" },
        { "MPEG-TS, HEVC, a key picture each 10 frames", "close keys — ts hevc.ts",
            "-c:v libx265 -preset ultrafast -x265-params log-level=none:keyint=10:min-keyint=10:scenecut=0 -f mpegts" },
    };
    return containers;
}

class MovieContainerSeek : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        if (!haveFFmpegTools())
            return;
        folder = std::make_unique<test::TemporaryFolder>();
        const auto numbered = makeCounterMovie(folder->path(), 2, 2);
        for (const auto& container : seekContainers()) {
            const auto file = folder->path() / container.file;
            commandOutput("ffmpeg -v error -y -i " + quoted(numbered) + " -an " + container.arguments + " " + quoted(file) + " 2>&1");
        }
        for (const auto& container : closeKeyContainers()) {
            const auto file = folder->path() / container.file;
            commandOutput("ffmpeg -v error -y -i " + quoted(numbered) + " -an " + container.arguments + " " + quoted(file) + " 2>&1");
        }
    }
    static void TearDownTestSuite() { folder.reset(); }

    void SetUp() override { SKIP_OR_FAIL_WITHOUT_PEER(haveFFmpegTools(), "ffmpeg and ffprobe"); }

    static std::filesystem::path movie(const SeekContainer& container) { return folder->path() / container.file; }

    static inline std::unique_ptr<test::TemporaryFolder> folder;
};

// The frame number a picture shows.
int seekShownNumber(const QImage& picture)
{
    return CounterWindow::decode(greyBytes(picture.scaled(CounterWindow::width, CounterWindow::height)), CounterWindow::width);
}

// The review's picture for a seek to `seconds` in a fresh player's decoder.
std::optional<ReviewVideoDecoder::Frame> seekReviewPicture(const std::filesystem::path& file, double seconds)
{
    ReviewPlaybackClock clock;
    std::mutex mutex;
    std::condition_variable arrived;
    std::optional<ReviewVideoDecoder::Frame> shown;
    std::string failure;
    ReviewVideoDecoder decoder(
        file, clock,
        [&](ReviewVideoDecoder::Frame frame) {
            std::lock_guard lock(mutex);
            if (frame.sought)
                shown = std::move(frame);
            arrived.notify_all();
        },
        [&](const std::string& message, std::uint64_t) {
            std::lock_guard lock(mutex);
            failure = message;
            arrived.notify_all();
        });
    decoder.show(seconds, 1);
    std::unique_lock lock(mutex);
    arrived.wait_for(lock, std::chrono::seconds(20), [&] { return shown || !failure.empty(); });
    EXPECT_EQ(failure, "");
    return shown;
}

// The first picture's time and every picture's number, as ffmpeg and ffprobe read them.
struct ExportedPictures {
    double firstTime = -1;
    std::vector<int> numbers;
};

ExportedPictures seekExportedPictures(const std::filesystem::path& file)
{
    ExportedPictures pictures;
    std::istringstream times(
        commandOutput("ffprobe -v error -select_streams v -show_entries frame=pts_time -of csv=p=0 " + quoted(file) + " 2>/dev/null"));
    times >> pictures.firstTime;
    for (const auto& frame : decodeGreyFrames(file, CounterWindow::width, CounterWindow::height))
        pictures.numbers.push_back(CounterWindow::decode(frame, CounterWindow::width));
    return pictures;
}

std::vector<int> seekNumbers(int first, int end)
{
    std::vector<int> numbers;
    for (int n = first; n < end; ++n)
        numbers.push_back(n);
    return numbers;
}

}
using namespace movieContainerSeekTestLocal;

// A seek shows the picture of the time asked for: before, on and between the
// key pictures (at 0 and 1 s), the reader and the review's decoder alike.
TEST_F(MovieContainerSeek, ASeekShowsThePictureOfItsTimeInEveryContainer)
{
    for (const auto& container : seekContainers()) {
        SCOPED_TRACE(container.name);
        const auto file = movie(container);
        ASSERT_TRUE(std::filesystem::exists(file));
        MovieFrameReader reader(file, MovieFrameReader::Kind::video);
        for (const double seconds : { 1.5, 0.8, 0.0, 0.5, 1.0, 0.2, 1.9 }) {
            SCOPED_TRACE(seconds);
            const int expected = static_cast<int>(std::floor(seconds * 30 + 1e-6));
            reader.seek(seconds);
            const auto picture = reader.nextVideoFrom(seconds, 0.5 / 30);
            ASSERT_TRUE(picture.has_value());
            EXPECT_NEAR(picture->time, expected / 30.0, 1e-3);
            EXPECT_EQ(seekShownNumber(picture->image), expected);
        }
        // Past the end, the last picture shows.
        for (const double seconds : { 0.0, 0.5, 0.8, 1.2, 1.95, 5.0 }) {
            SCOPED_TRACE(seconds);
            const auto shown = seekReviewPicture(file, seconds);
            ASSERT_TRUE(shown.has_value());
            const int expected = std::min(59, static_cast<int>(std::floor(seconds * 30 + 1e-6)));
            EXPECT_NEAR(shown->time, expected / 30.0, 1e-3);
            EXPECT_EQ(seekShownNumber(shown->image), expected);
        }
    }
}

// An export holds every picture of its kept part, from its first: the whole
// movie unedited, and trimmed to start between key pictures.
TEST_F(MovieContainerSeek, AnExportStartsAtTheFirstPictureItKeepsInEveryContainer)
{
    for (const auto& container : seekContainers()) {
        SCOPED_TRACE(container.name);
        const auto file = movie(container);
        const auto info = VideoSourceInfo::load(file);
        VideoEditList whole(info);
        VideoEditList trimmed(info);
        trimmed.setInPoint(MediaTime(1, 2));
        VideoEditList late(info);
        late.setInPoint(MediaTime(3, 2));
        struct Case {
            const char* name;
            const VideoEditList& list;
            int first;
        };
        for (const Case& edit : { Case { "whole", whole, 0 }, Case { "from 0.5 s", trimmed, 15 }, Case { "from 1.5 s", late, 45 } }) {
            SCOPED_TRACE(edit.name);
            const auto destination = folder->path() / (std::string(container.name) + " " + edit.name + ".mp4");
            std::filesystem::remove(destination);
            exportEditedMovie(file, edit.list, destination, [](double) { });
            const auto pictures = seekExportedPictures(destination);
            EXPECT_NEAR(pictures.firstTime, 0, 1e-3);
            EXPECT_EQ(pictures.numbers, seekNumbers(edit.first, 60));
        }
    }
}

// A seek decodes from the key picture nearest before its time, not one
// further back: the first picture the reader decodes after it is that key
// picture (and the picture of the time still shows).
TEST_F(MovieContainerSeek, ASeekStartsAtTheNearestKeyPictureBeforeItsTime)
{
    for (const auto& container : closeKeyContainers()) {
        SCOPED_TRACE(container.name);
        const auto file = movie(container);
        ASSERT_EQ(movieKeyFrames(file), (std::vector<int> { 0, 10, 20, 30, 40, 50 }));
        MovieFrameReader reader(file, MovieFrameReader::Kind::video);
        for (const double seconds : { 1.5, 0.5, 1.9, 0.9, 1.2 }) {
            SCOPED_TRACE(seconds);
            const int expected = static_cast<int>(std::floor(seconds * 30 + 1e-6));
            reader.seek(seconds);
            const auto key = reader.nextVideo();
            ASSERT_TRUE(key.has_value());
            EXPECT_EQ(seekShownNumber(key->image), expected / 10 * 10) << "decoded from the nearest key picture";
            const auto picture = reader.nextVideoFrom(seconds, 0.5 / 30);
            ASSERT_TRUE(picture.has_value());
            EXPECT_EQ(seekShownNumber(picture->image), expected);
        }
    }
}
