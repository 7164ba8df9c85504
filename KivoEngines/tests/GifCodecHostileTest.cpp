// GIF files whose logical screen is far larger than what they carry: the
// frame's data is checked before any canvas is made, and a vast screen around
// a small frame does not become a vast empty bitmap.
#include "ImagePeers.h"

#include "KivoEngines/Image/GifCodec.h"
#include "KivoEngines/Image/ImageConversionError.h"

#include "testsupport/PeerRequirement.h"
#include "testsupport/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

namespace kivo {
namespace {

std::string gifHostileRead(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(GifCodecHostile, ASmallFrameOnAVastScreenKeepsTheFrameOnlyAndAVastFrameWithoutDataIsRefused)
{
    SKIP_OR_FAIL_WITHOUT_PEER(std::filesystem::exists(test::imageMagickConvert.toStdString()), "ImageMagick's convert");
    test::TemporaryFolder folder;
    // ImageMagick writes a 2 x 2 red frame at (10, 20) of an 8192 x 8192 screen.
    const auto small = folder.path() / "small-on-vast.gif";
    ASSERT_EQ(test::runTool(test::imageMagickConvert,
                  { "-size", "2x2", "xc:red", "-page", "8192x8192+10+20", test::q(small) })
                  .exitCode,
        0);
    const std::string bytes = gifHostileRead(small);
    ASSERT_EQ(GifCodec::declaredSize(bytes), QSize(8192, 8192));
    const QImage image = GifCodec::decode(bytes);
    ASSERT_EQ(image.size(), QSize(2, 2)); // as ImageMagick reads it: the frame, with the screen as its page
    EXPECT_EQ(test::identify(small), "GIF 2 2");
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 2; ++x)
            EXPECT_EQ(image.pixel(x, y), qRgb(255, 0, 0));

    // The same bytes with the frame stretched to 16000 x 16000 over a screen of
    // that size: its few bytes of data end long before the rows do.
    std::string vast = bytes;
    const auto put16 = [&vast](std::size_t at, int value) {
        vast[at] = char(value & 0xff);
        vast[at + 1] = char(value >> 8);
    };
    put16(6, 16000);
    put16(8, 16000);
    const std::size_t descriptor = vast.find(',', 13);
    ASSERT_NE(descriptor, std::string::npos);
    put16(descriptor + 1, 0);
    put16(descriptor + 3, 0);
    put16(descriptor + 5, 16000);
    put16(descriptor + 7, 16000);
    EXPECT_THROW(GifCodec::decode(vast), ImageConversionError);
}

}
}
