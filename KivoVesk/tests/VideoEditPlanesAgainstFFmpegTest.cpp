// The export's crop and blur, done on the movie's own planes, against ffmpeg's
// crop and boxblur filters doing the same edit on the same source: the values
// the export keeps, where it keeps them, blurred where and when a region says.

#include "KivoVesk/VideoEdit/VideoEditExport.h"
#include "RecordingTestSupport.h"
#include "testsupport/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace kivo;
using namespace kivo::recordingtest;

namespace {

constexpr int planeWidth = 512; // the crop of a 640 x 360 source to its middle 80 %
constexpr int planeHeight = 288;

// Decoded 4:2:0 frames: for each frame its luma, Cb and Cr planes.
struct Planes {
    std::vector<std::array<std::string, 3>> frames;
};

Planes rawPlanes(const std::string& ffmpegInput)
{
    const std::string raw = commandOutput("ffmpeg -v error " + ffmpegInput + " -vsync passthrough -f rawvideo -pix_fmt yuv420p - 2>/dev/null");
    const std::size_t luma = static_cast<std::size_t>(planeWidth) * planeHeight, chroma = luma / 4;
    Planes planes;
    for (std::size_t at = 0; at + luma + 2 * chroma <= raw.size(); at += luma + 2 * chroma)
        planes.frames.push_back({ raw.substr(at, luma), raw.substr(at + luma, chroma), raw.substr(at + luma + chroma, chroma) });
    return planes;
}

// The PSNR of plane `plane` (0 luma, 1 Cb, 2 Cr) of frames [first, last) of
// `a` against `b` over `rect` (in luma pixels), with `b` read `shift` columns
// to the right.
double psnr(const Planes& a, const Planes& b, int plane, int first, int last, QRect rect, int shift = 0)
{
    const int scale = plane == 0 ? 1 : 2;
    const int width = planeWidth / scale;
    const QRect area(rect.x() / scale, rect.y() / scale, rect.width() / scale, rect.height() / scale);
    double squares = 0;
    std::size_t count = 0;
    for (int f = first; f < last; ++f) {
        const std::string& x = a.frames[static_cast<std::size_t>(f)][static_cast<std::size_t>(plane)];
        const std::string& y = b.frames[static_cast<std::size_t>(f)][static_cast<std::size_t>(plane)];
        for (int row = area.top(); row <= area.bottom(); ++row)
            for (int column = area.left(); column <= area.right() - shift; ++column) {
                const double d = static_cast<unsigned char>(x[static_cast<std::size_t>(row * width + column)])
                    - static_cast<unsigned char>(y[static_cast<std::size_t>(row * width + column + shift)]);
                squares += d * d;
                ++count;
            }
    }
    const double meanSquare = squares / static_cast<double>(std::max<std::size_t>(count, 1));
    return meanSquare <= 0 ? 99 : 10 * std::log10(255.0 * 255.0 / meanSquare);
}

std::string colourMatrixOf(const std::filesystem::path& file)
{
    return commandOutput("ffprobe -v error -select_streams v:0 -show_entries stream=color_space -of csv=p=0 " + quoted(file) + " 2>/dev/null");
}

}

TEST(VideoEditPlanesAgainstFFmpeg, CropAndBlurMatchTheFilters)
{
    SKIP_OR_FAIL_WITHOUT_PEER(haveFFmpegTools(), "ffmpeg and ffprobe");
    test::TemporaryFolder folder;
    struct Case {
        const char* name;
        const char* tags;
        const char* matrix; // ffprobe's name of the export's matrix
    };
    // A movie of another program's (no colour tags: players read a picture of
    // its size by BT.601, which the export names) and one tagged as our
    // recordings are.
    for (const Case& c : { Case { "untagged", "", "smpte170m\n" },
             Case { "bt709", "-colorspace bt709 -color_primaries bt709 -color_trc bt709 ", "bt709\n" } }) {
        SCOPED_TRACE(c.name);
        const auto source = folder.path() / (std::string(c.name) + ".mp4");
        commandOutput("ffmpeg -v error -y -f lavfi -i testsrc2=size=640x360:rate=30:duration=2 -c:v libx264 -g 30 -pix_fmt yuv420p "
            + std::string(c.tags) + quoted(source) + " 2>&1");
        ASSERT_TRUE(std::filesystem::exists(source));

        VideoEditList list(VideoSourceInfo::load(source));
        list.setCropRect(QRectF(0.1, 0.1, 0.8, 0.8)); // 512 x 288 from (64, 36)
        const QUuid blur = list.addBlurRegion(QRectF(0.3, 0.3, 0.4, 0.4), MediaTime::fromSeconds(0.51, 600)); // 256 x 144 from (192, 108)
        list.updateBlurRegion(blur, std::nullopt, MediaTimeRange::fromTo(MediaTime::fromSeconds(0.51, 600), MediaTime::fromSeconds(1.49, 600)));
        const auto exported = folder.path() / (std::string(c.name) + "-export.mp4");
        exportEditedMovie(source, list, exported, [](double) { });

        // ffmpeg's edit: the region's patch with a margin wide enough for the
        // blur (luma boxes 19 wide, chroma 9, three passes each, as ours at
        // this size), blurred, laid over its place while the region is active,
        // then the crop.
        const std::string graph = "split[base][patch];[patch]crop=336:224:152:68,"
                                  "boxblur=luma_radius=9:luma_power=3:chroma_radius=4:chroma_power=3,crop=256:144:40:40[blurred];"
                                  "[base][blurred]overlay=192:108:enable='between(t,0.51,1.49)',crop=512:288:64:36";
        const Planes ours = rawPlanes("-i " + quoted(exported));
        const Planes theirs = rawPlanes("-i " + quoted(source) + " -filter_complex \"" + graph + "\"");
        const Planes unblurred = rawPlanes("-i " + quoted(source) + " -vf crop=512:288:64:36");
        ASSERT_EQ(ours.frames.size(), 60u);
        ASSERT_EQ(theirs.frames.size(), 60u);
        ASSERT_EQ(unblurred.frames.size(), 60u);

        const QRect whole(0, 0, planeWidth, planeHeight);
        const QRect patch(128, 72, 256, 144);
        for (int plane = 0; plane < 3; ++plane) {
            SCOPED_TRACE(plane);
            // The same values in the same places, up to what the encoder loses
            // (about 41-47 dB); a crop two columns off loses far more.
            const double same = psnr(ours, theirs, plane, 0, 60, whole);
            EXPECT_GT(same, 36);
            EXPECT_GT(same, psnr(ours, theirs, plane, 0, 60, whole, 2) + 10) << "the crop is where ffmpeg's is";
            // Blurred as ffmpeg blurs (about 45-50 dB; 22 against the unblurred
            // picture), and only while the region is active (frames 16 to 44;
            // outside it the sharp patch comes through the encoder at 31-46 dB).
            const double blurred = psnr(ours, theirs, plane, 16, 45, patch);
            EXPECT_GT(blurred, 40);
            EXPECT_GT(blurred, psnr(ours, unblurred, plane, 16, 45, patch) + 15) << "the region is blurred";
            EXPECT_GT(psnr(ours, unblurred, plane, 0, 16, patch), 28);
            EXPECT_GT(psnr(ours, unblurred, plane, 45, 60, patch), 28);
        }
        EXPECT_EQ(colourMatrixOf(exported), c.matrix) << "the values keep the colours they were read in";
    }
}
