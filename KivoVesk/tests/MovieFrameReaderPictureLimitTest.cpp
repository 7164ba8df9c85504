// Pictures converted straight to a smaller size, as the review player and the
// timeline's filmstrip ask for them: the size fits the box as the picture
// shows (a phone video turned a quarter), never larger than the picture, and
// the pixels are ffmpeg's own decode of the same frame scaled to that size.

#include "KivoVesk/VideoEdit/MovieFrameReader.h"
#include "RecordingTestSupport.h"
#include "testsupport/TemporaryFolder.h"

#include <gtest/gtest.h>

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
    const int n = 10;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MovieFrameReader reader(c.file, MovieFrameReader::Kind::video);
        reader.setPictureLimit(c.limit);
        auto frame = reader.nextVideoFrom(n / 30.0, 1 / 60.0);
        ASSERT_TRUE(frame.has_value());
        EXPECT_EQ(frame->image.size(), c.converted);
        EXPECT_LT(pictureLimitDifference(frame->image, pictureLimitFFmpegFrame(c.file, n, c.converted)), c.tolerance);
        reader.setPictureLimit(c.limitAfter);
        reader.refit(*frame);
        EXPECT_EQ(frame->image.size(), c.refitted);
        EXPECT_LT(pictureLimitDifference(frame->image, pictureLimitFFmpegFrame(c.file, n, c.refitted)), c.tolerance);
    }
}
