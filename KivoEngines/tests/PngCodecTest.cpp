#include "KivoEngines/ImageConversionError.h"
#include "KivoEngines/PngCodec.h"

#include <gtest/gtest.h>

#include <zlib.h>

#include <QtGui/QColorSpace>

namespace kivo {
namespace {

void pngAppendBigEndian(std::string& out, std::uint32_t value)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(char((value >> shift) & 0xff));
}

void pngAppendChunk(std::string& out, const char* type, const std::string& data)
{
    pngAppendBigEndian(out, std::uint32_t(data.size()));
    std::string typed = std::string(type, 4) + data;
    out += typed;
    pngAppendBigEndian(out, std::uint32_t(crc32(0, reinterpret_cast<const Bytef*>(typed.data()), uInt(typed.size()))));
}

// A PNG whose header claims width x height, followed by a little real image
// data: what a decompression bomb looks like before it is inflated.
std::string pngClaiming(std::uint32_t width, std::uint32_t height)
{
    std::string png("\x89PNG\r\n\x1a\n", 8);
    std::string header;
    pngAppendBigEndian(header, width);
    pngAppendBigEndian(header, height);
    header += std::string("\x08\x02\x00\x00\x00", 5); // 8-bit RGB, no interlace
    pngAppendChunk(png, "IHDR", header);
    std::string raw(1 + 3 * 16, '\0');
    uLongf compressedSize = compressBound(uLong(raw.size()));
    std::string compressed(compressedSize, '\0');
    compress(reinterpret_cast<Bytef*>(compressed.data()), &compressedSize, reinterpret_cast<const Bytef*>(raw.data()), uLong(raw.size()));
    compressed.resize(compressedSize);
    pngAppendChunk(png, "IDAT", compressed);
    pngAppendChunk(png, "IEND", "");
    return png;
}

QImage gradient(int width, int height, bool withAlpha)
{
    QImage image(width, height, withAlpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, qRgba(x * 255 / width, y * 255 / height, (x + y) % 256, withAlpha ? (x * 7) % 256 : 255));
    return image;
}

TEST(PngCodec, RoundTripKeepsEveryPixelWithAndWithoutAlpha)
{
    for (bool withAlpha : { false, true }) {
        QImage original = gradient(37, 21, withAlpha);
        QImage decoded = PngCodec::decode(PngCodec::encode(original));
        ASSERT_EQ(decoded.size(), original.size());
        EXPECT_EQ(decoded.hasAlphaChannel(), withAlpha);
        EXPECT_EQ(decoded.convertToFormat(QImage::Format_ARGB32), original.convertToFormat(QImage::Format_ARGB32)) << withAlpha;
    }
}

TEST(PngCodec, PremultipliedInputIsWrittenUnpremultiplied)
{
    QImage image(1, 1, QImage::Format_RGBA8888_Premultiplied);
    uchar* pixel = image.bits();
    pixel[0] = 100; pixel[1] = 50; pixel[2] = 0; pixel[3] = 128;
    QImage decoded = PngCodec::decode(PngCodec::encode(image)).convertToFormat(QImage::Format_RGBA8888);
    const uchar* out = decoded.constBits();
    EXPECT_NEAR(out[0], 199, 1);
    EXPECT_NEAR(out[1], 100, 1);
    EXPECT_EQ(out[2], 0);
    EXPECT_EQ(out[3], 128);
}

TEST(PngCodec, OpaqueImageInAlphaFormatIsWrittenWithoutAlpha)
{
    const QImage original = gradient(8, 8, false);
    for (const QImage::Format format : { QImage::Format_RGBA8888_Premultiplied, QImage::Format_ARGB32, QImage::Format_ARGB32_Premultiplied }) {
        QImage decoded = PngCodec::decode(PngCodec::encode(original.convertToFormat(format)));
        EXPECT_FALSE(decoded.hasAlphaChannel()) << format;
        EXPECT_EQ(decoded.convertToFormat(QImage::Format_RGB32), original) << format;
    }
}

TEST(PngCodec, ColourSpaceSurvives)
{
    QImage image = gradient(4, 4, false);
    image.setColorSpace(QColorSpace(QColorSpace::DisplayP3));
    EXPECT_EQ(PngCodec::decode(PngCodec::encode(image)).colorSpace(), QColorSpace(QColorSpace::DisplayP3));
}

TEST(PngCodec, HeadersClaimingTooManyPixelsAreRefusedBeforeDecoding)
{
    struct Case { std::uint32_t width, height; bool accepted; };
    const Case cases[] = {
        { 16, 1, true },
        { 65537, 1, false },
        { 1, 65537, false },
        { 65536, 4097, false }, // 2^28 + 65536 pixels
        { 0x7fffffff, 0x7fffffff, false },
    };
    for (const auto& c : cases) {
        std::string bytes = pngClaiming(c.width, c.height);
        ASSERT_TRUE(PngCodec::declaredSize(bytes).has_value());
        EXPECT_EQ(PngCodec::declaredSize(bytes)->width(), int(c.width));
        if (c.accepted) {
            EXPECT_EQ(PngCodec::decode(bytes).size(), QSize(int(c.width), int(c.height)));
        } else {
            try {
                PngCodec::decode(bytes, "bomb.png");
                ADD_FAILURE() << c.width << "x" << c.height << " was decoded";
            } catch (const ImageConversionError& error) {
                EXPECT_EQ(error, ImageConversionError::unreadable("bomb.png"));
            }
        }
    }
}

TEST(PngCodec, GarbageAndTruncatedFilesAreUnreadable)
{
    std::string good = PngCodec::encode(gradient(64, 64, true));
    for (const std::string& bytes : { std::string("not a png"), good.substr(0, 40), good.substr(0, good.size() / 2) }) {
        EXPECT_THROW(PngCodec::decode(bytes, "x.png"), ImageConversionError);
    }
    EXPECT_THROW(PngCodec::decodeFile("/nonexistent/x.png"), ImageConversionError);
}

}
}
