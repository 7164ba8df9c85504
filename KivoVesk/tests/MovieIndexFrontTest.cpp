#include "KivoVesk/Recording/RecordingEncoder.h"
#include "KivoVesk/VideoEdit/MediaFileError.h"
#include "KivoVesk/tests/RecordingTestSupport.h"
#include "testsupport/FileContents.h"
#include "testsupport/PrivateMounts.h"
#include "testsupport/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

#include <sys/mount.h>

namespace kivo {
namespace {

using namespace recordingtest;

// The last step of a fragmented recording puts its index in front by writing
// a copy and renaming it over the movie. When that rename is refused, the
// user reads why, naming the movie, and the movie stays as it was.
TEST(MovieIndexFront, ARefusedRenameSaysWhyAndKeepsTheMovie)
{
    SKIP_OR_FAIL_WITHOUT_PEER(haveFFmpegTools(), "ffmpeg and ffprobe");
    if (!test::inPrivateMountNamespace())
        return test::runInPrivateMountNamespace();
    test::TemporaryFolder folder;
    const std::string name = "B\u1ea3n ghi \u05d0.mp4";
    const auto movie = ffmpegMakes(folder.path(),
        "-f lavfi -i testsrc=size=160x120:rate=10 -t 1 -c:v libx264 -pix_fmt yuv420p -movflags frag_keyframe+empty_moov", name);
    const std::string before = test::readFile(movie);
    // Nothing replaces a mount point by a rename: the movie bound onto itself.
    ASSERT_EQ(::mount(movie.c_str(), movie.c_str(), nullptr, MS_BIND, nullptr), 0) << std::strerror(errno);
    try {
        moveMovieIndexToFront(movie);
        ADD_FAILURE() << "the rename over a mount point went through";
    } catch (const MediaFileError& error) {
        EXPECT_EQ(error.message(), "\u2068" + name + "\u2069: " + std::generic_category().message(EBUSY));
    }
    ::umount2(movie.c_str(), MNT_DETACH);
    EXPECT_EQ(test::readFile(movie), before);
    EXPECT_FALSE(std::filesystem::exists(folder.path() / ("." + name + ".staging")));
}

}
}
