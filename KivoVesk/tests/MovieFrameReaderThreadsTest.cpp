// How a reader's decoder threads share the work, for files made by ffmpeg: a
// picture at a time, its slices at once, for H.264 MP4 files whose pictures
// are cut into slices (our recorder's libx264 `zerolatency`), several pictures
// at once otherwise (or when asked); either way the pictures equal a
// one-thread reader's.

#include "KivoVesk/VideoEdit/MovieFrameReader.h"
#include "RecordingTestSupport.h"
#include "testsupport/TemporaryFolder.h"

#include <gtest/gtest.h>

using namespace kivo;
using namespace kivo::recordingtest;

namespace {

struct SliceThreadsCase {
    const char* name;
    const char* file;
    const char* encoder; // ffmpeg's video encoder options
    bool sharesEachPicture;
    MovieFrameReader::Threading threading = MovieFrameReader::Threading::slicesWhenCut;
};

}

TEST(MovieFrameReaderThreads, SlicedPicturesShareThreadsAndEveryWayGivesTheSamePictures)
{
    SKIP_OR_FAIL_WITHOUT_PEER(haveFFmpegTools(), "ffmpeg and ffprobe");
    test::TemporaryFolder folder;
    const std::vector<SliceThreadsCase> cases {
        { "four slices a picture, as our recorder writes", "sliced.mp4", "-tune zerolatency -x264-params slices=4", true },
        { "one slice a picture (a camera's or an editor's file)", "whole.mp4", "-x264-params slices=1", false },
        { "slices in another container: not looked for", "sliced.mkv", "-tune zerolatency -x264-params slices=4", false },
        { "four slices a picture, several pictures at once when asked", "sliced-pictures.mp4", "-tune zerolatency -x264-params slices=4", false,
            MovieFrameReader::Threading::pictures },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto file = folder.path() / c.file;
        const std::string output = commandOutput(
            "ffmpeg -v error -y -f lavfi -i testsrc2=size=320x240:rate=30:duration=2 -c:v libx264 -preset veryfast -g 30 -pix_fmt yuv420p "
            + std::string(c.encoder) + " " + quoted(file) + " 2>&1");
        ASSERT_TRUE(std::filesystem::exists(file)) << output;
        MovieFrameReader threaded(file, MovieFrameReader::Kind::video, 3, nullptr, c.threading);
        MovieFrameReader single(file, MovieFrameReader::Kind::video, 1);
        EXPECT_EQ(threaded.threadsShareEachPicture(), c.sharesEachPicture);
        EXPECT_FALSE(single.threadsShareEachPicture()) << "one thread shares nothing";
        // The first picture, then exact frames between key frames, forward and back.
        const auto first = threaded.nextVideo();
        const auto firstSingle = single.nextVideo();
        ASSERT_TRUE(first && firstSingle);
        EXPECT_TRUE(first->image == firstSingle->image);
        for (const int frame : { 44, 7, 58 }) {
            const double time = first->time + frame / 30.0;
            threaded.seek(time);
            single.seek(time);
            const auto a = threaded.nextVideoFrom(time, 1e-3);
            const auto b = single.nextVideoFrom(time, 1e-3);
            ASSERT_TRUE(a && b) << "frame " << frame;
            EXPECT_NEAR(a->time, time, 1e-3) << "frame " << frame;
            EXPECT_DOUBLE_EQ(a->time, b->time) << "frame " << frame;
            EXPECT_TRUE(a->image == b->image) << "frame " << frame << ": the pictures differ";
        }
    }
}
