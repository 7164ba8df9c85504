/*
 * Checks the ImageFormat lookups in both directions against literal tables, and the cap on encoder
 * quality. The first test walks allImageFormats and its own rows by one index, so the rows must
 * keep that list's order. The tests share no state.
 */
#include "KivoEngines/Image/ImageFormat.h"

#include <gtest/gtest.h>

namespace kivo {
namespace {

TEST(ImageFormat, TableOfRawValuesExtensionsLabelsAndAlpha)
{
    struct Row { ImageFormat format; const char* raw; const char* extension; const char* label; const char* identifier; bool alpha; };
    // A new format needs its row at the same position as in allImageFormats. JPEG is the one row
    // whose raw value and extension differ ("jpeg", "jpg"), so it shows up lookups that were mixed
    // up.
    const Row rows[] = {
        { ImageFormat::jpeg, "jpeg", "jpg", "JPG", "public.jpeg", false },
        { ImageFormat::png, "png", "png", "PNG", "public.png", true },
        { ImageFormat::webp, "webp", "webp", "WEBP", "org.webmproject.webp", true },
        { ImageFormat::heic, "heic", "heic", "HEIC", "public.heic", true },
        { ImageFormat::pdf, "pdf", "pdf", "PDF", "com.adobe.pdf", false },
        { ImageFormat::avif, "avif", "avif", "AVIF", "public.avif", true },
        { ImageFormat::tiff, "tiff", "tiff", "TIFF", "public.tiff", true },
        { ImageFormat::gif, "gif", "gif", "GIF", "com.compuserve.gif", true },
        { ImageFormat::bmp, "bmp", "bmp", "BMP", "com.microsoft.bmp", false },
    };
    // Stops on a count mismatch, as rows[i] would read past the array if allImageFormats were
    // longer.
    ASSERT_EQ(std::size(rows), allImageFormats.size());
    for (std::size_t i = 0; i < allImageFormats.size(); ++i) {
        const Row& row = rows[i];
        EXPECT_EQ(allImageFormats[i], row.format) << "order";
        EXPECT_EQ(rawValue(row.format), row.raw);
        EXPECT_EQ(fileExtension(row.format), row.extension);
        EXPECT_EQ(label(row.format), row.label);
        EXPECT_EQ(contentType(row.format).identifier, row.identifier);
        EXPECT_EQ(supportsAlpha(row.format), row.alpha);
        EXPECT_EQ(imageFormatFromRawValue(row.raw), row.format);
        EXPECT_EQ(imageFormatFromPathExtension(row.extension), row.format);
    }
}

TEST(ImageFormat, ExtensionsAreCaseInsensitiveRawValuesAreNot)
{
    const std::pair<const char*, std::optional<ImageFormat>> extensions[] = {
        { "jpg", ImageFormat::jpeg }, { "JPEG", ImageFormat::jpeg }, { "jPg", ImageFormat::jpeg },
        { "tif", ImageFormat::tiff }, { "TIF", ImageFormat::tiff }, { "PNG", ImageFormat::png },
        { "HEIC", ImageFormat::heic }, { "WEBP", ImageFormat::webp },
        { "jpe", std::nullopt }, { "svg", std::nullopt }, { "", std::nullopt },
    };
    for (const auto& [extension, format] : extensions)
        EXPECT_EQ(imageFormatFromPathExtension(extension), format) << extension;
    EXPECT_FALSE(imageFormatFromRawValue("jpg"));
    EXPECT_FALSE(imageFormatFromRawValue("JPEG"));
    EXPECT_FALSE(imageFormatFromRawValue("tif"));
}

TEST(ImageFormat, OnlyHeicQualitiesAreCappedBelowOne)
{
    // The literal is 1 - 2^-24, so exact comparison works: 1.0 comes down to it, while 0.5 and the
    // cap itself pass unchanged.
    EXPECT_EQ(clampedQuality(ImageFormat::heic, 1.0), 0.9999999403953552);
    EXPECT_EQ(clampedQuality(ImageFormat::heic, 0.5), 0.5);
    EXPECT_EQ(clampedQuality(ImageFormat::heic, 0.9999999403953552), 0.9999999403953552);
    EXPECT_EQ(clampedQuality(ImageFormat::jpeg, 1.0), 1.0);
    EXPECT_EQ(clampedQuality(ImageFormat::avif, 1.0), 1.0);
    // The trip through float loses nothing, which holds only for a value a float stores exactly. A
    // double nearer to 1, such as 0.99999999, would round up to 1.0f.
    EXPECT_EQ(double(float(largestFloatBelowOne)), largestFloatBelowOne);
    EXPECT_LT(largestFloatBelowOne, 1.0);
}

}
}
