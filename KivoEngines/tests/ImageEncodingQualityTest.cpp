/*
 * Checks what the image tools decide before any pixels are rewritten: which encoder qualities are
 * valid, how they are stored and shown, which files count as readable or rewritable images, and
 * which format an output gets. The quality tests work on plain values, with an in-memory store
 * standing behind the preferences. The type tests write small files into a folder that is new for
 * each test and ask ImageTypeChecks about them, mostly with contents that are no real picture,
 * which shows how far the name alone decides.
 */
#include "KivoEngines/Image/ImageEncodingQuality.h"
#include "KivoEngines/Image/ImageToolError.h"
#include "KivoEngines/Image/ImageToolIO.h"
#include "KivoEngines/Image/ImageTypeChecks.h"

#include "KivoCore/KivoPreferences.h"
#include "Platform/Defaults.h"

#include "ImagePeers.h"
#include "testsupport/TemporaryFolder.h"

#include <QtCore/QLocale>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>

namespace kivo {
namespace {

// Both ends of the range are valid, and so is negative zero, which compares equal to zero.
TEST(ImageEncodingQuality, ValidateAcceptsOnlyFiniteValuesWithinZeroToOne)
{
    const ImageEncodingQuality good[] = { { 0, 1, 0.5 }, { -0.0, 0.0, 1.0 } };
    for (const auto& quality : good)
        EXPECT_NO_THROW(quality.validate());
    // Each entry has one bad member, and each of the three members is bad at least once, so a
    // check that forgot one would be noticed. NaN needs care: it is neither below 0 nor above 1,
    // so a test for those two conditions alone would let it pass.
    const ImageEncodingQuality bad[] = { { 1.2, 0.5, 0.5 }, { 0.5, -0.1, 0.5 }, { std::nan(""), 0.5, 0.5 }, { 0.5, 0.5, INFINITY } };
    for (const auto& quality : bad) {
        try {
            quality.validate();
            ADD_FAILURE() << quality.jpeg << " " << quality.heic << " " << quality.webp;
        } catch (const ImageToolError& error) {
            EXPECT_EQ(error, ImageToolError::invalidOptions("Encoder quality must be between 0 and 1."));
            EXPECT_EQ(error.message(), "Encoder quality must be between 0 and 1.");
        }
    }
}

TEST(ImageEncodingQuality, JsonNeedsAllThreeKeys)
{
    ImageEncodingQuality quality { 0.9, 0.8, 0.855 };
    nlohmann::json json = quality;
    // Compared as parsed values and not as text, so the order of the keys does not matter here.
    EXPECT_EQ(json, nlohmann::json::parse(R"({"jpeg":0.9,"heic":0.8,"webp":0.855})"));
    EXPECT_EQ(json.get<ImageEncodingQuality>(), quality);
    // A missing key must throw and not fall back to a default, and the next line asks the same for
    // a number written as a string.
    EXPECT_ANY_THROW(nlohmann::json::parse(R"({"jpeg":0.9,"heic":0.8})").get<ImageEncodingQuality>());
    EXPECT_ANY_THROW(nlohmann::json::parse(R"({"jpeg":0.9,"heic":0.8,"webp":"0.5"})").get<ImageEncodingQuality>());
}

// At most two decimals are shown and trailing zeros are dropped: 0.12345 is 12.345 percent and
// reads 12.35%, while 0.855 reads 85.5%. The German locale changes only the decimal sign.
TEST(ImageEncodingQuality, SummaryFormatsPercentagesInTheCurrentLocale)
{
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    EXPECT_EQ((ImageEncodingQuality { 0.9, 0.8, 0.855 }).summary(), "JPG 90% \u00b7 HEIC 80% \u00b7 WebP 85.5%");
    EXPECT_EQ((ImageEncodingQuality { 0.12345, 1, 0 }).summary(), "JPG 12.35% \u00b7 HEIC 100% \u00b7 WebP 0%");
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    EXPECT_EQ((ImageEncodingQuality { 0.9, 0.8, 0.855 }).summary(), "JPG 90% \u00b7 HEIC 80% \u00b7 WebP 85,5%");
    // The default locale belongs to the whole process, so it is set to US English again for the
    // tests that follow.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
}

TEST(ImageEncodingQuality, FromPreferences)
{
    auto defaults = Defaults::inMemory();
    KivoPreferences preferences(defaults);
    preferences.setJpgQuality(0.5);
    preferences.setWebpQuality(0.7);
    // The HEIC quality was not set on the empty store, so the 0.9 is the default of the
    // preferences.
    EXPECT_EQ(ImageEncodingQuality::fromPreferences(preferences), (ImageEncodingQuality { 0.5, 0.9, 0.7 }));
}

class ImageTypeCheck : public ::testing::Test {
protected:
    // Wraps a path in the file URL that FileItem is made from; the file need not hold a real
    // picture.
    FileItem item(const std::filesystem::path& path) { return FileItem(QUrl::fromLocalFile(test::q(path))); }
    test::TemporaryFolder folder;
};

// The type comes from the extension in any case of letters, and the contents are not decoded:
// "photo.HEIC" holding a single "x" passes. An empty file and a folder are refused in spite of
// their ".png" names.
TEST_F(ImageTypeCheck, ReadableImagesNeedAKnownImageTypeAndSomeBytes)
{
    auto png = folder / "a.png";
    ImageToolIO::write(test::screenshotLike(8, 8), ImageFormat::png, std::nullopt, png);
    EXPECT_TRUE(ImageTypeChecks::isReadableImage(item(png)));
    EXPECT_FALSE(ImageTypeChecks::isReadableImage(item(folder.write("empty.png", ""))));
    std::filesystem::create_directory(folder / "pictures.png");
    EXPECT_FALSE(ImageTypeChecks::isReadableImage(item(folder / "pictures.png")));
    EXPECT_FALSE(ImageTypeChecks::isReadableImage(item(folder.write("data.qqzz", "x"))));
    EXPECT_FALSE(ImageTypeChecks::isReadableImage(item(folder.write("notes.txt", "x"))));
    EXPECT_TRUE(ImageTypeChecks::isReadableImage(item(folder.write("LOGO.SVG", "<svg/>"))));
    EXPECT_TRUE(ImageTypeChecks::isReadableImage(item(folder.write("photo.HEIC", "x"))));
    // Outside the classifier's own list, the catalogue says BMP is an image we read.
    EXPECT_TRUE(ImageTypeChecks::isReadableImage(item(folder.write("old.bmp", "x"))));
}

TEST_F(ImageTypeCheck, AnimatedGifsAreReadableButNotRewritable)
{
    auto animated = folder / "anim.GIF";
    // Two 4 x 4 pictures given to one GIF output become two frames, which makes the file animated.
    ASSERT_EQ(test::runTool(test::imageMagickConvert, { "-size", "4x4", "xc:red", "xc:blue", test::q(animated) }).exitCode, 0);
    auto still = folder / "still.gif";
    ImageToolIO::write(test::screenshotLike(4, 4), ImageFormat::gif, std::nullopt, still);
    const auto& writable = ImageTypeChecks::writableTypeIdentifiers();

    EXPECT_TRUE(ImageTypeChecks::isAnimatedGIF(animated));
    EXPECT_FALSE(ImageTypeChecks::isAnimatedGIF(still));
    EXPECT_TRUE(ImageTypeChecks::isReadableImage(item(animated)));
    // The writable types are the same for this file and the still GIF below, so the animation
    // alone makes the difference.
    EXPECT_FALSE(ImageTypeChecks::isRewritableImage(item(animated), writable));
    EXPECT_TRUE(ImageTypeChecks::isRewritableImage(item(still), writable));
    // A still GIF is written back as GIF, so a list that holds only PNG is not enough for it.
    EXPECT_FALSE(ImageTypeChecks::isRewritableImage(item(still), { "public.png" }));

    // Renamed to .png the same bytes are not "an animated GIF".
    std::filesystem::copy_file(animated, folder / "anim.png");
    EXPECT_FALSE(ImageTypeChecks::isAnimatedGIF(folder / "anim.png"));
}

TEST_F(ImageTypeCheck, RewritableTargets)
{
    auto svg = folder.write("icon.svg", "<svg xmlns='http://www.w3.org/2000/svg' width='4' height='4'/>");
    auto webp = folder.write("photo.webp", "x");
    EXPECT_TRUE(ImageTypeChecks::isRewritableImage(item(svg), { "public.png" }));   // written back as PNG
    // Being able to write JPEG does not help an SVG, because its rewritten form is PNG.
    EXPECT_FALSE(ImageTypeChecks::isRewritableImage(item(svg), { "public.jpeg" }));
    EXPECT_TRUE(ImageTypeChecks::isRewritableImage(item(webp), {}));               // WebP is ours to write
    EXPECT_TRUE(ImageTypeChecks::writableTypeIdentifiers().count("public.png"));
    EXPECT_TRUE(ImageTypeChecks::writableTypeIdentifiers().count("com.compuserve.gif"));
}

// Only the text of the path counts, since none of these files exist. A PDF is a known type but not
// a format to write a picture back to, so it gets PNG like an unknown or missing extension.
TEST(ImageTypeChecksOutputFormat, FollowsTheExtensionWithPngForTheRest)
{
    EXPECT_EQ(ImageTypeChecks::outputFormat("/p/photo.JPG"), ImageFormat::jpeg);
    EXPECT_EQ(ImageTypeChecks::outputFormat("/p/scan.pdf"), ImageFormat::png);
    EXPECT_EQ(ImageTypeChecks::outputFormat("/p/notes.xyz"), ImageFormat::png);
    EXPECT_EQ(ImageTypeChecks::outputFormat("/p/noextension"), ImageFormat::png);
    EXPECT_EQ(ImageTypeChecks::outputFormat("/p/a.tif"), ImageFormat::tiff);
}

}
}
