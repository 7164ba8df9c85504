// Files that are not what their names say, or that change while they are read:
// a FIFO named like an image, a link, a file cut short mid-decode, and drawings
// wider than cairo can hold at once.
#include "KivoEngines/Image/ImageConversionError.h"
#include "KivoEngines/Image/ImageToolError.h"
#include "KivoEngines/Image/ImageToolIO.h"
#include "KivoEngines/Image/PngCodec.h"

#include "testsupport/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <future>
#include <random>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace kivo {
namespace {

using namespace std::chrono_literals;

class ImageReadHostile : public ::testing::Test {
protected:
    test::TemporaryFolder folder;
};

// Reads a FIFO and says whether the read was refused with `Refusal`. A read
// that waits for a writer is let go after a while, so the test fails rather
// than hangs.
template<class Refusal>
bool fifoReadIsRefused(const std::filesystem::path& fifo)
{
    auto reading = std::async(std::launch::async, [&] {
        try {
            ImageToolIO::read(fifo);
        } catch (const Refusal&) {
            return true;
        }
        return false;
    });
    if (reading.wait_for(30s) != std::future_status::ready) {
        ADD_FAILURE() << "the read waited on the FIFO";
        const int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
        if (writer >= 0)
            ::close(writer);
    }
    return reading.get();
}

TEST_F(ImageReadHostile, AFifoNamedLikeAnImageIsRefusedWithoutWaitingForAWriter)
{
    const auto fifo = folder / "x.png";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_TRUE(fifoReadIsRefused<ImageToolError>(fifo));
    const auto svgFifo = folder / "drawing.svg";
    ASSERT_EQ(::mkfifo(svgFifo.c_str(), 0600), 0);
    EXPECT_TRUE(fifoReadIsRefused<ImageConversionError>(svgFifo));
}

TEST_F(ImageReadHostile, OnlyARegularFileIsReadNeverThroughALinkAtItsName)
{
    QImage image(4, 4, QImage::Format_RGBA8888);
    image.fill(Qt::red);
    const auto real = folder.write("real.png", PngCodec::encode(image));
    const auto link = folder / "link.png";
    std::filesystem::create_symlink(real, link);
    EXPECT_EQ(ImageToolIO::read(real).size(), QSize(4, 4));
    EXPECT_THROW(ImageToolIO::read(link), ImageToolError);
    EXPECT_THROW(ImageToolIO::read(folder.path()), ImageToolError) << "a folder";
}

// A large PNG is cut short at a different moment of each decode. Read through a
// memory map, touching a page past the new end kills the process (SIGBUS); read
// into memory, the decode sees a short file and fails cleanly, or finishes.
TEST_F(ImageReadHostile, AFileCutShortWhileItDecodesNeverKillsTheProcess)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    QImage noise(2600, 2600, QImage::Format_RGBA8888);
    std::mt19937 random(7);
    for (int y = 0; y < noise.height(); ++y) {
        auto* line = reinterpret_cast<quint32*>(noise.scanLine(y));
        for (int x = 0; x < noise.width(); ++x)
            line[x] = random();
    }
    const std::string png = PngCodec::encode(noise);
    ASSERT_GT(png.size(), 20'000'000u);
    const auto file = folder / "shrinking.png";

    EXPECT_EXIT(
        {
            for (int trial = 0; trial < 12; ++trial) {
                {
                    std::FILE* out = std::fopen(file.c_str(), "wb");
                    std::fwrite(png.data(), 1, png.size(), out);
                    std::fclose(out);
                }
                std::thread cutter([&] {
                    std::this_thread::sleep_for(std::chrono::milliseconds(5 + 15 * trial));
                    ::truncate(file.c_str(), 4096);
                });
                try {
                    ImageToolIO::read(file);
                } catch (const ImageToolError&) {
                }
                cutter.join();
            }
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

// Cairo holds at most 32,767 pixels a side; a wider drawing is drawn in tiles
// and comes out whole, its far end included.
TEST_F(ImageReadHostile, AnSvgWiderThanCairosLimitIsDrawnWhole)
{
    const auto svg = folder.write("banner.svg",
        "<svg xmlns='http://www.w3.org/2000/svg' width='40000' height='10'>"
        "<rect width='40000' height='10' fill='#3060c0'/>"
        "<rect x='39900' width='100' height='10' fill='#c03020'/></svg>");
    const QImage image = ImageToolIO::read(svg);
    ASSERT_EQ(image.size(), QSize(40000, 10));
    EXPECT_EQ(image.pixelColor(100, 5), QColor(0x30, 0x60, 0xc0));
    EXPECT_EQ(image.pixelColor(32766, 5), QColor(0x30, 0x60, 0xc0));
    EXPECT_EQ(image.pixelColor(32767, 5), QColor(0x30, 0x60, 0xc0)) << "the first pixel of the second tile";
    EXPECT_EQ(image.pixelColor(39950, 5), QColor(0xc0, 0x30, 0x20));
}

TEST_F(ImageReadHostile, AnSvgAboveTheSideOrPixelLimitIsRefused)
{
    for (const char* size : { "width='70000' height='10'", "width='20000' height='20000'" }) {
        const auto svg = folder.write("huge.svg", std::string("<svg xmlns='http://www.w3.org/2000/svg' ") + size + "/>");
        EXPECT_THROW(ImageToolIO::read(svg), ImageConversionError) << size;
    }
}

}
}
