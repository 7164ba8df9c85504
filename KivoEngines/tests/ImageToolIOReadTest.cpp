/*
 * Reads pictures through ImageToolIO::read and checks size, orientation, colours and refusals.
 * Inputs come from the project's own encoders, from ImageMagick, or from bytes assembled here by
 * helpers that write EXIF segments and PNG chunks. Orientation is judged by sampling the corners
 * of a four-colour picture, encoder agreement by mean channel difference. Each test writes into
 * its own folder. Failures are expected as ImageToolError, or ImageConversionError for SVG, naming
 * the file without its folder.
 */
#include "KivoEngines/Image/ImageConversionError.h"
#include "KivoEngines/Image/ImageToolError.h"
#include "KivoEngines/Image/ImageToolIO.h"
#include "KivoEngines/Image/JpegCodec.h"
#include "KivoEngines/Image/PngCodec.h"

#include "ImagePeers.h"
#include "testsupport/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <zlib.h>

namespace kivo {
namespace {

using test::identify;
using test::meanDifference;
using test::q;
using test::quadrantAt;
using test::runTool;

// An EXIF APP1 segment holding only the orientation tag (big-endian TIFF).
std::string exifSegment(int orientation)
{
    // Lengths are passed explicitly throughout, as these strings contain NUL bytes that would end
    // a plain literal. The last four bytes are the offset of the first directory, 8, right after
    // this header.
    std::string tiff("MM\0*\0\0\0\x08", 8);
    tiff += std::string("\0\x01", 2);                                    // one entry
    tiff += std::string("\x01\x12\0\x03\0\0\0\x01", 8);                  // Orientation, SHORT, 1
    // A SHORT sits at the front of the four-byte value field, so in big-endian order orientation 6
    // is 00 06 00 00.
    tiff += std::string(1, '\0') + char(orientation) + std::string(2, '\0');
    tiff += std::string(4, '\0');                                        // no next IFD
    std::string payload = std::string("Exif\0\0", 6) + tiff;
    std::string segment("\xff\xe1", 2);
    // The length counts its own two bytes but not the marker: 6 bytes of "Exif" header and 26 of
    // TIFF give 32, so 34 is stored.
    std::size_t length = payload.size() + 2;
    segment += char(length >> 8);
    segment += char(length & 0xff);
    return segment + payload;
}

// Our JPEG with the EXIF segment placed after the JFIF header.
std::string jpegWithOrientation(const QImage& image, int orientation)
{
    std::string jpeg = JpegCodec::encode(image, 0.95);
    // Bytes 0 to 3 are the start marker and the APP0 marker, so the APP0 length is at 4 and 5. It
    // counts itself, which puts the end of the segment at 4 + length, or 20 for the usual 16. The
    // uchar casts keep bytes above 127 from turning negative.
    std::size_t app0Length = (std::size_t(uchar(jpeg[4])) << 8) | uchar(jpeg[5]);
    std::size_t insertAt = 4 + app0Length;
    return jpeg.substr(0, insertAt) + exifSegment(orientation) + jpeg.substr(insertAt);
}

class ImageRead : public ::testing::Test {
protected:
    test::TemporaryFolder folder;
};

TEST_F(ImageRead, JpegOrientationComesOutUpright)
{
    // Stored 40 x 20: red, green on top; blue, white below.
    QImage stored = test::quadrants(40, 20);
    struct Case { int orientation; QSize size; const char* corners; }; // TL, TR, BL, BR
    // Orientation 6 needs a quarter turn clockwise: the stored bottom left (blue) moves to the top
    // left and the stored top left (red) to the top right, hence "brwg" and swapped sides. Values
    // 5 to 8 all swap the sides.
    const Case cases[] = {
        { 1, { 40, 20 }, "rgbw" }, { 2, { 40, 20 }, "grwb" }, { 3, { 40, 20 }, "wbgr" }, { 4, { 40, 20 }, "bwrg" },
        { 5, { 20, 40 }, "rbgw" }, { 6, { 20, 40 }, "brwg" }, { 7, { 20, 40 }, "wgbr" }, { 8, { 20, 40 }, "gwrb" },
    };
    for (const auto& c : cases) {
        auto file = folder.write("o" + std::to_string(c.orientation) + ".jpg", jpegWithOrientation(stored, c.orientation));
        // ImageMagick reads the same tag from the crafted file.
        auto tag = runTool(test::imageMagickIdentify, { "-format", "%[EXIF:Orientation]", q(file) });
        EXPECT_EQ(tag.output.trimmed().toInt(), c.orientation);

        QImage upright = ImageToolIO::read(file);
        ASSERT_EQ(upright.size(), c.size) << c.orientation;
        // Samples lie two pixels in from each edge, well inside the flat quadrants and away from
        // the borders where JPEG blurs colours.
        int w = upright.width() - 3;
        int h = upright.height() - 3;
        std::string corners { quadrantAt(upright, 2, 2), quadrantAt(upright, w, 2), quadrantAt(upright, 2, h), quadrantAt(upright, w, h) };
        EXPECT_EQ(corners, c.corners) << "orientation " << c.orientation;

        // A capped read applies the same turn.
        QImage small = ImageToolIO::read(file, 10);
        // The cap of 10 is a quarter of the longer side, 40, so 40 x 20 becomes 10 x 5 and 20 x 40
        // becomes 5 x 10. Capping before the turn must not mix these up.
        EXPECT_EQ(small.size(), c.size / 4) << c.orientation;
    }
}

TEST_F(ImageRead, TiffOrientationTagComesOutUpright)
{
    auto source = folder / "stored.png";
    test::quadrants(40, 20).save(q(source));
    struct Case { const char* name; QSize size; const char* corners; };
    // The names stand in the order of the tag values 1 to 8, so the expected corners match those
    // of the JPEG test row by row.
    const Case cases[] = {
        { "TopLeft", { 40, 20 }, "rgbw" }, { "TopRight", { 40, 20 }, "grwb" }, { "BottomRight", { 40, 20 }, "wbgr" },
        { "BottomLeft", { 40, 20 }, "bwrg" }, { "LeftTop", { 20, 40 }, "rbgw" }, { "RightTop", { 20, 40 }, "brwg" },
        { "RightBottom", { 20, 40 }, "wgbr" }, { "LeftBottom", { 20, 40 }, "gwrb" },
    };
    for (const auto& c : cases) {
        auto file = folder / (std::string(c.name) + ".tiff");
        // -orient only sets the tag and leaves the pixels as stored, so turning them is left to
        // the reader.
        ASSERT_EQ(runTool(test::imageMagickConvert, { q(source), "-orient", c.name, q(file) }).exitCode, 0);
        QImage upright = ImageToolIO::read(file);
        ASSERT_EQ(upright.size(), c.size) << c.name;
        int w = upright.width() - 3;
        int h = upright.height() - 3;
        std::string corners { quadrantAt(upright, 2, 2), quadrantAt(upright, w, 2), quadrantAt(upright, 2, h), quadrantAt(upright, w, h) };
        EXPECT_EQ(corners, c.corners) << c.name;
    }
}

// Declared early because the next test uses it before its definition further down.
void appendChunk(std::string& out, const char* type, const std::string& data);

TEST_F(ImageRead, PngExifOrientationIsHonoured)
{
    // An eXIf chunk (the TIFF block of the EXIF segment) placed after IHDR.
    std::string png = PngCodec::encode(test::quadrants(40, 20));
    // Drops the marker (2 bytes), the length (2) and "Exif" with its two NULs (6), as eXIf holds
    // the bare TIFF block.
    std::string exif = exifSegment(6).substr(10);
    std::string chunk;
    appendChunk(chunk, "eXIf", exif);
    // The signature takes 8 bytes and IHDR 25: length 4, type 4, data 13, checksum 4. The chunk
    // must come after IHDR, which has to be first, and before the image data.
    png.insert(8 + 25, chunk);
    auto file = folder.write("turned.png", png);
    // (ImageMagick 6 does not read eXIf, so it cannot vouch for this one.)
    QImage upright = ImageToolIO::read(file);
    ASSERT_EQ(upright.size(), QSize(20, 40));
    EXPECT_EQ(quadrantAt(upright, 2, 2), 'b');
    EXPECT_EQ(quadrantAt(upright, 17, 2), 'r');
}

TEST_F(ImageRead, MaximumPixelSizeCapsTheLongerSide)
{
    auto file = folder / "big.jpg";
    ImageToolIO::write(test::screenshotLike(4000, 3000), ImageFormat::jpeg, 0.8, file);
    EXPECT_EQ(ImageToolIO::read(file).size(), QSize(4000, 3000));
    EXPECT_EQ(ImageToolIO::read(file, 1000).size(), QSize(1000, 750));
    EXPECT_EQ(ImageToolIO::read(file, 5000).size(), QSize(4000, 3000)); // never enlarged
    QImage reduced = ImageToolIO::read(file, 400);
    EXPECT_EQ(reduced.size(), QSize(400, 300));
    // Some difference is allowed because the file is lossy and the reader may scale differently
    // from Qt. A wrong or shifted picture would be well above 6 of 255.
    EXPECT_LT(meanDifference(reduced, test::screenshotLike(4000, 3000).scaled(400, 300, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)), 6);

    auto png = folder / "tall.png";
    ImageToolIO::write(test::screenshotLike(300, 900), ImageFormat::png, std::nullopt, png);
    // Here the height is the longer side: 900 is capped to 90, and 300 follows to 30.
    EXPECT_EQ(ImageToolIO::read(png, 90).size(), QSize(30, 90));
}

TEST_F(ImageRead, SvgIsRasterisedEnlargingSmallDrawings)
{
    auto svg = [&](const std::string& name, const std::string& width, const std::string& height) {
        return folder.write(name, "<svg xmlns='http://www.w3.org/2000/svg' width='" + width + "' height='" + height
                + "'><rect width='100%' height='100%' fill='#3060c0'/></svg>");
    };
    // A small drawing is scaled up until its longer side is 1024, while one already wider, like
    // the next, keeps its size.
    EXPECT_EQ(ImageToolIO::read(svg("small.svg", "100", "50")).size(), QSize(1024, 512));
    EXPECT_EQ(ImageToolIO::read(svg("wide.svg", "3000", "10")).size(), QSize(3000, 10));
    // Scaling 3 by 100/1024 gives about 0.3, so the short side has to be held at one pixel rather
    // than vanish.
    EXPECT_EQ(ImageToolIO::read(svg("line.svg", "1024", "3"), 100).size(), QSize(100, 1));
    QImage drawn = ImageToolIO::read(svg("colour.SVG", "10", "10"));
    // The 10 x 10 drawing is enlarged to 1024 x 1024, so this point exists. The upper-case
    // extension must still lead to the SVG path.
    EXPECT_EQ(drawn.pixelColor(500, 500), QColor(0x30, 0x60, 0xc0));
    try {
        ImageToolIO::read(svg("empty.svg", "0", "10"));
        FAIL();
    } catch (const ImageConversionError& error) {
        EXPECT_EQ(error, ImageConversionError::unreadable("empty.svg"));
    }
    auto viewBoxOnly = folder.write("box.svg", "<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 200 100'/>");
    EXPECT_EQ(ImageToolIO::read(viewBoxOnly).size(), QSize(1024, 512));
}

// Files from another encoder (ImageMagick) read back close to what it was given.
TEST_F(ImageRead, ReadsFilesWrittenByImageMagick)
{
    QImage original = test::screenshotLike(50, 34);
    auto source = folder / "source.png";
    ASSERT_TRUE(original.save(q(source)));
    struct Case { const char* extension; double allowedDifference; };
    // Lossless formats must match exactly. GIF gets the widest margin for its palette of at most
    // 256 colours; the others lose a little in compression.
    const Case cases[] = { { "png", 0 }, { "jpg", 4 }, { "gif", 8 }, { "webp", 5 }, { "tiff", 0 }, { "bmp", 0 }, { "heic", 5 } };
    for (const auto& c : cases) {
        auto file = folder / (std::string("magick.") + c.extension);
        auto result = runTool(test::imageMagickConvert, { q(source), q(file) });
        ASSERT_EQ(result.exitCode, 0) << c.extension << result.errors.toStdString();
        QImage read = ImageToolIO::read(file);
        EXPECT_EQ(read.size(), original.size()) << c.extension;
        // meanDifference gives 255 for a null image or another size, so a failed read can't slip
        // under the limit.
        EXPECT_LE(meanDifference(read, original), c.allowedDifference) << c.extension;
    }
}

TEST_F(ImageRead, AnimatedFilesGiveTheirFirstFrame)
{
    auto gif = folder / "anim.gif";
    auto result = runTool(test::imageMagickConvert, { "-size", "20x10", "xc:red", "xc:blue", "xc:green", q(gif) });
    ASSERT_EQ(result.exitCode, 0);
    QImage first = ImageToolIO::read(gif);
    EXPECT_EQ(first.size(), QSize(20, 10));
    EXPECT_EQ(quadrantAt(first, 5, 5), 'r');

    auto webp = folder / "anim.webp";
    result = runTool(test::imageMagickConvert, { "-size", "20x10", "xc:blue", "xc:red", q(webp) });
    ASSERT_EQ(result.exitCode, 0);
    QImage firstWebp = ImageToolIO::read(webp);
    EXPECT_EQ(firstWebp.size(), QSize(20, 10));
    EXPECT_EQ(quadrantAt(firstWebp, 5, 5), 'b');
}

// Writes four bytes, highest first, as PNG stores its numbers: 70000 becomes 00 01 11 70.
void appendBigEndian(std::string& out, std::uint32_t value)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(char((value >> shift) & 0xff));
}

// Appends one PNG chunk. The length covers the data alone, while the checksum covers type and
// data, so both are joined before crc32. type must hold four characters; empty data, as for IEND,
// gives length 0.
void appendChunk(std::string& out, const char* type, const std::string& data)
{
    appendBigEndian(out, std::uint32_t(data.size()));
    std::string typed = std::string(type, 4) + data;
    out += typed;
    appendBigEndian(out, std::uint32_t(crc32(0, reinterpret_cast<const Bytef*>(typed.data()), uInt(typed.size()))));
}

// A few hundred bytes that claim an enormous raster: zlib would inflate the
// image data to gigabytes if a decoder trusted the header.
std::string pngBomb(std::uint32_t width, std::uint32_t height, std::size_t inflatedBytes = 1 << 20)
{
    std::string png("\x89PNG\r\n\x1a\n", 8);
    std::string header;
    appendBigEndian(header, width);
    appendBigEndian(header, height);
    // Eight bits per channel and colour type 6 (RGBA), so each row inflates to one filter byte
    // plus four bytes per pixel.
    header += std::string("\x08\x06\x00\x00\x00", 5);
    appendChunk(png, "IHDR", header);
    std::string zeros(inflatedBytes, '\0');
    // compress2 needs room for the worst case and then stores the real length in size. Without the
    // resize, the unused tail would end up in the chunk.
    uLongf size = compressBound(uLong(zeros.size()));
    std::string compressed(size, '\0');
    compress2(reinterpret_cast<Bytef*>(compressed.data()), &size, reinterpret_cast<const Bytef*>(zeros.data()), uLong(zeros.size()), 9);
    compressed.resize(size);
    appendChunk(png, "IDAT", compressed);
    appendChunk(png, "IEND", "");
    return png;
}

// Overwrites the size in the first baseline frame header (FF C0) of its own copy. Marker, length
// and precision take five bytes, then come height and width, two bytes each. The loop bound keeps
// i + 8 inside the string. A JPEG without that marker, such as a progressive one, gives an empty
// string, which the caller checks for.
std::string withJpegFrameSize(std::string jpeg, int width, int height)
{
    for (std::size_t i = 2; i + 9 < jpeg.size(); ++i) {
        if (uchar(jpeg[i]) == 0xff && uchar(jpeg[i + 1]) == 0xc0) {
            jpeg[i + 5] = char(height >> 8);
            jpeg[i + 6] = char(height & 0xff);
            jpeg[i + 7] = char(width >> 8);
            jpeg[i + 8] = char(width & 0xff);
            return jpeg;
        }
    }
    return {};
}

TEST_F(ImageRead, RefusesImagesBeyondThePixelBudgetBeforeDecoding)
{
    std::string gif = ImageToolIO::encode(test::screenshotLike(16, 16), ImageFormat::gif, std::nullopt, "g.gif");
    gif[6] = gif[7] = gif[8] = gif[9] = char(0xff); // 65535 x 65535 logical screen
    const std::pair<std::string, std::string> bombs[] = {
        { "bomb.png", pngBomb(50000, 50000) },
        { "tall.png", pngBomb(1, 70000) },
        { "bomb.jpg", withJpegFrameSize(JpegCodec::encode(test::screenshotLike(16, 16), 0.9), 60000, 60000) },
        { "bomb.gif", gif },
    };
    for (const auto& [name, bytes] : bombs) {
        ASSERT_FALSE(bytes.empty());
        auto file = folder.write(name, bytes);
        try {
            ImageToolIO::read(file);
            ADD_FAILURE() << name << " was decoded";
        } catch (const ImageToolError& error) {
            EXPECT_EQ(error, ImageToolError::unreadable(name));
            EXPECT_EQ(error.message(), "Could not read image \"\u2068" + name + "\u2069\".");
        }
    }
    // Within the budget the same construction decodes.
    EXPECT_EQ(ImageToolIO::read(folder.write("fine.png", pngBomb(512, 512, 512 * (1 + 4 * 512)))).size(), QSize(512, 512));
}

TEST_F(ImageRead, BrokenFilesAreUnreadableNamingOnlyTheFile)
{
    std::string png = PngCodec::encode(test::screenshotLike(64, 64));
    const std::pair<std::string, std::string> files[] = {
        { "empty.png", "" },
        { "text.jpg", "hello, not a picture" },
        { "cut.png", png.substr(0, png.size() / 3) },
    };
    for (const auto& [name, bytes] : files) {
        // The subfolder is there to show that the error carries "cut.png" and not "sub/cut.png".
        auto file = folder.write("sub/" + name, bytes);
        try {
            ImageToolIO::read(file);
            ADD_FAILURE() << name;
        } catch (const ImageToolError& error) {
            EXPECT_EQ(error.payload(), name);
        }
    }
    EXPECT_THROW(ImageToolIO::read(folder / "missing.png"), ImageToolError);
}

}
}
