/*
 * Checks the arithmetic of cropping and resizing apart from the work on real pictures. Tables of
 * cases call pixelRect and targetSize directly, so rounding, tolerance and refusals are tested
 * without decoding an image. ImageRewriteJob then sends pictures made by ImageMagick through the
 * job runner and reads the outputs back with other programs; its tests share one folder of sources
 * that is made once. The last test turns options into recipe bytes and back, and pins the moment
 * at which the encoder qualities are taken from the preferences.
 */
#include "KivoEngines/Image/ImageCrop.h"
#include "KivoEngines/Image/ImageResize.h"
#include "KivoEngines/Image/ImageToolError.h"

#include "KivoCore/KivoPreferences.h"
#include "KivoCore/Recipes/RecipeError.h"
#include "Platform/Defaults.h"

#include "ImageEngineHarness.h"
#include "testsupport/ScopedEnvironment.h"
#include "testsupport/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>

namespace kivo {
namespace {

namespace fs = std::filesystem;
using CropAspect = ImageCropOptions::Aspect;
using ResizeMode = ImageResizeOptions::Mode;

// The member order is the order of the braces in the table below: the image size in pixels, then
// the rectangle as fractions of that size, so x 0.5 on a width of 1000 means pixel 500.
struct CropRectCase {
    int width, height;
    double x, y, w, h;
    CropAspect aspect;
    QRect expected;
};

class CropPixelRect : public ::testing::TestWithParam<CropRectCase> { };

TEST_P(CropPixelRect, NarrowsToTheAspectCentredAndKeepsAtLeastOnePixel)
{
    const auto& c = GetParam();
    ImageCropOptions options { c.x, c.y, c.w, c.h, c.aspect, std::nullopt };
    EXPECT_EQ(options.pixelRect(c.width, c.height), c.expected);
}

// A 1000 x 500 picture cut square keeps its height and splits the spare 500 columns into 250 on
// each side; 4:3 on a square picture keeps the width and takes 1000 x 3 / 4 = 750 rows from row
// 125. The fourth case ends at 0.5 + 0.5000005 = 1.0000005, a tiny overshoot that is accepted and
// still gives 500 columns. In the fifth, 0.0001 x 1000 is a tenth of a pixel and becomes a whole
// one.
INSTANTIATE_TEST_SUITE_P(ImageCrop, CropPixelRect,
    ::testing::Values(
        CropRectCase { 1000, 500, 0, 0, 1, 1, CropAspect::square, QRect(250, 0, 500, 500) },
        CropRectCase { 1000, 1000, 0, 0, 1, 1, CropAspect::fourThree, QRect(0, 125, 1000, 750) },
        CropRectCase { 1920, 1080, 0, 0, 1, 1, CropAspect::sixteenNine, QRect(0, 0, 1920, 1080) },
        CropRectCase { 1000, 1000, 0.5, 0, 0.5000005, 1, CropAspect::free, QRect(500, 0, 500, 1000) },
        CropRectCase { 1000, 1000, 0, 0, 0.0001, 1, CropAspect::free, QRect(0, 0, 1, 1000) },
        // The narrowed square starts at 12.5 and rounds away from zero.
        CropRectCase { 100, 75, 0, 0, 1, 1, CropAspect::square, QRect(13, 0, 75, 75) }));

// One rule is broken at a time: past the right edge, no width, a negative start, NaN, and an
// infinite height. The first rectangle ends at 1.000002, so the limit of tolerance lies between
// this overshoot and the 0.0000005 that the table above accepts.
TEST(ImageCrop, RectanglesOutsideTheImageOrNotFiniteAreRefused)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (ImageCropOptions bad : { ImageCropOptions { 0.5, 0, 0.500002, 1, CropAspect::free, {} }, ImageCropOptions { 0, 0, 0, 1, CropAspect::free, {} },
             ImageCropOptions { -0.1, 0, 0.5, 1, CropAspect::free, {} }, ImageCropOptions { nan, 0, 0.5, 1, CropAspect::free, {} },
             ImageCropOptions { 0, 0, 1, INFINITY, CropAspect::free, {} } }) {
        try {
            // The result is dropped because only the throw counts. The next line runs only when
            // nothing was thrown, and an exception of another type passes the catch and fails the
            // test as well.
            bad.pixelRect(1000, 1000);
            ADD_FAILURE() << "accepted x " << bad.x << " width " << bad.width;
        } catch (const ImageToolError& error) {
            EXPECT_EQ(error.payload(), "The crop rectangle must be inside the image.");
        }
    }
}

// The source size is kept apart from the options because one set of options gives different
// results for different pictures, as the two 300 x 300 cases without and with the kept aspect show
// on a 200 x 400 source.
struct ResizeCase {
    ImageResizeOptions options;
    int sourceWidth, sourceHeight;
    QSize expected;
};

class ResizeTargetSize : public ::testing::TestWithParam<ResizeCase> { };

TEST_P(ResizeTargetSize, FollowsTheModeTheAspectAndTheEnlargementRule)
{
    const auto& c = GetParam();
    EXPECT_EQ(c.options.targetSize(c.sourceWidth, c.sourceHeight), c.expected);
}

// Leaves the encoder quality unset: the target size does not depend on it, and the last test of
// the suite needs options without one to see it filled in.
ImageResizeOptions resizeBy(ResizeMode mode, int width, int height, double percent, bool keep, bool dontEnlarge)
{
    return { mode, width, height, percent, keep, dontEnlarge, std::nullopt };
}

INSTANTIATE_TEST_SUITE_P(ImageResize, ResizeTargetSize,
    ::testing::Values(
        ResizeCase { resizeBy(ResizeMode::percent, 0, 0, 25, false, false), 4000, 3000, QSize(1000, 750) },
        ResizeCase { resizeBy(ResizeMode::dimensions, 1000, 0, 100, false, false), 4000, 3000, QSize(1000, 750) },
        ResizeCase { resizeBy(ResizeMode::dimensions, 1000, 1000, 100, true, false), 4000, 3000, QSize(1000, 750) },
        ResizeCase { resizeBy(ResizeMode::dimensions, 1000, 1000, 100, false, false), 4000, 3000, QSize(1000, 1000) },
        ResizeCase { resizeBy(ResizeMode::dimensions, 8000, 0, 100, false, true), 4000, 3000, QSize(4000, 3000) },
        ResizeCase { resizeBy(ResizeMode::percent, 0, 0, 0.01, false, false), 4000, 3000, QSize(1, 1) },
        ResizeCase { resizeBy(ResizeMode::dimensions, 500, 0, 100, false, false), 1000, 333, QSize(500, 167) },
        ResizeCase { resizeBy(ResizeMode::dimensions, 300, 300, 100, false, true), 200, 400, QSize(200, 300) },
        ResizeCase { resizeBy(ResizeMode::dimensions, 300, 300, 100, true, true), 200, 400, QSize(150, 300) },
        ResizeCase { resizeBy(ResizeMode::percent, 0, 0, 200, false, true), 640, 480, QSize(640, 480) },
        ResizeCase { resizeBy(ResizeMode::dimensions, 70000, 0, 100, false, true), 1000, 1000, QSize(1000, 1000) }));

// The message must tell the user which input to change, so the exact text is compared and not just
// the type of the error.
TEST(ImageResize, SizesThatCannotBeMadeAreRefusedWithTheirOwnMessage)
{
    struct Refused {
        ImageResizeOptions options;
        const char* message;
    };
    const char* tooLarge = "The requested image dimensions are too large.";
    // The percent limit is tested just past its edge, at 10000.0001. A negative side is refused
    // even though the other is positive, and 70000 is too large here because enlarging is allowed;
    // with enlarging off, the same width passes in the table above.
    for (const Refused& c : { Refused { resizeBy(ResizeMode::percent, 0, 0, 10000.0001, false, false), "Percent must be greater than zero and at most 10,000." },
             Refused { resizeBy(ResizeMode::percent, 0, 0, 0, false, false), "Percent must be greater than zero and at most 10,000." },
             Refused { resizeBy(ResizeMode::dimensions, 0, 0, 100, false, false), "Enter a positive width or height; leave the other at zero for automatic sizing." },
             Refused { resizeBy(ResizeMode::dimensions, -5, 10, 100, false, false), "Enter a positive width or height; leave the other at zero for automatic sizing." },
             Refused { resizeBy(ResizeMode::dimensions, 70000, 0, 100, false, false), tooLarge } }) {
        try {
            c.options.targetSize(1000, 1000);
            ADD_FAILURE() << c.message;
        } catch (const ImageToolError& error) {
            EXPECT_EQ(error.payload(), c.message);
        }
    }
    // The upper limit itself is allowed: 10000 percent is a factor of 100, so 2 x 3 becomes 200 x
    // 300.
    EXPECT_EQ(resizeBy(ResizeMode::percent, 0, 0, 10000, false, false).targetSize(2, 3), QSize(200, 300));
}

// Runs of both tools over files ImageMagick made, as the job runner runs them.
class ImageRewriteJob : public test::ImageEngineRunTest {
protected:
    // Runs once for the suite, since starting the outside programs for each test would be slow.
    // The tests may only read these sources. The odd spelling "photo.JPEG" is deliberate input:
    // the outputs are expected to end in ".jpg".
    static void SetUpTestSuite()
    {
        sources = new test::TemporaryFolder;
        QStringList png = test::quadrantArguments(64, 48);
        png << test::q(*sources / "quad.png");
        QStringList jpeg = test::quadrantArguments(64, 48);
        jpeg << test::q(*sources / "photo.JPEG");
        QStringList webp = test::quadrantArguments(64, 48);
        webp << test::q(*sources / "shot.webp");
        // The chain stops at the first program that fails and leaves `made` false, which SetUp
        // reports. dwebp is looked for here too, because the crop test needs it to read its WebP
        // output.
        made = test::makeWithImageMagick(png) && test::makeWithImageMagick(jpeg) && test::makeWithImageMagick(webp) && test::makeTurnedQuadrantJpeg(*sources / "turned.jpg")
            && QFile::exists(QStringLiteral("/usr/bin/dwebp"));
    }
    // Clearing the pointer keeps it from dangling between runs; a repeated run of the suite calls
    // SetUpTestSuite again and gets a new folder.
    static void TearDownTestSuite()
    {
        delete sources;
        sources = nullptr;
    }
    // The base class must run first: it points TMPDIR at `temporary`, and without that the checks
    // for leftover work files would look into a folder the engines never used.
    void SetUp() override
    {
        ImageEngineRunTest::SetUp();
        SKIP_OR_FAIL_WITHOUT_PEER(made, "ImageMagick, exiftool and dwebp");
    }

    static inline test::TemporaryFolder* sources = nullptr;
    static inline bool made = false;
};

// Given explicitly in the order JPEG, HEIC, WebP, so these jobs do not depend on the preferences
// of the account that runs the tests.
const ImageEncodingQuality rewriteTestQuality { 0.8, 0.8, 0.8 };

// The top-right quarter of each picture: the green quadrant, in the source's
// own format and named with the tag, as ImageMagick (or libwebp's own
// decoder) reads it; the turned photo is cut in its upright orientation.
TEST_F(ImageRewriteJob, CropCutsTheRectangleOfTheUprightPictureInTheSourcesFormat)
{
    // On the 64 x 48 sources these fractions give the pixel rectangle x 32, y 0, 32 wide and 24
    // high, which is exactly one quadrant.
    ImageCrop crop(ImageCropOptions { 0.5, 0, 0.5, 0.5, CropAspect::free, rewriteTestQuality });
    auto job = test::runEngineJob(crop, { *sources / "quad.png", *sources / "photo.JPEG", *sources / "shot.webp", *sources / "turned.jpg" }, out.path());
    // The message after the assertion is evaluated only when it fails, so front() is not called on
    // an empty list.
    ASSERT_TRUE(job.result.failures.empty()) << job.result.failures.front().message;
    EXPECT_EQ(test::folderNames(out.path()),
        (std::vector<std::string> { "photo (cropped).jpg", "quad (cropped).png", "shot (cropped).webp", "turned (cropped).jpg" }));
    EXPECT_EQ(test::identify(out / "quad (cropped).png"), "PNG 32 24");
    EXPECT_EQ(test::identify(out / "photo (cropped).jpg"), "JPEG 32 24");
    // Sampled in the middle of the 32 x 24 result, well away from the edges where a lossy format
    // mixes neighbouring colours.
    EXPECT_EQ(test::quadrantAt(test::decodeWithImageMagick(out / "quad (cropped).png", QSize(32, 24)), 16, 12), 'g');
    // dwebp writes the picture as PPM to its standard output, which Qt loads from memory, so the
    // WebP file is not judged by the library code that the engine may have used to write it.
    auto webp = test::runTool(QStringLiteral("dwebp"), { test::q(out / "shot (cropped).webp"), QStringLiteral("-ppm"), QStringLiteral("-o"), QStringLiteral("-") });
    QImage decoded;
    ASSERT_TRUE(decoded.loadFromData(webp.output, "PPM"));
    EXPECT_EQ(decoded.size(), QSize(32, 24));
    EXPECT_EQ(test::quadrantAt(decoded, 16, 12), 'g');
    // Upright the turned photo is 48 x 64 with red at its top right.
    EXPECT_EQ(test::identify(out / "turned (cropped).jpg"), "JPEG 24 32");
    // Turning the stored picture clockwise moves its left column to the top, with blue at the left
    // and red at the right. A cut made before the turn would find another colour and another size
    // here.
    EXPECT_EQ(test::quadrantAt(test::decodeWithImageMagick(out / "turned (cropped).jpg", QSize(24, 32)), 12, 16), 'r');
    EXPECT_EQ(job.progress.back(), 1.0);
    // The engine's work files go to TMPDIR, so anything still listed here was left behind by the
    // job.
    EXPECT_EQ(test::folderNames(temporary.path()), std::vector<std::string> {});

    // The earlier output still holds the plain name in the same folder, so the second run has to
    // number its own.
    auto again = test::runEngineJob(crop, { *sources / "photo.JPEG" }, out.path());
    EXPECT_TRUE(fs::exists(out / "photo (cropped) 2.jpg"));
}

TEST_F(ImageRewriteJob, ResizeScalesInTheSourcesFormatAndInsideAChainWritesPNG)
{
    ImageResize half(ImageResizeOptions { ResizeMode::percent, 0, 0, 50, true, false, rewriteTestQuality });
    auto job = test::runEngineJob(half, { *sources / "quad.png", *sources / "photo.JPEG" }, out.path());
    ASSERT_TRUE(job.result.failures.empty()) << job.result.failures.front().message;
    EXPECT_EQ(test::identify(out / "quad (resized).png"), "PNG 32 24");
    EXPECT_EQ(test::identify(out / "photo (resized).jpg"), "JPEG 32 24");
    QImage decoded = test::decodeWithImageMagick(out / "quad (resized).png", QSize(32, 24));
    // The four points are the centres of the 16 x 12 quadrants, read row by row, so a flipped or
    // turned picture would give the letters in another order.
    EXPECT_EQ(std::string({ test::quadrantAt(decoded, 8, 6), test::quadrantAt(decoded, 24, 6), test::quadrantAt(decoded, 8, 18), test::quadrantAt(decoded, 24, 18) }), "rgbw");

    test::TemporaryFolder stage;
    // The same photo that came out as JPEG above must come out as PNG when the resize is one stage
    // of a chain. PNG is lossless, so the intermediate file adds no loss of its own.
    JobResult middle = half.runWorkflowStage({ { test::fileItemAt(*sources / "photo.JPEG") }, QUrl::fromLocalFile(test::q(stage.path())) }, false, {});
    EXPECT_EQ(test::folderNames(stage.path()), std::vector<std::string> { "photo (resized).png" });
    EXPECT_EQ(test::identify(stage / "photo (resized).png"), "PNG 32 24");
    EXPECT_EQ(middle.total, 1);
}

// Cut, lying and oversized files, and a size that cannot be made: the job's
// failure names the file or the size, and no output or temporary file stays.
TEST_F(ImageRewriteJob, HostileInputsAndImpossibleSizesFailAndLeaveNothing)
{
    auto hostile = test::makeHostileImages(in.path(), *sources / "quad.png", *sources / "photo.JPEG");
    // The helper returns an empty list when a file could not be made; without this check the loops
    // below would run zero times and the test would pass.
    ASSERT_EQ(hostile.size(), 3u);

    ImageCrop crop(ImageCropOptions { 0, 0, 1, 1, CropAspect::square, rewriteTestQuality });
    ImageResize resize(ImageResizeOptions { ResizeMode::percent, 0, 0, 50, true, false, rewriteTestQuality });
    // The element type is spelled out because the two addresses have different types, from which
    // no common list type can be deduced.
    for (FileOperation* operation : std::initializer_list<FileOperation*> { &crop, &resize }) {
        for (const fs::path& file : hostile) {
            auto job = test::runEngineJob(*operation, { file }, out.path());
            // Must be an ASSERT: the next line reads front(), which needs one failure to be there.
            ASSERT_EQ(job.result.failures.size(), 1u) << file;
            EXPECT_EQ(job.result.failures.front().message, ImageToolError::unreadable(file.filename().string()).what());
        }
    }
    // Enlarging is allowed and the height is automatic, so the 64 x 48 source cannot bring the
    // 70000 down and the job has to refuse the size.
    ImageResize huge(ImageResizeOptions { ResizeMode::dimensions, 70000, 0, 100, true, false, rewriteTestQuality });
    auto job = test::runEngineJob(huge, { *sources / "quad.png" }, out.path());
    ASSERT_EQ(job.result.failures.size(), 1u);
    EXPECT_EQ(job.result.failures.front().message, "The requested image dimensions are too large.");
    // Looked at once after the seven jobs, so a leftover from any of them fails the test.
    EXPECT_EQ(test::folderNames(out.path()), std::vector<std::string> {});
    EXPECT_EQ(test::folderNames(temporary.path()), std::vector<std::string> {});
}

// Saved options carry the qualities captured when saved; loading never fills
// them from the preferences, and bad rectangles or sizes are refused.
TEST(ImageCropResizeRecipes, SavedOptionsCaptureTheQualitiesAndAreCheckedBothWays)
{
    auto bytes = [](const std::string& text) { return std::vector<std::uint8_t>(text.begin(), text.end()); };
    auto text = [](const std::vector<std::uint8_t>& data) { return std::string(data.begin(), data.end()); };

    ImageCrop crop(ImageCropOptions { 0, 0, 1, 1, CropAspect::square, ImageEncodingQuality { 0.9, 0.9, 0.9 } });
    // The exact text is compared because these bytes are what a saved recipe holds: keys in
    // alphabetical order, the aspect as "1:1" and not as the name of the enumerator. Changing any
    // of it would affect recipes already saved.
    EXPECT_EQ(text(crop.encodeOptions()), R"({"aspect":"1:1","encodingQuality":{"heic":0.9,"jpeg":0.9,"webp":0.9},"height":1.0,"width":1.0,"x":0.0,"y":0.0})");
    EXPECT_EQ(crop.recipeSummary(), "Crop \u00b7 x 0.000000, y 0.000000, 1.000000 \u00d7 1.000000 \u00b7 1:1 \u00b7 JPG 90% \u00b7 HEIC 90% \u00b7 WebP 90%");
    try {
        // The rectangle and aspect are valid, so the missing qualities are the reason for the
        // refusal; filling them in from the preferences would change what a saved recipe produces.
        crop.configured(bytes(R"({"aspect":"Free","height":1,"width":1,"x":0,"y":0})"), 1);
        ADD_FAILURE() << "a crop without its qualities was loaded";
    } catch (const RecipeError& error) {
        EXPECT_EQ(std::string(error.what()), "Invalid options for image.crop: Missing captured encoder quality.");
    }
    EXPECT_THROW(crop.configured(bytes(R"({"aspect":"square","height":1,"width":1,"x":0,"y":0})"), 1), RecipeError);
    // Saving checks as well: 0.5 + 0.6 ends at 1.1, outside the image. Here the tool's own error
    // comes out, while loading reports a RecipeError.
    EXPECT_THROW(ImageCrop(ImageCropOptions { 0.5, 0, 0.6, 1, CropAspect::free, ImageEncodingQuality {} }).encodeOptions(), ImageToolError);

    ImageResize resize(ImageResizeOptions { ResizeMode::dimensions, 1200, 0, 100, true, true, ImageEncodingQuality { 0.8, 0.8, 0.8 } });
    // The automatic height, given as zero, is shown as "Auto", the kept aspect as "Fit" and the
    // enlargement rule in words.
    EXPECT_EQ(resize.recipeSummary(), "Resize \u00b7 1200 \u00d7 Auto px \u00b7 Fit \u00b7 No enlargement \u00b7 JPG 80% \u00b7 HEIC 80% \u00b7 WebP 80%");
    auto restored = std::dynamic_pointer_cast<ImageResize>(resize.configured(resize.encodeOptions(), 1));
    ASSERT_TRUE(restored);
    EXPECT_EQ(restored->options(), resize.options());
    // No side given, a percent of zero, and no qualities. The second is refused although its mode
    // is dimensions and the percent would not be used, so the unused fields must be valid too.
    for (const char* bad : { R"({"dontEnlarge":false,"height":0,"keepAspectRatio":true,"mode":"dimensions","percent":100,"width":0,"encodingQuality":{"heic":1,"jpeg":1,"webp":1}})",
             R"({"dontEnlarge":false,"height":10,"keepAspectRatio":true,"mode":"dimensions","percent":0,"width":10,"encodingQuality":{"heic":1,"jpeg":1,"webp":1}})",
             R"({"dontEnlarge":false,"height":10,"keepAspectRatio":true,"mode":"dimensions","percent":100,"width":10})" }) {
        try {
            resize.configured(bytes(bad), 1);
            ADD_FAILURE() << bad;
        } catch (const RecipeError& error) {
            EXPECT_EQ(std::string(error.what()), "Invalid options for image.resize: Enter valid dimensions or percent and captured encoder quality.");
        }
    }

    // Configuring freezes the preferences' qualities of that moment.
    Defaults::setStandardForTesting(Defaults::inMemory());
    KivoPreferences::shared().setJpgQuality(0.7);
    // resizeBy leaves the quality unset, so the 0.7 expected below can only have come from the
    // preferences during this call.
    auto configured = std::dynamic_pointer_cast<ImageResize>(resize.configuredWith(resizeBy(ResizeMode::percent, 0, 0, 50, true, false)));
    // Changed after configuring: an operation that read the preferences later, when it ran, would
    // show 0.3.
    KivoPreferences::shared().setJpgQuality(0.3);
    // Both the cast and the optional must hold before the next line looks through them.
    ASSERT_TRUE(configured && configured->options().encodingQuality);
    EXPECT_EQ(configured->options().encodingQuality->jpeg, 0.7);
}

}
}
