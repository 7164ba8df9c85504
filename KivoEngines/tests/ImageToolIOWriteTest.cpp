/*
 * Writes images through ImageToolIO and reads the files back with other programs, so that a
 * mistake shared by an encoder and its own decoder would still show. Two parameterised suites run
 * one body over a table of formats, one for pixel accuracy and one for transparency; the single
 * tests after them cover size limits, failed writes, file modes, default quality and resizing.
 * Files go into a temporary folder belonging to the running test, whose listing also shows whether
 * a write left anything extra behind. The preference test swaps process-wide defaults and has to
 * put a clean set in place before it ends.
 */
#include "testsupport/FileContents.h"
#include "KivoEngines/Image/ImageConversionError.h"
#include "KivoEngines/Image/ImageToolError.h"
#include "KivoEngines/Image/ImageToolIO.h"
#include "KivoEngines/Image/WebpCodec.h"

#include "KivoCore/KivoPreferences.h"
#include "Platform/Defaults.h"
#include "KivoCore/Jobs/FileWriteError.h"

#include "ImagePeers.h"
#include "testsupport/PeerRequirement.h"
#include "testsupport/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <regex>

namespace kivo {
namespace {

using test::decodeWithImageMagick;
using test::identify;
using test::meanDifference;
using test::q;
using test::runTool;

using kivo::test::readFile;

// Directory iteration has no guaranteed order, so the names are sorted before they are returned.
// Expected lists in the tests must therefore be written in byte order, for example "old.gif"
// before "old.webp". Folders are listed as well as files, which is how "taken.png" turns up
// further down.
std::vector<std::string> folderEntries(const std::filesystem::path& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// One row of the table below. The difference is compared with "less than or equal", so a row with
// 0 demands the exact pixels back, while a lossy format gets a small allowance.
struct FormatCase {
    ImageFormat format;
    const char* identifiedAs;  // ImageMagick's name for the format
    double allowedDifference;  // mean per channel against the original
};

// GoogleTest builds a new fixture for each parameter, so every format starts with its own folder.
// The check that the folder holds a single entry depends on this.
class WrittenFile : public ::testing::TestWithParam<FormatCase> {
protected:
    test::TemporaryFolder folder;
};

// Every writable format is read back by ImageMagick (its own decoders) at the
// right size and close to the pixels written.
TEST_P(WrittenFile, DecodesInImageMagickWithThePixelsWritten)
{
    const FormatCase& c = GetParam();
    SKIP_OR_FAIL_WITHOUT_PEER(ImageToolIO::canEncode(c.format), "an encoder for " + std::string(rawValue(c.format)));
    // Neither 97 nor 61 divides by two, so a codec that stores colour at half size has to round up
    // at the edges. At three bytes a pixel a row takes 291 bytes, which is not a multiple of four,
    // so formats that align their rows need padding too.
    QImage original = test::screenshotLike(97, 61); // odd sizes on purpose
    auto file = folder / ("shot." + std::string(fileExtension(c.format)));
    ImageToolIO::write(original, c.format, 0.9, file);
    // The format name and both sides are compared as one string, so a file with the right
    // extension but another format inside fails here, before any pixels are compared.
    EXPECT_EQ(identify(file), std::string(c.identifiedAs) + " 97 61");
    QImage decoded = decodeWithImageMagick(file, original.size());
    ASSERT_FALSE(decoded.isNull());
    EXPECT_LE(meanDifference(decoded, original), c.allowedDifference);
    // The finished file must be the only entry; a staging file left by the write would appear as a
    // second name.
    EXPECT_EQ(folderEntries(folder.path()), std::vector<std::string> { file.filename().string() });
}

// The last argument names each case after the format's raw value. Test names must be unique within
// a suite, and the ImageMagick name would not do, since HEIC and AVIF share it.
INSTANTIATE_TEST_SUITE_P(ImageToolIO, WrittenFile,
    ::testing::Values(
        FormatCase { ImageFormat::png, "PNG", 0 },
        FormatCase { ImageFormat::jpeg, "JPEG", 3 },
        FormatCase { ImageFormat::webp, "WEBP", 3 },
        FormatCase { ImageFormat::heic, "HEIC", 4 },
        FormatCase { ImageFormat::avif, "HEIC", 4 }, // ImageMagick 6 reads AVIF through its HEIC coder
        FormatCase { ImageFormat::tiff, "TIFF", 0 },
        FormatCase { ImageFormat::gif, "GIF", 6 },
        FormatCase { ImageFormat::bmp, "BMP3", 0 }),
    [](const auto& info) { return std::string(rawValue(info.param.format)); });

// Each file is handed to a command line tool for its format, which checks the container and its
// header fields rather than the pixels. PDF is the exception: its bytes are searched directly.
TEST(ImageToolIOWrite, PeerToolsOfEachLibraryAcceptTheFiles)
{
    test::TemporaryFolder folder;
    QImage image = test::screenshotLike(64, 40);
    ImageToolIO::write(image, ImageFormat::webp, 0.8, folder / "a.webp");
    auto dwebp = runTool("dwebp", { q(folder / "a.webp"), "-o", q(folder / "a.png") });
    EXPECT_EQ(dwebp.exitCode, 0) << dwebp.errors.toStdString();

    ImageToolIO::write(image, ImageFormat::heic, 0.8, folder / "a.heic");
    auto heifInfo = runTool("heif-info", { q(folder / "a.heic") });
    EXPECT_EQ(heifInfo.exitCode, 0);
    EXPECT_TRUE(heifInfo.output.contains("64x40")) << heifInfo.output.toStdString();

    // AVIF is tried only where an encoder is present, so the TIFF and PDF checks after it run
    // either way.
    if (ImageToolIO::canEncode(ImageFormat::avif)) {
        ImageToolIO::write(image, ImageFormat::avif, 0.8, folder / "a.avif");
        auto avifInfo = runTool("heif-info", { q(folder / "a.avif") });
        // HEIC and AVIF use the same container, and the brand in the header tells them apart. A
        // HEIC file under an .avif name would fail on this line.
        EXPECT_TRUE(avifInfo.output.contains("main brand: avif")) << avifInfo.output.toStdString();
    }

    ImageToolIO::write(image, ImageFormat::tiff, std::nullopt, folder / "a.tiff");
    auto tiffInfo = runTool("tiffinfo", { q(folder / "a.tiff") });
    EXPECT_EQ(tiffInfo.exitCode, 0);
    EXPECT_TRUE(tiffInfo.output.contains("Image Width: 64 Image Length: 40")) << tiffInfo.output.toStdString();
    // Deflate loses nothing, which agrees with the zero difference allowed for TIFF in the table
    // above.
    EXPECT_TRUE(tiffInfo.output.contains("Compression Scheme: AdobeDeflate")) << tiffInfo.output.toStdString();

    ImageToolIO::write(image, ImageFormat::pdf, std::nullopt, folder / "a.pdf");
    std::string pdf = readFile(folder / "a.pdf");
    // Searching backwards from position 0 can match only at the very start, so this is a "starts
    // with" test. The result is 0 on a match and npos otherwise.
    EXPECT_EQ(pdf.rfind("%PDF-", 0), 0u);
    // One pixel becomes one point, so a 64 x 40 image gives a 64 x 40 page. The optional group
    // accepts the numbers written as 64 or as 64.0.
    EXPECT_TRUE(std::regex_search(pdf, std::regex("/MediaBox \\[0 0 64(\\.0+)? 40(\\.0+)?\\]")));
    EXPECT_NE(pdf.find("/Width 64"), std::string::npos);
    EXPECT_FALSE(std::regex_search(pdf, std::regex("/SMask [0-9]+ 0 R"))) << "an opaque page needs no soft mask";
}

// States whether a format must keep transparency. A false value means that the clear area has to
// come out as opaque white, or for PDF that no soft mask is written.
struct AlphaCase {
    ImageFormat format;
    bool keepsAlpha;
};

class TransparentWrite : public ::testing::TestWithParam<AlphaCase> {
protected:
    test::TemporaryFolder folder;
};

// A fully transparent red pixel: formats with alpha keep it transparent,
// the others show white there.
TEST_P(TransparentWrite, KeepsAlphaOrPutsWhiteBehind)
{
    const AlphaCase& c = GetParam();
    SKIP_OR_FAIL_WITHOUT_PEER(ImageToolIO::canEncode(c.format), "an encoder for " + std::string(rawValue(c.format)));
    QImage image(32, 32, QImage::Format_RGBA8888_Premultiplied);
    // The left half stays clear and the right half is painted opaque blue, so one image tests both
    // the transparent and the solid case.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.fillRect(QRect(16, 0, 16, 32), QColor(0, 0, 200));
    // Painting is ended explicitly, so that the painter no longer holds the image when it is
    // encoded below.
    painter.end();
    auto file = folder / ("t." + std::string(fileExtension(c.format)));
    ImageToolIO::write(image, c.format, 1.0, file);

    if (c.format == ImageFormat::pdf) {
        // ImageMagick may not read PDF here: look for an image soft mask instead.
        EXPECT_FALSE(std::regex_search(readFile(file), std::regex("/SMask [0-9]+ 0 R"))) << "PDF carries an alpha mask";
        return;
    }
    // ImageMagick 6 drops the alpha of HEIF files; libheif's own converter keeps it.
    auto decodedFile = file;
    // These two go through a PNG first, and the later checks then read that PNG. A failed
    // conversion stops the test here instead of leaving a missing file to be decoded.
    if (c.format == ImageFormat::heic || c.format == ImageFormat::avif) {
        decodedFile = folder / "converted.png";
        ASSERT_EQ(runTool("heif-convert", { q(file), q(decodedFile) }).exitCode, 0);
    }
    QImage decoded = decodeWithImageMagick(decodedFile, image.size());
    ASSERT_FALSE(decoded.isNull());
    // Both points lie well inside their halves, 12 pixels from the border at x = 16, so colour
    // that a lossy codec smears across the edge does not reach them.
    QColor left = decoded.pixelColor(4, 16);
    QColor right = decoded.pixelColor(28, 16);
    if (c.keepsAlpha) {
        // The limits are loose on purpose: alpha may reach 7 and still count as clear, and white
        // may drop to 246.
        EXPECT_LT(left.alpha(), 8);
    } else {
        EXPECT_EQ(left.alpha(), 255);
        EXPECT_GT(left.red(), 245);
        EXPECT_GT(left.green(), 245);
        EXPECT_GT(left.blue(), 245);
    }
    // The blue was painted at 200, so a lossy format may lose up to 19 levels. This half must stay
    // opaque in both kinds of format.
    EXPECT_GT(right.blue(), 180);
    EXPECT_GT(right.alpha(), 245);
}

INSTANTIATE_TEST_SUITE_P(ImageToolIO, TransparentWrite,
    ::testing::Values(
        AlphaCase { ImageFormat::png, true }, AlphaCase { ImageFormat::webp, true },
        AlphaCase { ImageFormat::heic, true }, AlphaCase { ImageFormat::avif, true },
        AlphaCase { ImageFormat::tiff, true }, AlphaCase { ImageFormat::gif, true },
        AlphaCase { ImageFormat::jpeg, false }, AlphaCase { ImageFormat::bmp, false },
        AlphaCase { ImageFormat::pdf, false }),
    [](const auto& info) { return std::string(rawValue(info.param.format)); });

// Checks the arithmetic on raw bytes first, then the same conversion through a written file.
TEST(ImageToolIOWrite, WebpUndoesPremultiplicationRoundingToNearest)
{
    // Four RGBA pixels, each colour restored as value * 255 / alpha. In the first, 100 * 255 / 128
    // is 199.2 and gives 199, while 50 * 255 / 128 is 99.6 and gives 100, where cutting off the
    // fraction would give 99. Alpha 0 leaves the bytes alone, as there is nothing to divide by,
    // alpha 255 changes nothing, and alpha 1 turns 1 into 255.
    unsigned char pixels[] = { 100, 50, 0, 128, 10, 10, 10, 0, 7, 8, 9, 255, 1, 1, 0, 1 };
    WebpCodec::unpremultiplyInPlace(pixels, sizeof pixels);
    const unsigned char expected[] = { 199, 100, 0, 128, 10, 10, 10, 0, 7, 8, 9, 255, 255, 255, 0, 1 };
    EXPECT_TRUE(std::equal(std::begin(pixels), std::end(pixels), std::begin(expected)));

    // End to end: a half-transparent colour comes back unpremultiplied.
    test::TemporaryFolder folder;
    QImage image(16, 16, QImage::Format_RGBA8888_Premultiplied);
    // The premultiplied image holds about 200 * 128 / 255, or 100, for red. Going back gives 199
    // and not 200, which is why 199 is expected below.
    image.fill(QColor(200, 100, 0, 128));
    ImageToolIO::write(image, ImageFormat::webp, 1.0, folder / "half.webp");
    QImage decoded = decodeWithImageMagick(folder / "half.webp", image.size());
    ASSERT_FALSE(decoded.isNull());
    QColor pixel = decoded.pixelColor(8, 8);
    EXPECT_NEAR(pixel.red(), 199, 6);
    EXPECT_NEAR(pixel.green(), 100, 6);
    EXPECT_NEAR(pixel.alpha(), 128, 2);
}

// WebP stores each side in 14 bits, so 16383 is the largest that fits. The test sits on both sides
// of that limit.
TEST(ImageToolIOWrite, WebpRefusesSidesOf16384AndWritesTheLargestAllowed)
{
    test::TemporaryFolder folder;
    QImage tooWide(16384, 10, QImage::Format_RGBX8888);
    tooWide.fill(Qt::gray);
    try {
        ImageToolIO::write(tooWide, ImageFormat::webp, 0.5, folder / "wide.webp");
        FAIL() << "16384 pixels wide was encoded";
    } catch (const ImageConversionError& error) {
        // The error carries the file name alone, without its folder.
        EXPECT_EQ(error, ImageConversionError::encodeFailed("wide.webp"));
        // The name is wrapped in Unicode isolate marks, U+2068 and U+2069, which keep a
        // right-to-left name from reordering the sentence around it. They are part of the message
        // and must be matched.
        EXPECT_EQ(error.message(), "Could not encode image \"\u2068wide.webp\u2069\".");
    }
    EXPECT_TRUE(folderEntries(folder.path()).empty());

    QImage widest(16383, 10, QImage::Format_RGBX8888);
    widest.fill(Qt::gray);
    ImageToolIO::write(widest, ImageFormat::webp, 0.5, folder / "widest.webp");
    auto dwebp = runTool("dwebp", { q(folder / "widest.webp"), "-o", q(folder / "widest.png") });
    EXPECT_EQ(dwebp.exitCode, 0);
    // dwebp reports the picture size on its error stream even when it succeeds, so the text is
    // looked for there.
    EXPECT_TRUE(dwebp.errors.contains("16383 x 10")) << dwebp.errors.toStdString();
}

// A write that fails leaves the previous file as it was and nothing beside it.
TEST(ImageToolIOWrite, FailedWriteLeavesTheOldFileWholeAndNoPartialFile)
{
    test::TemporaryFolder folder;
    const std::string oldBytes = "the previous export";
    struct Case {
        const char* name;
        ImageFormat format;
        QImage image;
    };
    // Each image is one pixel past its format's limit: 16383 for WebP, and 65535 for GIF, whose
    // sides are 16-bit numbers. The failure therefore comes from encoding and not from the disk.
    QImage tooWideForWebp(16384, 4, QImage::Format_RGBX8888);
    tooWideForWebp.fill(Qt::red);
    QImage tooWideForGif(65536, 1, QImage::Format_RGBX8888);
    tooWideForGif.fill(Qt::red);
    const Case cases[] = {
        { "old.webp", ImageFormat::webp, tooWideForWebp },
        { "old.gif", ImageFormat::gif, tooWideForGif },
    };
    for (const auto& c : cases) {
        auto file = folder.write(c.name, oldBytes);
        // Any exception will do here, because the point is what remains on disk afterwards.
        EXPECT_ANY_THROW(ImageToolIO::write(c.image, c.format, 0.8, file)) << c.name;
        EXPECT_EQ(readFile(file), oldBytes) << c.name;
    }
    // Listed after both failures, so a partial file from either of them would show.
    EXPECT_EQ(folderEntries(folder.path()), (std::vector<std::string> { "old.gif", "old.webp" }));

    // The destination cannot be replaced (a folder is in the way): a write
    // error that says so, not an encoding one; the folder untouched, no
    // staging file left.
    std::filesystem::create_directory(folder / "taken.png");
    try {
        ImageToolIO::write(test::screenshotLike(8, 8), ImageFormat::png, std::nullopt, folder / "taken.png");
        FAIL();
    } catch (const FileWriteError& error) {
        EXPECT_STREQ(error.what(), "The file \u201c\u2068taken.png\u2069\u201d couldn\u2019t be saved because a folder of that name is in the way.");
    }
    EXPECT_TRUE(std::filesystem::is_directory(folder / "taken.png"));
    EXPECT_EQ(folderEntries(folder.path()), (std::vector<std::string> { "old.gif", "old.webp", "taken.png" }));
}

TEST(ImageToolIOWrite, ReplacesAnExistingFileKeepingItsMode)
{
    test::TemporaryFolder folder;
    auto file = folder.write("shot.png", "old");
    // 0640 differs from the 0644 expected of a new file below, so finding it again after the write
    // shows that it was carried over from the old file.
    std::filesystem::permissions(file, std::filesystem::perms(0640));
    ImageToolIO::write(test::screenshotLike(10, 10), ImageFormat::png, std::nullopt, file);
    EXPECT_EQ(identify(file), "PNG 10 10");
    EXPECT_EQ(std::filesystem::status(file).permissions() & std::filesystem::perms::mask, std::filesystem::perms(0640));
    ImageToolIO::write(test::screenshotLike(10, 10), ImageFormat::png, std::nullopt, folder / "new.png");
    EXPECT_EQ(std::filesystem::status(folder / "new.png").permissions() & std::filesystem::perms::mask, std::filesystem::perms(0644));
}

// Compares encoded bytes rather than quality numbers, which works because encoding the same image
// twice with the same settings gives the same bytes.
TEST(ImageToolIOWrite, MissingQualityComesFromTheFamilyPreferences)
{
    auto defaults = Defaults::inMemory();
    // Replaces the defaults for the whole process, so values stored on the machine cannot affect
    // the comparison. With nothing set, JPEG falls back to 0.9.
    Defaults::setStandardForTesting(defaults);
    QImage image = test::screenshotLike(80, 50);
    EXPECT_EQ(ImageToolIO::encode(image, ImageFormat::jpeg, std::nullopt, "a.jpg"), ImageToolIO::encode(image, ImageFormat::jpeg, 0.9, "a.jpg"));
    KivoPreferences::shared().setJpgQuality(0.3);
    KivoPreferences::shared().setWebpQuality(0.2);
    EXPECT_EQ(ImageToolIO::encode(image, ImageFormat::jpeg, std::nullopt, "a.jpg"), ImageToolIO::encode(image, ImageFormat::jpeg, 0.3, "a.jpg"));
    // Without this line the test would also pass if the encoder ignored quality altogether.
    EXPECT_NE(ImageToolIO::encode(image, ImageFormat::jpeg, std::nullopt, "a.jpg"), ImageToolIO::encode(image, ImageFormat::jpeg, 0.9, "a.jpg"));
    EXPECT_EQ(ImageToolIO::encode(image, ImageFormat::webp, std::nullopt, "a.webp"), ImageToolIO::encode(image, ImageFormat::webp, 0.2, "a.webp"));
    EXPECT_EQ(ImageToolIO::defaultQuality(ImageFormat::png), 0.9);
    // A fresh, empty set goes in last, so the 0.3 and 0.2 stored above do not reach tests that run
    // later.
    Defaults::setStandardForTesting(Defaults::inMemory());
}

TEST(ImageToolIOWrite, HeicAtFullQualityIsCappedAndStillEncodes)
{
    // Needs no encoder, so it comes before the requirement check and runs even where HEIC cannot
    // be written. The comparison is exact.
    EXPECT_EQ(clampedQuality(ImageFormat::heic, 1.0), 0.9999999403953552);
    SKIP_OR_FAIL_WITHOUT_PEER(ImageToolIO::canEncode(ImageFormat::heic), "a HEIC encoder (libheif with x265)");
    test::TemporaryFolder folder;
    ImageToolIO::write(test::screenshotLike(40, 30), ImageFormat::heic, 1.0, folder / "best.heic");
    EXPECT_EQ(identify(folder / "best.heic"), "HEIC 40 30");
}

TEST(ImageToolIOResize, RefusesOversizedTargetsAndKeepsSameSizeImages)
{
    QImage image = test::screenshotLike(30, 20);
    // One side far too long, 400,000,000 pixels in all, an empty width and a negative height. All
    // four must end in the same error, including the two that are not large.
    for (QSize size : { QSize(70000, 1), QSize(20000, 20000), QSize(0, 5), QSize(5, -1) }) {
        try {
            ImageToolIO::resize(image, size.width(), size.height());
            // Records a failure without leaving the test, so the remaining sizes are still tried.
            ADD_FAILURE() << size.width() << "x" << size.height();
        } catch (const ImageToolError& error) {
            EXPECT_EQ(error.errorCase(), ImageToolError::Case::invalidOptions);
            EXPECT_EQ(error.message(), "The requested image dimensions are too large.");
        }
    }
    // Equal cache keys mean that the result shares the original's pixel data. Comparing pixels
    // could not tell this from a needless copy.
    EXPECT_EQ(ImageToolIO::resize(image, 30, 20).cacheKey(), image.cacheKey());
    QImage smaller = ImageToolIO::resize(image, 15, 10);
    EXPECT_EQ(smaller.size(), QSize(15, 10));
    // Halving and enlarging again loses detail, so the limit is wide; it catches a wrong or
    // scrambled picture, not a slightly soft one.
    EXPECT_LT(meanDifference(smaller.scaled(30, 20), image), 20);
}

}
}
