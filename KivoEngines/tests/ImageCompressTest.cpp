/*
 * Checks image compression from its options to the files it writes. The job tests share sample
 * pictures made once by ImageMagick and run them through the job runner, or call the operation
 * directly where an exception or a stage result is wanted; they then read the output folder, the
 * pictures and the notes. The other tests need no pictures: they cover the accepted ranges, the
 * saved JSON, the predicted output types and the summary texts. The language tests at the end
 * change an override and must restore it.
 */
#include "KivoEngines/Image/ImageCompress.h"
#include "KivoEngines/Image/ImageToolError.h"

#include "KivoCore/Jobs/CurrentTask.h"
#include "KivoCore/Recipes/RecipeError.h"
#include "Platform/CancellationToken.h"
#include "Platform/CancelledError.h"
#include "Platform/Localization.h"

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
using CompressTestOptions = ImageCompressOptions;

// Builds options with the medium preset. Nothing is refused at this point, so the range tests can
// make invalid ones. Percent and target are both filled in whatever the mode, because both are
// saved and both are checked.
CompressTestOptions compressOptions(CompressTestOptions::Mode mode, double percent, std::int64_t target, CompressTestOptions::PNGConversion png = CompressTestOptions::PNGConversion::keepPNG)
{
    return { mode, CompressTestOptions::Preset::medium, percent, target, png };
}

// Holds the samples for the whole suite, since making them means running ImageMagick several
// times. Tests read them and write elsewhere; a test that changed one would alter the input of
// those that run after it.
class ImageCompressJob : public test::ImageEngineRunTest {
protected:
    static void SetUpTestSuite()
    {
        // A plain pointer ties the folder's life to the suite: it is made here and removed in the
        // teardown, not when the program's static objects are destroyed.
        sources = new test::TemporaryFolder;
        auto plasma = [](const char* size, QStringList tail) {
            // Plasma is a random picture, so the seed makes it the same on every run. The tail
            // comes after the picture is created, so its operators act on that picture.
            QStringList arguments { QStringLiteral("-seed"), QStringLiteral("7"), QStringLiteral("-size"), QString::fromLatin1(size), QStringLiteral("plasma:") };
            return test::makeWithImageMagick(arguments + tail);
        };
        // A photo saved at a high quality, one already squeezed hard, a PNG
        // stored without compression and one with a transparent hole.
        made = plasma("320x240", { QStringLiteral("-quality"), QStringLiteral("95"), test::q(*sources / "photo.jpg") })
            && plasma("320x240", { QStringLiteral("-quality"), QStringLiteral("5"), test::q(*sources / "squeezed.jpg") })
            && plasma("160x120", { QStringLiteral("-depth"), QStringLiteral("8"), QStringLiteral("-quality"), QStringLiteral("0"), test::q(*sources / "raw.png") })
            && plasma("160x120", { QStringLiteral("-alpha"), QStringLiteral("set"), QStringLiteral("-region"), QStringLiteral("40x40+60+40"), QStringLiteral("-alpha"), QStringLiteral("transparent"),
                                      QStringLiteral("+region"), QStringLiteral("-depth"), QStringLiteral("8"), test::q(*sources / "hole.png") });
        // A failure in the chain above skips this step and stays recorded, so one flag tells
        // whether the whole set exists.
        made = made && test::makeWithImageMagick({ QStringLiteral("-size"), QStringLiteral("160x120"), QStringLiteral("gradient:red-blue"), QStringLiteral("-depth"), QStringLiteral("8"),
                           QStringLiteral("-define"), QStringLiteral("png:compression-level=0"), test::q(*sources / "stored.png") });
        // The same bytes under the longer extension: compressing it must give a name ending in
        // .jpg.
        if (made)
            fs::copy_file(*sources / "photo.jpg", *sources / "shot.jpeg");
    }
    static void TearDownTestSuite()
    {
        delete sources;
        sources = nullptr;
    }
    void SetUp() override
    {
        ImageEngineRunTest::SetUp();
        // The samples are made before the first test, where a failure is only recorded. It is
        // acted on here for each test, which would otherwise fail on missing inputs.
        SKIP_OR_FAIL_WITHOUT_PEER(made, "ImageMagick");
    }

    static inline test::TemporaryFolder* sources = nullptr;
    static inline bool made = false;
};

// One run over four files: what is written, where, and the note of each file
// that was not simply made smaller.
TEST_F(ImageCompressJob, WritesOnlySmallerFilesAndNotesTheOthers)
{
    ImageCompress compress(compressOptions(CompressTestOptions::Mode::preset, 65, 500000, CompressTestOptions::PNGConversion::jpegIfSmaller));
    auto job = test::runEngineJob(compress, { *sources / "shot.jpeg", *sources / "squeezed.jpg", *sources / "raw.png", *sources / "hole.png" }, out.path());
    // The text after the check is evaluated only when the check fails, so front() is not called on
    // an empty list.
    ASSERT_TRUE(job.result.failures.empty()) << job.result.failures.front().message;
    // Four files go in and three come out: squeezed.jpg gains nothing from another encoding, so no
    // copy of it is written. Both PNGs became JPEGs because that was smaller.
    EXPECT_EQ(test::folderNames(out.path()), (std::vector<std::string> { "hole (compressed).jpg", "raw (compressed).jpg", "shot (compressed).jpg" }));
    EXPECT_EQ(test::identify(out / "shot (compressed).jpg"), "JPEG 320 240");
    EXPECT_LT(fs::file_size(out / "shot (compressed).jpg"), fs::file_size(*sources / "shot.jpeg"));
    EXPECT_EQ(test::identify(out / "raw (compressed).jpg"), "JPEG 160 120");
    // The transparent hole of the PNG is white in the JPEG that replaced it.
    QImage hole = test::decodeWithImageMagick(out / "hole (compressed).jpg", QSize(160, 120));
    ASSERT_FALSE(hole.isNull());
    // The hole covers x from 60 to 99 and y from 40 to 79, so (80, 60) is in its middle, away from
    // edges that JPEG may blur.
    EXPECT_EQ(test::quadrantAt(hole, 80, 60), 'w');
    EXPECT_EQ(job.result.message, std::optional<std::string>("Already optimized: \u2068squeezed.jpg\u2069"));
    EXPECT_EQ(job.result.total, 4);
    // A file left as it was counts as a success, not as a failure or a skipped item.
    EXPECT_EQ(job.result.successfulItemCount, 4);
    EXPECT_EQ(test::folderNames(temporary.path()), std::vector<std::string> {});
}

TEST_F(ImageCompressJob, KeepingPNGWritesAPNGThatImageMagickDecodesToTheSamePixels)
{
    // No PNG choice is given, so the default applies and the output has to stay a PNG.
    ImageCompress compress(compressOptions(CompressTestOptions::Mode::preset, 65, 500000));
    auto job = test::runEngineJob(compress, { *sources / "stored.png" }, out.path());
    ASSERT_EQ(test::folderNames(out.path()), std::vector<std::string> { "stored (compressed).png" });
    QImage before = test::decodeWithImageMagick(*sources / "stored.png", QSize(160, 120));
    QImage after = test::decodeWithImageMagick(out / "stored (compressed).png", QSize(160, 120));
    // A difference of exactly 0 is demanded because this path is lossless; a tolerance would hide
    // a reduced palette.
    EXPECT_EQ(test::meanDifference(before, after), 0);
}

// The size search: a reachable target is met at full size; a target of one
// byte shrinks the picture to a single pixel and says it saved what it could.
TEST_F(ImageCompressJob, ATargetSizeIsMetOrApproachedAsFarAsThePictureGoes)
{
    ImageCompress towards(compressOptions(CompressTestOptions::Mode::targetSize, 65, 12000));
    auto met = test::runEngineJob(towards, { *sources / "photo.jpg" }, out.path());
    ASSERT_EQ(test::folderNames(out.path()), std::vector<std::string> { "photo (compressed).jpg" });
    EXPECT_LE(fs::file_size(out / "photo (compressed).jpg"), 12000u);
    // The size in pixels is unchanged, so the 12,000 bytes were reached by lowering the quality
    // alone, and there is nothing to note.
    EXPECT_EQ(test::identify(out / "photo (compressed).jpg"), "JPEG 320 240");
    EXPECT_EQ(met.result.message, std::nullopt);

    // The second run produces the same file name. In the first folder it would meet the earlier
    // output, so it gets a folder of its own.
    test::TemporaryFolder tiny;
    // One byte is a valid target, since it is positive, but no JPEG fits in it. The search
    // therefore runs down to its last resort.
    ImageCompress oneByte(compressOptions(CompressTestOptions::Mode::targetSize, 65, 1));
    auto approached = test::runEngineJob(oneByte, { *sources / "photo.jpg" }, tiny.path());
    ASSERT_EQ(test::folderNames(tiny.path()), std::vector<std::string> { "photo (compressed).jpg" });
    EXPECT_EQ(test::identify(tiny / "photo (compressed).jpg"), "JPEG 1 1");
    EXPECT_EQ(approached.result.message, std::optional<std::string>("Saved smallest possible: \u2068photo.jpg\u2069"));
}

// A chain goes on with the kept file under the name "optimized", the note with it.
TEST_F(ImageCompressJob, AsAChainStageAKeptSourceIsHandedOnAsOptimized)
{
    ImageCompress compress(compressOptions(CompressTestOptions::Mode::preset, 65, 500000));
    JobResult stage = compress.runWorkflowStage({ { test::fileItemAt(*sources / "squeezed.jpg") }, QUrl::fromLocalFile(test::q(out.path())) }, true, {});
    // An ordinary run writes nothing for a file it cannot make smaller, but the next stage needs
    // an input, so here the source is written out under a fixed name.
    EXPECT_EQ(test::folderNames(out.path()), std::vector<std::string> { "optimized.jpg" });
    EXPECT_EQ(stage.outputs, std::vector<QUrl> { QUrl::fromLocalFile(test::q(out / "optimized.jpg")) });
    EXPECT_EQ(stage.message, std::optional<std::string>("Already optimized: \u2068squeezed.jpg\u2069"));
    EXPECT_EQ(stage.successfulItemCount, 1);
}

TEST_F(ImageCompressJob, CancellingBeforeAFileLeavesNoOutputAndNoWorkFolder)
{
    CancellationToken token;
    token.cancel();
    // The binding makes this the current task's token while it is in scope. The token is cancelled
    // beforehand, so the outcome does not depend on timing.
    CurrentTask::Binding binding(token);
    ImageCompress compress(compressOptions(CompressTestOptions::Mode::targetSize, 65, 12000));
    // Called without the job runner, so the exception itself can be observed.
    EXPECT_THROW(compress.runResult({ { test::fileItemAt(*sources / "photo.jpg") }, QUrl::fromLocalFile(test::q(out.path())) }, {}), CancelledError);
    EXPECT_EQ(test::folderNames(out.path()), std::vector<std::string> {});
    EXPECT_EQ(test::folderNames(temporary.path()), std::vector<std::string> {});
}

TEST_F(ImageCompressJob, HostileInputsFailNamingTheFileAndLeaveNothing)
{
    ASSERT_TRUE(test::makeWithImageMagick({ QStringLiteral("-size"), QStringLiteral("32x24"), QStringLiteral("xc:red"), test::q(in / "red.png") }));
    auto hostile = test::makeHostileImages(in.path(), in / "red.png", *sources / "photo.jpg");
    // Guards the loop below, which would pass without checking anything if the list were empty.
    ASSERT_EQ(hostile.size(), 3u);
    ImageCompress compress(compressOptions(CompressTestOptions::Mode::targetSize, 65, 1000, CompressTestOptions::PNGConversion::jpegIfSmaller));
    for (const fs::path& file : hostile) {
        // One file per run, so the single failure can belong to no other file.
        auto job = test::runEngineJob(compress, { file }, out.path());
        ASSERT_EQ(job.result.failures.size(), 1u) << file;
        EXPECT_EQ(job.result.failures.front().message, ImageToolError::unreadable(file.filename().string()).what());
    }
    EXPECT_EQ(test::folderNames(out.path()), std::vector<std::string> {});
    EXPECT_EQ(test::folderNames(temporary.path()), std::vector<std::string> {});
}

// Out-of-range options are refused in every mode: when saved or loaded as a
// recipe error, when run before any file is touched.
TEST(ImageCompressOptions, OutOfRangeOptionsAreRefusedInEveryMode)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The values lie just outside 1 to 100, or are zero or not a number. NaN is false in every
    // ordered comparison, so a test for "below 1 or above 100" would let it through. Several rows
    // spoil a value their mode does not use: a target of 0 in preset mode, a NaN percent in target
    // mode.
    for (const CompressTestOptions& bad : { compressOptions(CompressTestOptions::Mode::preset, 0.5, 500000), compressOptions(CompressTestOptions::Mode::percent, 101, 500000),
             compressOptions(CompressTestOptions::Mode::targetSize, nan, 500000), compressOptions(CompressTestOptions::Mode::preset, 65, 0),
             compressOptions(CompressTestOptions::Mode::preset, 0, 500000) }) {
        ImageCompress compress(bad);
        try {
            compress.encodeOptions();
            ADD_FAILURE() << "saved percent " << bad.percent << " target " << bad.targetBytes;
        } catch (const RecipeError& error) {
            EXPECT_EQ(std::string(error.what()), "Invalid options for image.compress: Quality must be 1\u2013100 percent and target size must be positive.");
        }
        try {
            // The file does not exist, so an "invalid options" error, not one about reading, shows
            // that the options are checked first.
            compress.runResult({ { test::fileItemAt("/nonexistent/photo.jpg") }, std::nullopt }, {});
            ADD_FAILURE() << "ran percent " << bad.percent;
        } catch (const ImageToolError& error) {
            EXPECT_EQ(error.errorCase(), ImageToolError::Case::invalidOptions);
        }
    }
}

TEST(ImageCompressOptions, SavedOptionsAreSortedWithWholePercentsAndReadBack)
{
    ImageCompress compress(compressOptions(CompressTestOptions::Mode::preset, 65, 500000));
    auto saved = compress.encodeOptions();
    // Keys are in alphabetical order and a whole percent has no decimals: 65, not 65.0. The
    // comparison is byte for byte, so a renamed key or a changed label fails here.
    EXPECT_EQ(std::string(saved.begin(), saved.end()), R"json({"mode":"preset","percent":65,"pngConversion":"Keep PNG (lossless)","preset":"Medium","targetBytes":500000})json");
    std::string other = R"json({"mode":"targetSize","percent":12.5,"pngConversion":"WebP if smaller","preset":"Small","targetBytes":9000})json";
    // The new object comes back as a general operation, so it is cast before use; a null result
    // means another type was returned. Saving it again must reproduce the text, with 12.5 intact.
    auto restored = std::dynamic_pointer_cast<ImageCompress>(compress.configured({ other.begin(), other.end() }, 1));
    ASSERT_TRUE(restored);
    auto again = restored->encodeOptions();
    EXPECT_EQ(std::string(again.begin(), again.end()), other);
    // The preset label is matched with its capital letter, and a missing key is an error, not a
    // reason to use a default.
    for (const char* bad : { R"json({"mode":"preset","percent":65,"pngConversion":"Keep PNG (lossless)","preset":"medium","targetBytes":500000})json",
             R"json({"mode":"preset","percent":65,"preset":"Medium","targetBytes":500000})json" })
        EXPECT_THROW(compress.configured({ bad, bad + std::strlen(bad) }, 1), RecipeError) << bad;
}

// Options and the exact English summary they must give.
struct CompressSummaryCase {
    CompressTestOptions options;
    const char* summary;
};

class ImageCompressSummary : public ::testing::TestWithParam<CompressSummaryCase> { };

TEST_P(ImageCompressSummary, NamesTheModeItsQualityAndThePNGChoice)
{
    EXPECT_EQ(ImageCompress(GetParam().options).recipeSummary(), GetParam().summary);
}

// A percent of 5 is summarised as "10% effective": the text gives the quality in effect, not the
// number entered. In target mode the percent appears as the starting quality.
INSTANTIATE_TEST_SUITE_P(ImageCompress, ImageCompressSummary,
    ::testing::Values(
        CompressSummaryCase { compressOptions(CompressTestOptions::Mode::preset, 65, 500000), "Compress \u00b7 Medium \u00b7 65% \u00b7 Keep PNG (lossless)" },
        CompressSummaryCase { compressOptions(CompressTestOptions::Mode::percent, 5, 500000, CompressTestOptions::PNGConversion::webpIfSmaller), "Compress \u00b7 10% effective \u00b7 WebP if smaller" },
        CompressSummaryCase { compressOptions(CompressTestOptions::Mode::targetSize, 65, 250000, CompressTestOptions::PNGConversion::jpegIfSmaller),
            "Compress \u00b7 \u2264 250000 bytes \u00b7 65% starting quality \u00b7 JPG if smaller" }));

TEST(ImageCompressOptions, OutputTypesFollowTheInputAndThePNGChoice)
{
    ImageCompress toJpeg(compressOptions(CompressTestOptions::Mode::preset, 65, 500000, CompressTestOptions::PNGConversion::jpegIfSmaller));
    using T = RecipeOutputType;
    // Which format is smaller is not known before encoding, so both are announced, PNG first.
    EXPECT_EQ(toJpeg.recipeOutputs(RecipeInputDescriptor::make(FileKind::image, "png")),
        (std::vector<T> { T::file(FileKind::image, "png"), T::file(FileKind::image, "jpg") }));
    EXPECT_EQ(toJpeg.recipeOutputs(RecipeInputDescriptor::make(FileKind::image, "jpeg")), (std::vector<T> { T::file(FileKind::image, "jpg") }));
    // As a stage, a JPEG that is kept can be handed on with its own extension, so "jpeg" joins the
    // "jpg" of a new encoding.
    EXPECT_EQ(toJpeg.workflowStageOutputs(RecipeInputDescriptor::make(FileKind::image, "jpeg"), false),
        (std::vector<T> { T::file(FileKind::image, "jpg"), T::file(FileKind::image, "jpeg") }));
}

}
}

namespace kivo {
namespace {

// The notes and summaries come from the engines' table: in Vietnamese the
// whole text is translated, the inserted names and numbers kept as they are.
TEST(ImageEngineTexts, SummariesAndNotesFollowTheAppLanguage)
{
    // The destructor restores the language even if the test ends early through an exception, so
    // later tests are not left in Vietnamese.
    struct LanguageReset {
        ~LanguageReset() { setLanguageOverride(""); }
    } reset;
    setLanguageOverride("vi");
    EXPECT_EQ(ImageCompress(compressOptions(CompressTestOptions::Mode::preset, 65, 500000)).recipeSummary(), "N\u00e9n \u00b7 V\u1eeba \u00b7 65% \u00b7 Gi\u1eef PNG (kh\u00f4ng m\u1ea5t d\u1eef li\u1ec7u)");
    // The 20 counts bytes, not letters: the accented letters and the middle dot take two or three
    // each in UTF-8. That ends the cut exactly after "50.0%", which keeps its decimal point in
    // Vietnamese.
    EXPECT_EQ(ImageResize(ImageResizeOptions { ImageResizeOptions::Mode::percent, 0, 0, 50, false, true, ImageEncodingQuality { 0.5, 0.5, 0.5 } }).recipeSummary().substr(0, 20),
        "\u0110\u1ed5i c\u1ee1 \u00b7 50.0%");
    setLanguageOverride("");
    // Qualities are stored as fractions and shown as percents, 0.5 as 50%, while the resize
    // percent is shown as given, with one decimal.
    EXPECT_EQ(ImageResize(ImageResizeOptions { ImageResizeOptions::Mode::percent, 0, 0, 12.5, false, false, ImageEncodingQuality { 0.5, 0.5, 0.5 } }).recipeSummary(),
        "Resize \u00b7 12.5% \u00b7 Stretch \u00b7 Allow enlargement \u00b7 JPG 50% \u00b7 HEIC 50% \u00b7 WebP 50%");
}

}
}
