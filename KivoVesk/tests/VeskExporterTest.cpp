/*
 * Checks which export options are accepted, what lands on disk in each format, and how formats map
 * to names and extensions. The option tests reach validateOptions through accepted(), using
 * documents that have bounds but no layers. The fixture tests export captures into a temporary
 * folder and have ImageMagick's identify read the files back, so they need that program in
 * /usr/bin with support for the four formats.
 */
#include "KivoVesk/VeskExportError.h"
#include "KivoVesk/VeskExporter.h"
#include "KivoVesk/VeskFormat.h"

#include "KivoEngines/Image/ImageConversionError.h"
#include "testsupport/TemporaryFolder.h"

#include <QtCore/QProcess>
#include <QtGui/QPainter>

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

namespace kivo {
namespace {

// Sets the bounds directly instead of making a bitmap, so sizes such as 32768 by 32768 cost no
// pixel memory.
VeskDocument documentOfSize(double width, double height, std::optional<FrameStyle> frame = std::nullopt)
{
    VeskDocument document;
    document.canvasBounds = VeskRect(0, 0, width, height);
    document.frame = frame;
    return document;
}

// Opaque throughout, so a transparent pixel in an export can only come from the margin. The
// painter is ended before the image it draws on is returned.
QImage capture(int width, int height)
{
    QImage image(width, height, QImage::Format_RGBA8888_Premultiplied);
    image.fill(QColor(30, 120, 200));
    QPainter painter(&image);
    painter.fillRect(QRect(0, 0, width / 2, height / 2), QColor(240, 40, 40));
    painter.end();
    return image;
}

// Arguments go to the program without a shell, so braces and percent signs need no quoting. If it
// cannot start, the result is empty and the caller's comparison fails.
std::string identify(const std::filesystem::path& file, const char* format = "%m %w %h")
{
    QProcess process;
    process.start("/usr/bin/identify", { "-format", format, QString::fromStdString(file.string()) });
    process.waitForFinished(60000);
    return process.readAllStandardOutput().toStdString();
}

// Turns a refusal into false and checks its message on the way; an exception of another type
// escapes and fails the test.
bool accepted(const VeskDocument& document, double quality, double scale)
{
    try {
        VeskExporter::validateOptions(document, quality, scale);
        return true;
    } catch (const VeskExportError& error) {
        EXPECT_EQ(error.message(), "Invalid screenshot export options.");
        return false;
    }
}

TEST(VeskExporterOptions, ScaleQualityAndSizeLimits)
{
    auto small = documentOfSize(100, 50);
    EXPECT_FALSE(accepted(small, 0.8, 1.5));
    EXPECT_FALSE(accepted(small, 0.8, 0));
    EXPECT_TRUE(accepted(small, 0.8, 1));
    EXPECT_TRUE(accepted(small, 0.8, 2));
    EXPECT_TRUE(accepted(small, 0, 1));
    EXPECT_TRUE(accepted(small, 1, 1));
    EXPECT_FALSE(accepted(small, -0.01, 1));
    EXPECT_FALSE(accepted(small, 1.01, 1));
    // NaN is neither below 0 nor above 1, so a check for values outside the range would miss it.
    EXPECT_FALSE(accepted(small, std::nan(""), 1));

    struct SizeCase { double width, height, scale; bool ok; };
    // Two limits apply after scaling: 2^28 pixels in total and 65536 on a side. 65536 by 1 at
    // scale 2 is only 131072 by 2 = 2^18 pixels, yet its side is too long.
    const SizeCase sizes[] = {
        { 32768, 32768, 1, false }, // 2^30 pixels
        { 16384, 16384, 1, true },  // exactly 2^28
        { 16384, 16384, 2, false },
        { 16384.4, 16383.6, 1, false }, // under 2^28 as given, over it once each side is rounded up
        { 16383.6, 16383.2, 1, true },  // rounds up to exactly 2^28
        { 65536, 1, 1, true },
        { 65536, 1, 2, false },
        { 65537, 1, 1, false },
        { INFINITY, 10, 1, false },
        { 0, 10, 1, false },
    };
    for (const auto& c : sizes)
        EXPECT_EQ(accepted(documentOfSize(c.width, c.height), 0.5, c.scale), c.ok) << c.width << "x" << c.height << " @" << c.scale;
}

TEST(VeskExporterOptions, FramePaddingCountsTowardsTheOutputSize)
{
    VeskDocument document = documentOfSize(300, 200);
    document.crop = VeskRect(10, 10, 0, 50);
    EXPECT_FALSE(accepted(document, 0.5, 1));
    document.frame = FrameStyle { 10 };
    EXPECT_TRUE(accepted(document, 0.5, 1)); // 20 points wide
    // Negative padding adds nothing, so the output is 0 wide again.
    document.frame = FrameStyle { -5 };
    EXPECT_FALSE(accepted(document, 0.5, 1));
}

class VeskExport : public ::testing::Test {
protected:
    test::TemporaryFolder folder;
};

TEST_F(VeskExport, WritesEachFormatAtTheScale)
{
    VeskDocument document(capture(60, 40), 1);
    struct Case { VeskFormat format; const char* magick; };
    for (Case c : { Case { VeskFormat::png, "PNG" }, Case { VeskFormat::jpeg, "JPEG" }, Case { VeskFormat::heic, "HEIC" }, Case { VeskFormat::webp, "WEBP" } }) {
        auto file = folder / ("shot." + std::string(fileExtension(c.format)));
        VeskExporter::exportDocument(document, c.format, file, 0.9, 2);
        EXPECT_EQ(identify(file), std::string(c.magick) + " 120 80");
    }
}

TEST_F(VeskExport, JpegOfAFramedCapturePutsWhiteInTheMargin)
{
    VeskDocument document(capture(60, 40), 1);
    document.frame = FrameStyle { 20 };
    auto jpeg = folder / "framed.jpg";
    auto png = folder / "framed.png";
    VeskExporter::exportDocument(document, VeskFormat::jpeg, jpeg, 1, 1);
    VeskExporter::exportDocument(document, VeskFormat::png, png, 1, 1);
    EXPECT_EQ(identify(jpeg), "JPEG 100 80");
    // Pixel (1, 1) lies inside the margin of 20. JPEG stores no alpha, so the margin needs a
    // colour there, while PNG keeps it transparent.
    EXPECT_EQ(identify(jpeg, "%[pixel:p{1,1}]"), "srgb(255,255,255)");
    EXPECT_EQ(identify(png, "%[pixel:p{1,1}]"), "srgba(0,0,0,0)");
}

TEST_F(VeskExport, InvalidOptionsWriteNothingAndWriterErrorsPassThrough)
{
    auto file = folder.write("keep.png", "previous");
    // Scale 3 must be refused before the target is opened for writing, or the earlier contents
    // would be lost.
    EXPECT_THROW(VeskExporter::exportDocument(VeskDocument(capture(10, 10), 1), VeskFormat::png, file, 0.5, 3), VeskExportError);
    std::ifstream in(file);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "previous");

    // 16384 wide is within our limit but beyond WebP's.
    VeskDocument wide(capture(16384, 4), 1);
    try {
        VeskExporter::exportDocument(wide, VeskFormat::webp, folder / "wide.webp", 0.5, 1);
        // Reached only if nothing was thrown, which would otherwise pass unnoticed.
        FAIL();
    } catch (const ImageConversionError& error) {
        EXPECT_EQ(error, ImageConversionError::encodeFailed("wide.webp"));
    }
    EXPECT_FALSE(std::filesystem::exists(folder / "wide.webp"));
}

TEST(VeskFormat, RawValuesMapAndExtensions)
{
    const std::tuple<VeskFormat, const char*, ImageFormat, const char*> rows[] = {
        { VeskFormat::png, "png", ImageFormat::png, "png" },
        { VeskFormat::jpeg, "jpeg", ImageFormat::jpeg, "jpg" },
        { VeskFormat::heic, "heic", ImageFormat::heic, "heic" },
        { VeskFormat::webp, "webp", ImageFormat::webp, "webp" },
    };
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        auto [format, raw, image, extension] = rows[i];
        // Also ties the order of allVeskFormats to that of the rows.
        EXPECT_EQ(allVeskFormats[i], format);
        EXPECT_EQ(rawValue(format), raw);
        EXPECT_EQ(veskFormatFromRawValue(raw), format);
        EXPECT_EQ(imageFormat(format), image);
        EXPECT_EQ(fileExtension(format), extension);
    }
    // The raw value is "jpeg" while the extension is "jpg", and the lookup is case-sensitive.
    EXPECT_FALSE(veskFormatFromRawValue("jpg"));
    EXPECT_FALSE(veskFormatFromRawValue("PNG"));
    EXPECT_FALSE(veskFormatFromRawValue("tiff"));
}

}
}
