// Pictures converted straight to a smaller size, as the review player and the
// timeline's filmstrip ask for them: the size fits the box as the picture
// shows (a phone video turned a quarter), never larger than the picture, and
// the pixels are ffmpeg's own decode of the same frame scaled to that size.

#include "KivoVesk/VideoEdit/MovieFrameReader.h"
#include "RecordingTestSupport.h"
#include "testsupport/FileContents.h"
#include "testsupport/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>

#include <sys/resource.h>

using namespace kivo;
using namespace kivo::recordingtest;

namespace {

// ffmpeg's picture of frame `n`, turned as the file asks, scaled to `size`, as BGRA bytes.
std::string pictureLimitFFmpegFrame(const std::filesystem::path& file, int n, QSize size)
{
    return commandOutput("ffmpeg -v error -i " + quoted(file) + " -vf \"select=eq(n\\," + std::to_string(n) + "),scale=" + std::to_string(size.width())
        + ":" + std::to_string(size.height()) + ":flags=bilinear\" -frames:v 1 -f rawvideo -pix_fmt bgra - 2>/dev/null");
}

// The mean difference of the colour channels, 0-255; 255 when the sizes differ.
double pictureLimitDifference(const QImage& image, const std::string& bgra)
{
    const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
    if (bgra.size() != static_cast<std::size_t>(rgb.width()) * rgb.height() * 4)
        return 255;
    double sum = 0;
    for (int y = 0; y < rgb.height(); ++y) {
        const auto* row = rgb.constScanLine(y);
        const auto* theirs = reinterpret_cast<const unsigned char*>(bgra.data()) + static_cast<std::size_t>(y) * rgb.width() * 4;
        for (int x = 0; x < rgb.width() * 4; ++x)
            if (x % 4 != 3)
                sum += std::abs(int(row[x]) - int(theirs[x]));
    }
    return sum / (static_cast<double>(rgb.width()) * rgb.height() * 3);
}

// The frame the cases read: the 11th, at 30 fps.
constexpr int pictureLimitFrame = 10;

// Frame pictureLimitFrame of the reader's movie, read with the picture limit
// `limit`: it comes at the size `converted`, its pixels ffmpeg's scale of the
// frame within `tolerance`.
std::optional<MovieFrameReader::VideoFrame> pictureLimitCheckedFrame(
    MovieFrameReader& reader, const std::filesystem::path& file, QSize limit, QSize converted, double tolerance)
{
    reader.setPictureLimit(limit);
    auto frame = reader.nextVideoFrom(pictureLimitFrame / 30.0, 1 / 60.0);
    if (!frame) {
        ADD_FAILURE() << "no frame " << pictureLimitFrame;
        return frame;
    }
    EXPECT_EQ(frame->image.size(), converted);
    EXPECT_LT(pictureLimitDifference(frame->image, pictureLimitFFmpegFrame(file, pictureLimitFrame, converted)), tolerance);
    return frame;
}

}

TEST(MovieFrameReaderPictureLimit, PicturesFitTheBoxAsTheyShowAndMatchFFmpegsDecode)
{
    SKIP_OR_FAIL_WITHOUT_PEER(haveFFmpegTools(), "ffmpeg and ffprobe");
    test::TemporaryFolder folder;
    const auto stored = folder.path() / "stored.mp4", turned = folder.path() / "turned.mp4";
    commandOutput("ffmpeg -v error -y -f lavfi -i testsrc2=size=320x240:rate=30:duration=1 -c:v libx264 -preset veryfast -g 30 -pix_fmt yuv420p "
        + quoted(stored) + " 2>&1");
    commandOutput("ffmpeg -v error -y -i " + quoted(stored) + " -c copy -metadata:s:v:0 rotate=90 " + quoted(turned) + " 2>&1");
    ASSERT_TRUE(std::filesystem::exists(turned));
    struct Case {
        const char* name;
        std::filesystem::path file;
        QSize limit;
        QSize converted;
        QSize limitAfter; // then refit to this limit
        QSize refitted;
        // ffmpeg turns a picture before it scales it, the reader after: their
        // colour samples fall a little differently.
        double tolerance = 3;
    };
    const std::vector<Case> cases {
        { "half the size", stored, QSize(160, 120), QSize(160, 120), QSize(80, 60), QSize(80, 60) },
        { "a box of another shape: the aspect is kept", stored, QSize(200, 100), QSize(133, 100), QSize(640, 480), QSize(320, 240) },
        { "a box larger than the picture: whole", stored, QSize(640, 480), QSize(320, 240), QSize(160, 120), QSize(160, 120) },
        { "turned a quarter: fits as it shows", turned, QSize(120, 120), QSize(90, 120), QSize(60, 60), QSize(45, 60), 7 },
        { "no limit: whole, and kept as it is", stored, QSize(), QSize(320, 240), QSize(160, 120), QSize(320, 240) },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MovieFrameReader reader(c.file, MovieFrameReader::Kind::video);
        auto frame = pictureLimitCheckedFrame(reader, c.file, c.limit, c.converted, c.tolerance);
        ASSERT_TRUE(frame.has_value());
        reader.setPictureLimit(c.limitAfter);
        reader.refit(*frame);
        EXPECT_EQ(frame->image.size(), c.refitted);
        EXPECT_LT(pictureLimitDifference(frame->image, pictureLimitFFmpegFrame(c.file, pictureLimitFrame, c.refitted)), c.tolerance);
    }
}

// A movie whose track header holds a matrix that scales (a few bytes changed
// in a real movie) is shown as stored, its quarter turn kept: every picture
// stays within the limit, and within the movie's own size without one. The
// reader runs in a process of its own whose address space is capped, so that
// a picture blown up by the matrix fails the test at once instead of growing
// the test's memory for minutes.
TEST(MovieFrameReaderPictureLimit, AMatrixThatScalesIsLeftOutAndPicturesStayInTheLimit)
{
    SKIP_OR_FAIL_WITHOUT_PEER(haveFFmpegTools(), "ffmpeg and ffprobe");
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    test::TemporaryFolder folder;
    const auto stored = folder.path() / "stored.mp4";
    commandOutput("ffmpeg -v error -y -f lavfi -i testsrc2=size=320x240:rate=30:duration=2 -c:v libx264 -preset veryfast -pix_fmt yuv420p "
        "-movflags faststart " + quoted(stored) + " 2>&1");
    const std::string movie = test::readFile(stored);
    const std::size_t header = movie.find("tkhd");
    ASSERT_NE(header, std::string::npos);
    // The matrix's entries a, b, c and d, 16.16 fixed point, big-endian, after the box's name.
    struct Case {
        const char* name;
        std::int32_t a, b, c, d;
        QSize limit;
        QSize converted;
    };
    const std::vector<Case> cases {
        { "tall", 0x10000, 0, 0, 0x7fffffff, QSize(160, 160), QSize(160, 120) },
        { "tall, no limit", 0x10000, 0, 0, 0x7fffffff, QSize(), QSize(320, 240) },
        { "wide and mirrored", -0x7fffffff, 0, 0, 0x10000, QSize(160, 160), QSize(160, 120) },
        { "sheared", 0x10000, 0, 0x8000, 0x10000, QSize(), QSize(320, 240) },
        { "turned 45 degrees", 0xb505, 0xb505, -0xb505, 0xb505, QSize(), QSize(320, 240) },
        { "a quarter turn, scaled", 0, 0x20000, -0x40000, 0, QSize(160, 160), QSize(120, 160) },
    };
    std::vector<std::filesystem::path> files;
    for (const auto& c : cases) {
        std::string patched = movie;
        std::size_t at = header + 44;
        for (const std::int32_t value : { c.a, c.b, std::int32_t(0), c.c, c.d }) {
            const auto bits = static_cast<std::uint32_t>(value);
            for (int shift = 24; shift >= 0; shift -= 8)
                patched[at++] = static_cast<char>((bits >> shift) & 0xff);
        }
        files.push_back(folder.path() / (std::string(c.name) + ".mp4"));
        std::ofstream(files.back(), std::ios::binary) << patched;
    }
    // In the capped process: the frames at 0, 2/3 and 4/3 s of every movie at their limits.
    const auto failures = [&] {
        rlimit cap {};
        cap.rlim_cur = cap.rlim_max = 1536ull << 20;
        ::setrlimit(RLIMIT_AS, &cap);
        int failed = 0;
        for (std::size_t i = 0; i < cases.size(); ++i) {
            MovieFrameReader reader(files[i], MovieFrameReader::Kind::video);
            reader.setPictureLimit(cases[i].limit);
            for (int n = 0; n < 60; n += 20) {
                reader.seek(n / 30.0);
                const auto frame = reader.nextVideo();
                const QSize size = frame ? frame->image.size() : QSize();
                if (size != cases[i].converted) {
                    std::fprintf(stderr, "%s, frame %d: %dx%d\n", cases[i].name, n, size.width(), size.height());
                    ++failed;
                }
            }
        }
        return failed;
    };
    EXPECT_EXIT(std::exit(failures()), ::testing::ExitedWithCode(0), "");
}

// A picture shown at exactly half its size (or a quarter) is halved before its
// conversion (counted), then only converted; one shown at a quarter or less is
// halved while it stays at least twice that size; and each still shows
// ffmpeg's own scale of the frame. Between a quarter and half, more than half,
// sides that do not halve evenly and whole pictures go to the converter as
// decoded.
// The movie is tagged BT.709, as our recordings are: the halved picture keeps
// the colours it is read with.
TEST(MovieFrameReaderPictureLimit, PicturesShownAtHalfOrLessAreHalvedFirstAndStillMatchFFmpegsScale)
{
    SKIP_OR_FAIL_WITHOUT_PEER(haveFFmpegTools(), "ffmpeg and ffprobe");
    test::TemporaryFolder folder;
    const auto even = folder.path() / "even.mp4", uneven = folder.path() / "uneven.mp4", odd = folder.path() / "odd.mp4";
    for (const auto& [file, size] : { std::pair(even, "640x360"), std::pair(uneven, "642x362"), std::pair(odd, "648x360") })
        commandOutput(std::string("ffmpeg -v error -y -f lavfi -i testsrc2=size=") + size
            + ":rate=30:duration=1 -c:v libx264 -preset veryfast -g 30 -pix_fmt yuv420p -colorspace bt709 -color_primaries bt709 -color_trc bt709 "
            + quoted(file) + " 2>&1");
    ASSERT_TRUE(std::filesystem::exists(even) && std::filesystem::exists(uneven) && std::filesystem::exists(odd));
    struct Case {
        const char* name;
        std::filesystem::path file;
        QSize limit;
        QSize converted;
        std::uint64_t halvings;
    };
    const std::vector<Case> cases {
        { "exactly half: halved once, then only converted", even, QSize(320, 180), QSize(320, 180), 1 },
        { "a quarter: halved twice", even, QSize(160, 90), QSize(160, 90), 2 },
        { "a quarter or less: halved once, then scaled", even, QSize(150, 150), QSize(150, 84), 1 },
        { "between a quarter and half: scaled as decoded", even, QSize(200, 200), QSize(200, 113), 0 },
        { "more than half: scaled as decoded", even, QSize(400, 400), QSize(400, 225), 0 },
        { "sides that do not halve evenly: scaled as decoded", uneven, QSize(321, 181), QSize(321, 181), 0 },
        { "a width not in whole blocks of 16: halved to its last sample", odd, QSize(324, 180), QSize(324, 180), 1 },
        { "no limit: whole", even, QSize(), QSize(640, 360), 0 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MovieFrameReader reader(c.file, MovieFrameReader::Kind::video);
        ASSERT_TRUE(pictureLimitCheckedFrame(reader, c.file, c.limit, c.converted, 3.0).has_value());
        EXPECT_EQ(reader.pictureHalvings(), c.halvings);
    }
}
