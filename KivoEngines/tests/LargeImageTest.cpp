/*
 * Checks that large images get a mapping of their own with huge-page advice, that a small one goes
 * without the advice, and that decoding into large images gives the pixels Qt reads. The evidence
 * for the mapping comes from the kernel: an address taken from constBits() is looked up in
 * /proc/self/smaps, so these tests need Linux. The decoding test encodes one generated picture in
 * memory and hands the same bytes to both decoders.
 */
#include "KivoEngines/Image/JpegCodec.h"
#include "KivoEngines/Image/LargeImage.h"
#include "KivoEngines/Image/PngCodec.h"
#include "testsupport/BusyImage.h"

#include <gtest/gtest.h>

#include <QtCore/QBuffer>

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>

namespace kivo {
namespace {

// The kernel's view of the mapping that holds `address`: its flags line of
// /proc/self/smaps ("VmFlags: rd wr mr mw me ac hg"), empty when no mapping does.
std::string largeImageMappingFlags(const void* address)
{
    std::ifstream smaps("/proc/self/smaps");
    const auto target = reinterpret_cast<std::uintptr_t>(address);
    std::string line;
    bool inside = false;
    while (std::getline(smaps, line)) {
        unsigned long long from = 0;
        unsigned long long to = 0;
        char dash = 0;
        std::istringstream head(line);
        // A mapping starts with a line such as "7f00-7f20 rw-p 0 00:00 0", whose first space comes
        // before its first colon. Attribute lines such as "Size: 4 kB" have the colon first and so
        // fall through.
        if (head >> std::hex >> from >> dash >> to && dash == '-' && line.find(':') > line.find(' ')) {
            // The end is exclusive: an address equal to `to` belongs to the next mapping.
            inside = target >= from && target < to;
            continue;
        }
        if (inside && line.rfind("VmFlags:", 0) == 0)
            return line;
    }
    return {};
}

bool largeImageHasHugePageAdvice(const void* address)
{
    const std::string flags = largeImageMappingFlags(address);
    // Each flag follows a space. An unmapped address gives an empty line and so counts as having
    // no advice.
    return flags.find(" hg") != std::string::npos;
}

std::string largeImageEncoded(const QImage& image, const char* format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format, 100);
    return bytes.toStdString();
}

TEST(LargeImage, ALargeImageHasItsOwnAlignedMappingWithHugePageAdviceUntilItsLastCopyGoes)
{
    const void* address = nullptr;
    {
        // 3001 x 1000 pixels of 4 bytes are 12,004,000 bytes, more than five 2 MiB pages.
        QImage image = LargeImage::create(3001, 1000, QImage::Format_RGBX8888);
        ASSERT_FALSE(image.isNull());
        EXPECT_EQ(image.size(), QSize(3001, 1000));
        EXPECT_EQ(image.format(), QImage::Format_RGBX8888);
        EXPECT_EQ(image.bytesPerLine(), 3001 * 4);
        // constBits() never detaches; bits() on a shared image would copy the pixels and give
        // another address.
        address = image.constBits();
        // 2 << 20 is 2,097,152, the 2 MiB that a huge page must be aligned to on x86-64.
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(address) % (std::uintptr_t(2) << 20), 0u);
        EXPECT_TRUE(largeImageHasHugePageAdvice(address)) << largeImageMappingFlags(address);

        image.fill(QColor(10, 20, 30));
        QImage copy = image; // shares the mapping
        image = QImage();
        EXPECT_EQ(copy.constBits(), address);
        EXPECT_EQ(copy.pixelColor(3000, 999), QColor(10, 20, 30));
        EXPECT_FALSE(largeImageMappingFlags(address).empty());
    }
    // By now the address is only a number to look up; its memory must not be read.
    EXPECT_TRUE(largeImageMappingFlags(address).empty()) << "the mapping is given back with the last copy";
}

TEST(LargeImage, SmallAndInvalidImagesAreOrdinary)
{
    const QImage small = LargeImage::create(100, 100, QImage::Format_RGBA8888);
    ASSERT_FALSE(small.isNull());
    EXPECT_FALSE(largeImageHasHugePageAdvice(small.constBits()));
    EXPECT_TRUE(LargeImage::create(0, 10, QImage::Format_RGBA8888).isNull());
    EXPECT_TRUE(LargeImage::create(10, 10, QImage::Format_Invalid).isNull());
    // An odd width of a 24-bit format keeps 32-bit aligned lines.
    const QImage odd = LargeImage::create(2001, 1001, QImage::Format_RGB888);
    ASSERT_FALSE(odd.isNull());
    EXPECT_EQ(odd.bytesPerLine() % 4, 0);
    // 2001 x 3 is 6003 bytes, which padding takes to at least 6004.
    EXPECT_GE(odd.bytesPerLine(), 2001 * 3);
}

// The decoders write every pixel of the large buffer: what they give equals
// Qt's own decoders' reading of the same file.
TEST(LargeImage, DecodedPngAndJpegEqualQtsReadingOfTheSameFile)
{
    const QImage source = test::busyImage({ 2600, 1800 });
    const std::string png = largeImageEncoded(source, "PNG");
    const QImage ours = PngCodec::decode(png);
    EXPECT_TRUE(largeImageHasHugePageAdvice(ours.constBits()));
    // QImage equality also compares formats, so both sides are brought to one format first.
    EXPECT_EQ(ours.convertToFormat(QImage::Format_RGB32), QImage::fromData(QByteArray::fromStdString(png)).convertToFormat(QImage::Format_RGB32));

    const std::string jpeg = largeImageEncoded(source, "JPEG");
    const QImage ourJpeg = JpegCodec::decode(jpeg, "sample.jpg", std::nullopt);
    const QImage qtJpeg = QImage::fromData(QByteArray::fromStdString(jpeg)).convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(ourJpeg.size(), qtJpeg.size());
    // Both are libjpeg-turbo; only the IDCT may differ by a level.
    const QImage ourRgb = ourJpeg.convertToFormat(QImage::Format_RGB32);
    int worst = 0;
    // A step of 7 each way samples 258 x 372 pixels of a 2600 x 1800 picture, which keeps the slow
    // pixel() calls few.
    for (int y = 0; y < ourRgb.height(); y += 7) {
        for (int x = 0; x < ourRgb.width(); x += 7) {
            const QRgb a = ourRgb.pixel(x, y);
            const QRgb b = qtJpeg.pixel(x, y);
            worst = std::max({ worst, std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)), std::abs(qBlue(a) - qBlue(b)) });
        }
    }
    EXPECT_LE(worst, 2);
}

}
}
