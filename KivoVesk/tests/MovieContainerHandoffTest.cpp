// A movie's container opened once, for its facts, and handed to the reader that
// decodes it: the same facts and the same pictures at the same times as a reader
// that opens the file itself, whatever container ffmpeg wrote.

#include "KivoVesk/VideoEdit/MovieContainerHandoff.h"
#include "KivoVesk/VideoEdit/MovieFrameReader.h"
#include "RecordingTestSupport.h"
#include "testsupport/TemporaryFolder.h"

#include <gtest/gtest.h>

using namespace kivo;
using namespace kivo::recordingtest;

namespace movieContainerHandoffTestLocal {

struct HandoffMovieCase {
    const char* name;
    const char* file;
    const char* options; // ffmpeg output options
};

class MovieContainerHandoffReading : public testing::Test {
protected:
    void SetUp() override { SKIP_OR_FAIL_WITHOUT_PEER(haveFFmpegTools(), "ffmpeg and ffprobe"); }

    // Two seconds of ffmpeg's moving test picture at 30 fps, a key frame every half second.
    std::filesystem::path handoffMovie(const HandoffMovieCase& movie)
    {
        const auto file = folder.path() / movie.file;
        const std::string output = commandOutput(
            "ffmpeg -v error -y -f lavfi -i testsrc2=size=320x240:rate=30:duration=2 -f lavfi -i sine=duration=2 -c:v libx264 -preset veryfast -g 15 "
            "-pix_fmt yuv420p "
            + std::string(movie.options) + " " + quoted(file) + " 2>&1");
        EXPECT_TRUE(std::filesystem::exists(file)) << movie.name << ": " << output;
        return file;
    }

    test::TemporaryFolder folder;
};

void expectSameFrame(const std::optional<MovieFrameReader::VideoFrame>& handed, const std::optional<MovieFrameReader::VideoFrame>& fresh,
    const std::string& where)
{
    ASSERT_TRUE(handed.has_value()) << where;
    ASSERT_TRUE(fresh.has_value()) << where;
    EXPECT_DOUBLE_EQ(handed->time, fresh->time) << where;
    EXPECT_TRUE(handed->image == fresh->image) << where << ": the pictures differ";
}

}
using namespace movieContainerHandoffTestLocal;

TEST_F(MovieContainerHandoffReading, AHandedOverContainerGivesTheFactsAndFramesOfAFreshOpen)
{
    const std::vector<HandoffMovieCase> cases {
        { "MP4 with its index at the front (not probed)", "front.mp4", "-c:a aac -movflags +faststart" },
        { "MP4 with its index at the end", "end.mp4", "-c:a aac" },
        // Matroska is probed on opening: the probe reads pictures ahead, which
        // the reader taking over must still get from the first.
        { "Matroska (probed)", "movie.mkv", "-c:a aac" },
    };
    for (const auto& movie : cases) {
        SCOPED_TRACE(movie.name);
        const auto file = handoffMovie(movie);
        OpenedMovie opened = OpenedMovie::open(file);
        EXPECT_EQ(opened.info, VideoSourceInfo::load(file));

        MovieFrameReader handed(file, MovieFrameReader::Kind::video, 3, opened.container.get());
        EXPECT_EQ(opened.container->take(file), nullptr) << "the reader took the container";
        MovieFrameReader fresh(file, MovieFrameReader::Kind::video, 3);
        // From where the facts left it: the very first picture.
        const auto first = handed.nextVideo();
        expectSameFrame(first, fresh.nextVideo(), "first picture");
        ASSERT_TRUE(first.has_value());
        // Exact frames after seeks, forward and back, between key frames (the
        // first picture may start after the sound: Matroska's AAC starts early).
        for (const int frame : { 37, 8, 59 }) {
            const double time = first->time + frame / 30.0;
            handed.seek(time);
            fresh.seek(time);
            const auto picture = handed.nextVideoFrom(time, 1e-3);
            expectSameFrame(picture, fresh.nextVideoFrom(time, 1e-3), "frame " + std::to_string(frame));
            EXPECT_NEAR(picture ? picture->time : -1, time, 1e-3) << "frame " << frame;
        }
    }
}

TEST_F(MovieContainerHandoffReading, AContainerIsHandedOnceAndOnlyForItsOwnFile)
{
    const auto file = handoffMovie({ "MP4", "once.mp4", "-c:a aac -movflags +faststart" });
    const auto other = handoffMovie({ "another MP4", "other.mp4", "-c:a aac" });
    OpenedMovie opened = OpenedMovie::open(file);
    EXPECT_EQ(opened.container->take(other), nullptr) << "another file's reader gets nothing";
    MovieFrameReader first(file, MovieFrameReader::Kind::video, 1, opened.container.get());
    // A second reader (the player's after a failure) opens the file itself.
    MovieFrameReader second(file, MovieFrameReader::Kind::video, 1, opened.container.get());
    const auto a = first.nextVideo();
    const auto b = second.nextVideo();
    ASSERT_TRUE(a && b);
    EXPECT_TRUE(a->image == b->image);
    // The sound of the same handoff, once spent, is read from the file too.
    MovieFrameReader sound(file, MovieFrameReader::Kind::audio, 1, opened.container.get());
    EXPECT_TRUE(sound.hasStream());
    EXPECT_TRUE(sound.nextAudio().has_value());
}
