// A reader headed for a time passes over the pictures nothing refers to, and
// says where it may have dropped one: of H.264 in length-prefixed units, only
// where such pictures really are (our recordings have none, so every picture
// decoded on the way is known to be the one showing at its time); of other
// formats, wherever it passed over. Either way the picture reached is the one
// a reader decoding everything reaches.

#include "KivoVesk/VideoEdit/MovieFrameReader.h"
#include "RecordingTestSupport.h"
#include "testsupport/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <map>

using namespace kivo;
using namespace kivo::recordingtest;

namespace {

struct PassOverCase {
    const char* name;
    const char* file;
    const char* encoder; // ffmpeg's video encoder options
    bool mayHaveDropped; // whether a picture after 1.5 s may have been dropped on the way to 1.9 s
};

// ffmpeg's encoder options for each kind of movie the reader meets.
constexpr const char* asOurRecorderWrites = "-c:v libx264 -tune zerolatency -bf 0";
constexpr const char* withUnreferencedBFrames = "-c:v libx264 -x264-params bframes=2:b-adapt=0:b-pyramid=none";
constexpr const char* anotherFormat = "-c:v mpeg4 -bf 0 -q:v 4";

// A 320 x 240 movie at 30 fps with a key frame every second; ffmpeg's output
// when it failed.
std::string makePassOverMovie(const std::filesystem::path& file, const char* encoder, int seconds)
{
    return commandOutput("ffmpeg -v error -y -f lavfi -i testsrc2=size=320x240:rate=30:duration=" + std::to_string(seconds)
        + " -g 30 -sc_threshold 0 -pix_fmt yuv420p " + encoder + " " + quoted(file) + " 2>&1");
}

}

TEST(MovieFrameReaderPassOver, OnlyPicturesNothingRefersToCountAsPassedOver)
{
    SKIP_OR_FAIL_WITHOUT_PEER(haveFFmpegTools(), "ffmpeg and ffprobe");
    test::TemporaryFolder folder;
    const std::vector<PassOverCase> cases {
        { "H.264 without B-frames, as our recorder writes", "ours.mp4", asOurRecorderWrites, false },
        { "H.264 with B-frames nothing refers to", "bframes.mp4", withUnreferencedBFrames, true },
        { "the same in Matroska", "bframes.mkv", withUnreferencedBFrames, true },
        { "H.264 without B-frames in Matroska", "ours.mkv", asOurRecorderWrites, false },
        { "another format: whatever was passed over counts", "part2.mp4", anotherFormat, true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto file = folder.path() / c.file;
        const std::string output = makePassOverMovie(file, c.encoder, 3);
        ASSERT_TRUE(std::filesystem::exists(file)) << output;
        MovieFrameReader passing(file, MovieFrameReader::Kind::video);
        MovieFrameReader whole(file, MovieFrameReader::Kind::video);
        const auto first = whole.nextVideo();
        ASSERT_TRUE(first);
        // 1.9 s from the key frame at 1 s: the pictures before 1.8 s are passed over.
        const double target = first->time + 57 / 30.0;
        passing.seek(target, true);
        whole.seek(target);
        const auto reached = passing.nextVideoFrom(target, 1e-3);
        const auto expected = whole.nextVideoFrom(target, 1e-3);
        ASSERT_TRUE(reached && expected);
        EXPECT_DOUBLE_EQ(reached->time, expected->time);
        EXPECT_TRUE(reached->image == expected->image) << "the picture reached is the one decoded from the key frame";
        EXPECT_EQ(passing.passedOverAfter(first->time + 1.5), c.mayHaveDropped);
        EXPECT_FALSE(passing.passedOverAfter(first->time + 1.85)) << "from 0.1 s before the time on, nothing is passed over";
        EXPECT_FALSE(whole.passedOverAfter(first->time)) << "a reader not passing over drops nothing";
    }
}

TEST(MovieFrameReaderPassOver, PassingOverWhileReadingOnDecodesOnlyPicturesOthersReferTo)
{
    SKIP_OR_FAIL_WITHOUT_PEER(haveFFmpegTools(), "ffmpeg and ffprobe");
    test::TemporaryFolder folder;
    struct Case {
        const char* name;
        const char* file;
        const char* encoder;
        bool dropsPictures; // B-frames nothing refers to are left undecoded
        bool mayHaveDropped; // what passedOverAfter then says of the start
    };
    const std::vector<Case> cases {
        { "H.264 without B-frames, as our recorder writes: every picture", "ours.mp4", asOurRecorderWrites, false, false },
        { "H.264 with B-frames nothing refers to", "bframes.mp4", withUnreferencedBFrames, true, true },
        { "another format: nothing known, so all may have been", "part2.mp4", anotherFormat, false, true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto file = folder.path() / c.file;
        const std::string output = makePassOverMovie(file, c.encoder, 2);
        ASSERT_TRUE(std::filesystem::exists(file)) << output;
        MovieFrameReader whole(file, MovieFrameReader::Kind::video);
        std::map<double, QImage> every;
        while (auto frame = whole.nextVideo())
            every[frame->time] = frame->image;
        ASSERT_EQ(every.size(), 60u);
        MovieFrameReader passing(file, MovieFrameReader::Kind::video);
        passing.setPassingOver(true);
        std::size_t decoded = 0;
        while (auto frame = passing.nextVideo()) {
            ++decoded;
            const auto same = every.find(frame->time);
            ASSERT_NE(same, every.end()) << frame->time;
            EXPECT_TRUE(same->second == frame->image) << "the picture at " << frame->time << " is the one decoded in full";
        }
        if (c.dropsPictures)
            EXPECT_LT(decoded, 50u);
        else
            EXPECT_EQ(decoded, 60u);
        EXPECT_EQ(passing.passedOverAfter(every.begin()->first), c.mayHaveDropped);
        passing.seek(0);
        EXPECT_FALSE(passing.passedOverAfter(every.begin()->first)) << "a seek starts afresh";
    }
}
