#include "KivoVesk/Recording/RecordingEncoder.h"
#include "RecordingTestSupport.h"
#include "testsupport/TemporaryFolder.h"

#include <QtGui/QImage>
#include <gtest/gtest.h>

#include <cstdlib>

using namespace kivo;
using namespace kivo::recordingtest;

namespace {

// Squares of 8 pixels, black and white: a picture moved or squeezed by a
// pixel anywhere shows grey along their edges.
bool oddSizeSquareWhite(int x, int y)
{
    return (x / 8 + y / 8) % 2 == 0;
}

QImage oddSizeSquares(QSize size)
{
    QImage image(size, QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x)
            image.setPixel(x, y, oddSizeSquareWhite(x, y) ? qRgb(255, 255, 255) : qRgb(0, 0, 0));
    return image;
}

}

// A capture of an odd size (an area of 161 x 121 pixels) goes into a movie of
// the even size below it: the movie is the capture without its last column
// or row, every other pixel where it was, not the capture squeezed.
TEST(RecordingEncoderOddSize, AnOddCaptureLosesItsLastColumnAndRowNotItsPlace)
{
    SKIP_OR_FAIL_WITHOUT_PEER(haveFFmpegTools(), "ffmpeg and ffprobe");
    const QSize movieSize(160, 120);
    for (const QSize capture : { QSize(161, 121), QSize(161, 120), QSize(160, 121) }) {
        SCOPED_TRACE(std::to_string(capture.width()) + "x" + std::to_string(capture.height()));
        test::TemporaryFolder folder;
        RecordingEncoder::Settings settings;
        settings.width = movieSize.width();
        settings.height = movieSize.height();
        settings.preset = "ultrafast";
        settings.file = folder / "odd.mp4";
        RecordingEncoder encoder(settings);
        const QImage picture = oddSizeSquares(capture);
        for (int frame = 0; frame < 5; ++frame)
            encoder.encodeVideo(picture, frame);
        ASSERT_NO_THROW(encoder.finish(5));

        const ProbedStream* video = probeMovie(settings.file).stream("video");
        ASSERT_NE(video, nullptr);
        EXPECT_EQ(QSize(video->width, video->height), movieSize);
        const std::string grey = commandOutput("ffmpeg -v error -i " + quoted(settings.file) + " -frames:v 1 -f rawvideo -pix_fmt gray - 2>/dev/null");
        ASSERT_EQ(grey.size(), std::size_t(movieSize.width()) * movieSize.height());
        int off = 0;
        for (int y = 0; y < movieSize.height(); ++y)
            for (int x = 0; x < movieSize.width(); ++x) {
                const int expected = oddSizeSquareWhite(x, y) ? 255 : 0;
                off += std::abs(static_cast<unsigned char>(grey[std::size_t(y) * movieSize.width() + x]) - expected) > 60;
            }
        EXPECT_EQ(off, 0) << "pixels of the movie's first picture away from the capture's at their place";
    }
}
