// Colours that stay as the movie names them while a conversion's sizes change:
// a BT.709 movie read at one view size after another, and pictures of changing
// sizes encoded into a movie. FFmpeg's scaler is made again at every size
// change, often at the address of the one before.

#include "KivoVesk/Recording/RecordingEncoder.h"
#include "KivoVesk/VideoEdit/MovieFrameReader.h"
#include "RecordingTestSupport.h"
#include "testsupport/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

using namespace kivo;
using namespace kivo::recordingtest;

namespace {

// The sizes the view takes one after another, as a user drags the window's
// edge (every one smaller than the movie, so that each is converted to).
const std::array<QSize, 6> pictureScalerViewSizes { QSize(200, 150), QSize(160, 120), QSize(240, 180), QSize(120, 90), QSize(280, 210),
    QSize(180, 135) };

// The largest difference of any colour channel of any pixel; 255 when the sizes differ.
int pictureScalerLargestDifference(const QImage& one, const QImage& other)
{
    const QImage a = one.convertToFormat(QImage::Format_RGB32), b = other.convertToFormat(QImage::Format_RGB32);
    if (a.size() != b.size())
        return 255;
    int largest = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            largest = std::max({ largest, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)), std::abs(qBlue(p) - qBlue(q)) });
        }
    return largest;
}

}

// The view resized again and again while one reader converts the same
// picture: each size shows what a reader made for that size shows, the
// movie's BT.709 colours and not the scaler's BT.601 default.
TEST(PictureScalerColour, AMoviesColoursStayAsItsViewIsResizedAgainAndAgain)
{
    SKIP_OR_FAIL_WITHOUT_PEER(haveFFmpegTools(), "ffmpeg and ffprobe");
    test::TemporaryFolder folder;
    // Saturated bars, where the two matrices are furthest apart.
    const auto movie = folder.path() / "bars 709 — ÿ.mp4";
    commandOutput("ffmpeg -v error -y -f lavfi -i smptehdbars=size=320x240:rate=30:duration=0.2 -vf format=yuv420p -colorspace bt709 "
                  "-color_primaries bt709 -color_trc bt709 -c:v libx264 -preset veryfast "
        + quoted(movie) + " 2>&1");
    ASSERT_TRUE(std::filesystem::exists(movie));

    const auto pictureAt = [&](MovieFrameReader& reader, QSize size) {
        reader.setPictureLimit(size);
        reader.seek(0);
        const auto frame = reader.nextVideo();
        return frame ? frame->image : QImage();
    };
    MovieFrameReader resized(movie, MovieFrameReader::Kind::video);
    for (int round = 0; round < 3; ++round)
        for (const QSize& size : pictureScalerViewSizes) {
            MovieFrameReader fresh(movie, MovieFrameReader::Kind::video);
            const QImage expected = pictureAt(fresh, size);
            ASSERT_FALSE(expected.isNull());
            EXPECT_EQ(pictureScalerLargestDifference(pictureAt(resized, size), expected), 0)
                << "round " << round << " at " << size.width() << "x" << size.height();
        }
}

// A BT.709 stream whose pictures change size every few frames (pieces of two
// sizes joined one after another), read whole from start to end: the first
// picture of each piece shows what a reader of that piece alone shows.
TEST(PictureScalerColour, AStreamThatChangesSizeKeepsItsColours)
{
    SKIP_OR_FAIL_WITHOUT_PEER(haveFFmpegTools(), "ffmpeg and ffprobe");
    test::TemporaryFolder folder;
    const std::array<std::string, 2> sizes { "320x240", "240x180" };
    std::vector<std::filesystem::path> pieces;
    std::string joined;
    for (int piece = 0; piece < 6; ++piece) {
        // Each piece its own file, its times following the piece before.
        const auto file = folder.path() / ("piece " + std::to_string(piece) + ".ts");
        commandOutput("ffmpeg -v error -y -f lavfi -i smptehdbars=size=" + sizes[piece % 2] + ":rate=30:duration=0.1 -vf format=yuv420p "
            + "-colorspace bt709 -color_primaries bt709 -color_trc bt709 -c:v libx264 -preset veryfast -output_ts_offset "
            + std::to_string(piece * 0.1) + " " + quoted(file) + " 2>&1");
        std::ifstream in(file, std::ios::binary);
        joined.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        pieces.push_back(file);
    }
    const auto changing = folder.write("changing.ts", joined);

    MovieFrameReader whole(changing, MovieFrameReader::Kind::video);
    QImage before;
    std::size_t piece = 0;
    while (const auto frame = whole.nextVideo()) {
        if (!before.isNull() && frame->image.size() == before.size()) {
            before = frame->image;
            continue;
        }
        ASSERT_LT(piece, pieces.size());
        MovieFrameReader alone(pieces[piece], MovieFrameReader::Kind::video);
        const auto first = alone.nextVideo();
        ASSERT_TRUE(first);
        EXPECT_EQ(pictureScalerLargestDifference(frame->image, first->image), 0) << "piece " << piece;
        before = frame->image;
        ++piece;
    }
    EXPECT_EQ(piece, pieces.size());
}

// Pictures handed to the encoder at one size after another, none the movie's
// own: every one is converted by BT.709, as the movie says, so one solid
// colour comes out of ffmpeg's decode with the same values in every frame.
TEST(PictureScalerColour, PicturesOfChangingSizesAreEncodedInTheSameColours)
{
    SKIP_OR_FAIL_WITHOUT_PEER(haveFFmpegTools(), "ffmpeg and ffprobe");
    test::TemporaryFolder folder;
    RecordingEncoder::Settings settings;
    settings.file = folder.path() / "sizes.mp4";
    settings.width = 64;
    settings.height = 48;
    settings.fragmented = false;
    // No render node: the software encoder, whatever GPU the machine has.
    settings.probe.renderNodes = [] { return std::vector<std::string> {}; };
    settings.probe.hasEncoder = [](const std::string& encoder) { return encoder == "libx264"; };
    const int frames = 2 * static_cast<int>(pictureScalerViewSizes.size());
    {
        RecordingEncoder encoder(settings);
        for (int index = 0; index < frames; ++index) {
            QImage picture(pictureScalerViewSizes[index % pictureScalerViewSizes.size()], QImage::Format_RGB32);
            picture.fill(QColor(230, 20, 40));
            encoder.encodeVideo(picture, index);
        }
        encoder.finish(frames);
    }

    // The stored values themselves (no conversion on the way out): the middle
    // pixel of the luma plane and of each colour plane of every frame.
    const std::string raw = commandOutput("ffmpeg -v error -i " + quoted(settings.file) + " -f rawvideo -pix_fmt yuv420p - 2>/dev/null");
    const std::size_t luma = 64 * 48, chroma = 32 * 24, frameBytes = luma + 2 * chroma;
    ASSERT_EQ(raw.size(), frameBytes * frames);
    const auto value = [&](int frame, std::size_t plane) {
        const std::size_t middle = plane == 0 ? 24 * 64 + 32 : luma + (plane - 1) * chroma + 12 * 32 + 16;
        return static_cast<int>(static_cast<unsigned char>(raw[frame * frameBytes + middle]));
    };
    // BT.709 of (230, 20, 40) in video range: Y 73, Cb 116, Cr 219 (BT.601's 89, 106, 219).
    for (int frame = 0; frame < frames; ++frame) {
        EXPECT_NEAR(value(frame, 0), 73, 3) << "frame " << frame;
        EXPECT_NEAR(value(frame, 1), 116, 3) << "frame " << frame;
        EXPECT_NEAR(value(frame, 2), 219, 3) << "frame " << frame;
    }
}
