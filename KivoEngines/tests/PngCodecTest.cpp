/*
 * Checks a PNG codec from both sides: images are encoded and decoded again and compared pixel by
 * pixel, and damaged or oversized input must raise ImageConversionError. Small helpers build PNG
 * bytes by hand, chunk by chunk, so that a header can claim a size its data does not have. The
 * last test does not rely on the codec's own decoder: Python checks the structure of the written
 * file, ImageMagick decodes it, and ImageMagick's own output for the same pixels sets the size
 * limit.
 */
#include "KivoEngines/Image/ImageConversionError.h"
#include "KivoEngines/Image/PngCodec.h"

#include "ImagePeers.h"
#include "testsupport/HelperProcess.h"
#include "testsupport/PeerRequirement.h"
#include "testsupport/PythonInterpreter.h"
#include "testsupport/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <zlib.h>

#include <QtGui/QColorSpace>
#include <QtGui/QPainter>

namespace kivo {
namespace {

// PNG stores its integers with the most significant byte first, so the shift runs from 24 down to
// 0: 65537 becomes the bytes 00 01 00 01.
void pngAppendBigEndian(std::string& out, std::uint32_t value)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(char((value >> shift) & 0xff));
}

// `type` must point to at least four characters, since exactly four are read. The length field
// counts the data alone, while the CRC covers type and data, which is why those two are joined
// before the sum is taken.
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
    // The explicit length keeps the three zero bytes; without it the string would end after the
    // first two.
    header += std::string("\x08\x02\x00\x00\x00", 5); // 8-bit RGB, no interlace
    pngAppendChunk(png, "IHDR", header);
    // One filter byte and 16 RGB pixels, 49 bytes in all: exactly the single row of a 16x1 image,
    // so a header claiming that size makes a complete PNG and any larger claim does not.
    std::string raw(1 + 3 * 16, '\0');
    uLongf compressedSize = compressBound(uLong(raw.size()));
    std::string compressed(compressedSize, '\0');
    compress(reinterpret_cast<Bytef*>(compressed.data()), &compressedSize, reinterpret_cast<const Bytef*>(raw.data()), uLong(raw.size()));
    // compress() has replaced the worst-case size with the number of bytes it wrote; the unused
    // tail must go before the chunk's length and CRC are computed.
    compressed.resize(compressedSize);
    pngAppendChunk(png, "IDAT", compressed);
    pngAppendChunk(png, "IEND", "");
    return png;
}

// Red follows x, green follows y and blue their sum, so swapped channels or shifted rows show up
// in a comparison. With alpha, column 0 is fully transparent yet still has green and blue values,
// which a round trip must keep.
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
        // QImage's comparison also looks at the format, so both sides are brought to the same one
        // first.
        EXPECT_EQ(decoded.convertToFormat(QImage::Format_ARGB32), original.convertToFormat(QImage::Format_ARGB32)) << withAlpha;
    }
}

TEST(PngCodec, PremultipliedInputIsWrittenUnpremultiplied)
{
    QImage image(1, 1, QImage::Format_RGBA8888_Premultiplied);
    uchar* pixel = image.bits();
    // Premultiplied colours are scaled by alpha, so the stored values are divided back: 100 * 255
    // / 128 is about 199 and 50 * 255 / 128 about 100. The tolerance of 1 below allows for
    // rounding either way.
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
    // Every pixel has alpha 255, so the formats below have an alpha channel that says nothing.
    // Premultiplying by 255 changes no colour, which is why an exact match can be asked for.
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
    // The refused cases cover a side just over 65536, each way round, then a product too large
    // although neither side is over, then the largest size PNG allows. For that last one a product
    // kept in 32 bits would wrap round to 1 and look tiny.
    const Case cases[] = {
        { 16, 1, true },
        { 65537, 1, false },
        { 1, 65537, false },
        { 65536, 4097, false }, // 2^28 + 65536 pixels
        { 0x7fffffff, 0x7fffffff, false },
    };
    for (const auto& c : cases) {
        std::string bytes = pngClaiming(c.width, c.height);
        // The declared size is readable even for images that decode() refuses; the assertion also
        // guards the dereference that follows.
        ASSERT_TRUE(PngCodec::declaredSize(bytes).has_value());
        EXPECT_EQ(PngCodec::declaredSize(bytes)->width(), int(c.width));
        if (c.accepted) {
            EXPECT_EQ(PngCodec::decode(bytes).size(), QSize(int(c.width), int(c.height)));
        } else {
            // Caught by hand because the error's value matters too: it must be the unreadable
            // error carrying the name passed to decode().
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
    // The signature and the IHDR chunk take 8 + 25 = 33 bytes, so 40 bytes keep a whole header and
    // stop inside the next chunk's first fields. Half the file loses at least the closing IEND
    // chunk.
    for (const std::string& bytes : { std::string("not a png"), good.substr(0, 40), good.substr(0, good.size() / 2) }) {
        EXPECT_THROW(PngCodec::decode(bytes, "x.png"), ImageConversionError);
    }
    EXPECT_THROW(PngCodec::decodeFile("/nonexistent/x.png"), ImageConversionError);
}

}
}

namespace kivo {
namespace {

// What a PNG reader that is not ours makes of the file: Python walks the
// chunks, checks every CRC and inflates the image data to the exact size the
// header implies, with valid filter bytes. "ok" or the first problem.
std::string pngCheckedByPython(const std::filesystem::path& file)
{
    // Each chunk takes 12 bytes besides its data: length, type and CRC. An opaque row of 800
    // pixels inflates to 800 * 3 + 1 = 2401 bytes, the extra one naming its filter.
    static const char* const script = R"(
import struct, sys, zlib
data = open(sys.argv[1], 'rb').read()
assert data[:8] == b'\x89PNG\r\n\x1a\n', 'signature'
at, idat, chunks = 8, b'', []
while at < len(data):
    length, kind = struct.unpack('>I4s', data[at:at + 8])
    body = data[at + 8:at + 8 + length]
    assert len(body) == length, 'short chunk'
    assert zlib.crc32(kind + body) == struct.unpack('>I', data[at + 8 + length:at + 12 + length])[0], 'crc of ' + kind.decode()
    chunks.append(kind)
    if kind == b'IHDR':
        width, height, depth, colour = struct.unpack('>IIBB', body[:10])
    if kind == b'IDAT':
        idat += body
    at += 12 + length
assert chunks[0] == b'IHDR' and chunks[-1] == b'IEND', 'order'
raw = zlib.decompress(idat)
row = width * {2: 3, 6: 4}[colour] + 1
assert depth == 8 and len(raw) == row * height, 'size'
assert all(raw[y * row] <= 4 for y in range(height)), 'filter'
print('ok')
)";
    const auto result = test::runTool(test::pythonInterpreter(), { QStringLiteral("-c"), QString::fromUtf8(script), test::q(file) });
    // A failed assertion ends Python with a non-zero code and a traceback on its error output,
    // which then appears in the test's failure message.
    return result.exitCode == 0 ? result.output.trimmed().toStdString() : result.errors.toStdString();
}

// A desktop screenshot in small: a wallpaper, two windows with title bars and
// antialiased text, and a photo (ImageMagick's fractal plasma) in a viewer.
QImage pngDesktopScreenshot(const std::filesystem::path& folder, bool translucent)
{
    // The fixed seed asks for the same plasma on each run. If ImageMagick fails, the null image
    // returned tells the caller.
    const std::filesystem::path photo = folder / "photo.ppm";
    if (test::runTool(test::imageMagickConvert, { QStringLiteral("-size"), QStringLiteral("260x170"), QStringLiteral("-seed"), QStringLiteral("7"),
                                                   QStringLiteral("plasma:fractal"), QStringLiteral("-blur"), QStringLiteral("0x1"), test::q(photo) })
            .exitCode
        != 0)
        return {};
    // Only the wallpaper is translucent; the windows are filled with opaque colours over it, so
    // the alpha picture holds both 230 and 255.
    QImage image(800, 500, translucent ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    image.fill(QColor(59, 79, 107, translucent ? 230 : 255));
    QPainter painter(&image);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(13);
    painter.setFont(font);
    for (const QRect& window : { QRect(20, 20, 480, 330), QRect(420, 150, 360, 320) }) {
        painter.fillRect(window, QColor(248, 248, 250));
        painter.fillRect(QRect(window.topLeft(), QSize(window.width(), 24)), QColor(222, 224, 230));
        painter.setPen(QColor(40, 40, 48));
        painter.drawText(window.left() + 8, window.top() + 17, QStringLiteral("Terminal — build log"));
        // Leaves out lines that would not fit below the title bar: a window 330 high gets (330 -
        // 40) / 16 = 18 of them.
        for (int line = 0; line < (window.height() - 40) / 16; ++line)
            painter.drawText(window.left() + 8, window.top() + 44 + line * 16,
                QStringLiteral("[%1/181] Building CXX object KivoEngines/Png%2.cpp.o  -O2 -g").arg(line * 7 + 3).arg(line));
    }
    painter.drawImage(QPoint(500, 300), QImage(test::q(photo)));
    painter.end();
    return image;
}

// A screenshot, the format every quick save has, comes out valid for other
// readers, pixel for pixel, and no larger than ImageMagick's default output
// for the same pixels (zlib level 7 behind all five row filters).
TEST(PngCodec, ScreenshotsAreValidExactAndNoLargerThanImageMagicksDefault)
{
    SKIP_OR_FAIL_WITHOUT_PEER(test::programIsAvailable("convert"), "ImageMagick");
    test::TemporaryFolder folder;
    for (bool translucent : { false, true }) {
        SCOPED_TRACE(translucent ? "with alpha" : "opaque");
        const QImage screenshot = pngDesktopScreenshot(folder.path(), translucent);
        ASSERT_FALSE(screenshot.isNull());
        const std::filesystem::path ours = folder.write("ours.png", PngCodec::encode(screenshot));
        EXPECT_EQ(pngCheckedByPython(ours), "ok");
        const QImage decoded = test::decodeWithImageMagick(ours, screenshot.size());
        ASSERT_FALSE(decoded.isNull());
        EXPECT_EQ(decoded, screenshot.convertToFormat(QImage::Format_RGBA8888)) << "every pixel as drawn";

        // ImageMagick's default writing of the same pixels, given as raw RGBA.
        const std::filesystem::path raw = folder / "pixels.rgba";
        const QImage straight = screenshot.convertToFormat(QImage::Format_RGBA8888);
        // Four bytes per pixel leave no padding at the row ends, so the buffer is exactly 800 *
        // 500 * 4 = 1,600,000 bytes. The raw file has no header, hence the size and depth
        // arguments below.
        folder.write("pixels.rgba", std::string(reinterpret_cast<const char*>(straight.constBits()), std::size_t(straight.sizeInBytes())));
        const std::filesystem::path theirs = folder / "imagemagick.png";
        QStringList arguments { QStringLiteral("-size"), QStringLiteral("800x500"), QStringLiteral("-depth"), QStringLiteral("8"),
            QStringLiteral("rgba:") + test::q(raw) };
        // Drops the constant alpha channel, so that the opaque case is measured against a file
        // without alpha as well.
        if (!translucent)
            arguments << QStringLiteral("-alpha") << QStringLiteral("off");
        ASSERT_EQ(test::runTool(test::imageMagickConvert, arguments << test::q(theirs)).exitCode, 0);
        EXPECT_LE(std::filesystem::file_size(ours), std::filesystem::file_size(theirs));
    }
}

}
}
