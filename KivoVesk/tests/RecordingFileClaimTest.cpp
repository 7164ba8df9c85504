#include "KivoVesk/Recording/RecordingFileClaim.h"
#include "KivoVesk/Recording/RecordingWriter.h"
#include "RecordingTestSupport.h"
#include "testsupport/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace kivo;

namespace {

RecordingWriter::Settings claimTestWriterSettings(const std::filesystem::path& movie)
{
    RecordingWriter::Settings settings;
    settings.file = movie;
    settings.width = 160;
    settings.height = 120;
    return settings;
}

// A child process records into `movie` with the real writer, `pictures`
// pictures, says so once they are on disk, and waits to be killed.
pid_t claimTestRecordingChild(const std::filesystem::path& movie, int pictures)
{
    return recordingtest::recordingChildWaitingToBeKilled([&](const std::function<void()>& waitToBeKilled) {
        RecordingWriter writer(claimTestWriterSettings(movie));
        QImage picture(160, 120, QImage::Format_RGB32);
        for (int i = 0; i < pictures; ++i) {
            picture.fill(qRgb(i * 8, i * 8, i * 8));
            writer.appendScreenFrame(picture, MediaTime(i, 30));
        }
        for (int wait = 0; pictures > 0 && wait < 2000; ++wait) {
            const auto boxes = recordingtest::topLevelBoxes(movie);
            if (std::find(boxes.begin(), boxes.end(), "mdat") != boxes.end())
                break;
            ::usleep(5000);
        }
        waitToBeKilled();
    });
}

}

// An app killed during a recording left its movie: one killed before its
// first picture (the file's header alone) is abandoned without a picture, for
// the start's sweep to remove; one killed with pictures in it is the user's to
// recover, and a movie a recorder is still writing is claimed.
TEST(RecordingFileClaim, AMovieAKilledRecordingLeftWithoutAPictureIsTheOnlyOneAbandoned)
{
    SKIP_OR_FAIL_WITHOUT_PEER(recordingtest::haveFFmpegTools(), "ffmpeg and ffprobe");
    test::TemporaryFolder folder;
    struct Case {
        std::string name;
        int pictures;
        bool abandoned;
    };
    const std::vector<Case> cases = {
        { "Quay màn hình — trống ½.mp4", 0, true },
        { "הקלטה — תמונות.mp4", 20, false },
    };
    for (const Case& c : cases) {
        const pid_t child = claimTestRecordingChild(folder / c.name, c.pictures);
        ASSERT_GT(child, 0);
        ::kill(child, SIGKILL);
        ASSERT_EQ(::waitpid(child, nullptr, 0), child);
        ASSERT_TRUE(std::filesystem::exists(folder / c.name)) << c.name;
        EXPECT_EQ(RecordingFileClaim::abandonedWithoutPicture(folder / c.name), c.abandoned) << c.name;
    }
    EXPECT_FALSE(recordingtest::decodeGreyFrames(folder / cases[1].name, 160, 120).empty()) << "the killed movie with pictures plays";
    // Written by this process meanwhile, its first picture not yet in.
    RecordingWriter live(claimTestWriterSettings(folder / "Đang quay.mp4"));
    EXPECT_FALSE(RecordingFileClaim::abandonedWithoutPicture(folder / "Đang quay.mp4"));
    EXPECT_FALSE(RecordingFileClaim::abandonedWithoutPicture(folder / "missing.mp4"));
    EXPECT_FALSE(RecordingFileClaim::abandonedWithoutPicture(folder.write("notes.mp4", "not a movie")));
}
