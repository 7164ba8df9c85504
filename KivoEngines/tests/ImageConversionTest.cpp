#include "KivoEngines/Image/ImageConversion.h"
#include "KivoEngines/Image/ImageConversionError.h"
#include "KivoEngines/Image/ImageToolIO.h"

#include "KivoCore/KivoPreferences.h"
#include "KivoCore/Recipes/RecipeError.h"
#include "Platform/Defaults.h"

#include "ImageEngineHarness.h"
#include "testsupport/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>

#include <fstream>

namespace kivo {
namespace {

namespace fs = std::filesystem;

// The fixture every conversion starts from: quadrants drawn by ImageMagick.
class ImageConversionJob : public test::ImageEngineRunTest {
protected:
    static void SetUpTestSuite()
    {
        sources = new test::TemporaryFolder;
        if (!test::imageMagickIsAvailable())
            return;
        QStringList png = test::quadrantArguments(64, 48);
        png << test::q(*sources / "quad.png");
        QStringList tiff = test::quadrantArguments(64, 48);
        tiff << test::q(*sources / "quad.tiff");
        // Stored as drawn, shown turned a quarter clockwise (EXIF orientation 6).
        made = test::makeWithImageMagick(png) && test::makeWithImageMagick(tiff) && test::makeTurnedQuadrantJpeg(*sources / "turned.jpg");
    }
    static void TearDownTestSuite()
    {
        delete sources;
        sources = nullptr;
    }
    void SetUp() override
    {
        ImageEngineRunTest::SetUp();
        SKIP_OR_FAIL_WITHOUT_PEER(made, "ImageMagick and exiftool");
    }

    static std::shared_ptr<FileOperation> conversionTo(const std::string& extension)
    {
        return test::imageEngineRegistry().operation("image.convert." + extension);
    }

    static inline test::TemporaryFolder* sources = nullptr;
    static inline bool made = false;
};

// The pixels of a converted file as a decoder of another project sees them:
// poppler for PDF, ImageMagick for the rest.
QImage conversionDecodedByPeer(const fs::path& file, QSize size)
{
    if (file.extension() == ".pdf") {
        auto page = test::runTool(QStringLiteral("pdftoppm"), { QStringLiteral("-r"), QStringLiteral("72"), QStringLiteral("-singlefile"), test::q(file) });
        QImage image;
        image.loadFromData(page.output, "PPM");
        return image;
    }
    return test::decodeWithImageMagick(file, size);
}

std::string conversionQuadrantLayout(const QImage& image)
{
    const int w = image.width();
    const int h = image.height();
    return { test::quadrantAt(image, w / 4, h / 4), test::quadrantAt(image, 3 * w / 4, h / 4),
        test::quadrantAt(image, w / 4, 3 * h / 4), test::quadrantAt(image, 3 * w / 4, 3 * h / 4) };
}

struct ConversionTargetCase {
    const char* extension;
    const char* source;
    const char* magic; // the format's first bytes, at `magicOffset`
    int magicOffset;
};

class ImageConversionToEachFormat : public ImageConversionJob, public ::testing::WithParamInterface<ConversionTargetCase> { };

// Every target: one file named after the source with the target's extension,
// carrying that format's signature, decoded by another project's decoder at
// the source's size with the quadrants where they were.
TEST_P(ImageConversionToEachFormat, WritesAFileAnotherDecoderReadsWithTheSamePicture)
{
    const ConversionTargetCase& c = GetParam();
    auto format = imageFormatFromPathExtension(c.extension);
    SKIP_OR_FAIL_WITHOUT_PEER(ImageToolIO::canEncode(*format), std::string("an encoder for ") + c.extension);
    auto conversion = conversionTo(c.extension);
    ASSERT_TRUE(conversion);
    auto job = test::runEngineJob(*conversion, { *sources / c.source }, out.path());
    ASSERT_TRUE(job.result.failures.empty()) << job.result.failures.front().message;
    const std::string expectedName = fs::path(c.source).stem().string() + "." + c.extension;
    ASSERT_EQ(test::folderNames(out.path()), std::vector<std::string> { expectedName });
    const fs::path written = out / expectedName;
    EXPECT_EQ(job.result.outputs, std::vector<QUrl> { QUrl::fromLocalFile(test::q(written)) });
    EXPECT_EQ(test::firstBytes(written, std::strlen(c.magic) + c.magicOffset).substr(c.magicOffset), c.magic);
    QImage decoded = conversionDecodedByPeer(written, QSize(64, 48));
    ASSERT_EQ(decoded.size(), QSize(64, 48));
    EXPECT_EQ(conversionQuadrantLayout(decoded), "rgbw");
    EXPECT_EQ(job.progress.back(), 1.0);
}

INSTANTIATE_TEST_SUITE_P(ImageConversion, ImageConversionToEachFormat,
    ::testing::Values(
        ConversionTargetCase { "jpg", "quad.png", "\xFF\xD8\xFF", 0 },
        ConversionTargetCase { "png", "quad.tiff", "\x89PNG", 0 },
        ConversionTargetCase { "webp", "quad.png", "WEBP", 8 },
        ConversionTargetCase { "heic", "quad.png", "ftyp", 4 },
        ConversionTargetCase { "pdf", "quad.png", "%PDF-", 0 },
        ConversionTargetCase { "avif", "quad.png", "ftypavif", 4 },
        ConversionTargetCase { "tiff", "quad.png", "II*", 0 },
        ConversionTargetCase { "gif", "quad.png", "GIF8", 0 },
        ConversionTargetCase { "bmp", "quad.png", "BM", 0 }),
    [](const auto& info) { return std::string(info.param.extension); });

// A photo stored sideways with an orientation tag comes out upright in its
// pixels, whatever the target: the written file has no tag to turn it.
TEST_F(ImageConversionJob, APhotoTaggedAsTurnedComesOutUprightInItsPixels)
{
    for (const char* extension : { "webp", "png" }) {
        test::TemporaryFolder folder;
        auto job = test::runEngineJob(*conversionTo(extension), { *sources / "turned.jpg" }, folder.path());
        ASSERT_EQ(job.result.outputs.size(), 1u) << extension;
        QImage decoded = test::decodeWithImageMagick(test::pathOf(job.result.outputs.front()), QSize(48, 64));
        ASSERT_FALSE(decoded.isNull()) << extension;
        EXPECT_EQ(conversionQuadrantLayout(decoded), "brwg") << extension;
    }
}

TEST_F(ImageConversionJob, ANameTakenInTheOutputFolderGetsTheNextNumber)
{
    std::ofstream(out / "quad.jpg") << "an older file";
    auto job = test::runEngineJob(*conversionTo("jpg"), { *sources / "quad.png" }, out.path());
    EXPECT_EQ(test::folderNames(out.path()), (std::vector<std::string> { "quad 2.jpg", "quad.jpg" }));
    EXPECT_EQ(test::firstBytes(out / "quad.jpg", 64), "an older file");
}

// Files that only pretend to be images, or that would take gigabytes to
// decode, fail with the conversion's error naming the file and leave nothing.
TEST_F(ImageConversionJob, HostileInputsFailNamingTheFileAndLeaveNothing)
{
    auto hostile = test::makeHostileImages(in.path(), *sources / "quad.png", *sources / "turned.jpg");
    ASSERT_EQ(hostile.size(), 3u);
    for (const fs::path& file : hostile) {
        const std::string name = file.filename().string();
        auto job = test::runEngineJob(*conversionTo("webp"), { file }, out.path());
        ASSERT_EQ(job.result.failures.size(), 1u) << name;
        EXPECT_EQ(job.result.failures.front().message, ImageConversionError::unreadable(name).what()) << name;
        EXPECT_TRUE(job.result.outputs.empty());
        EXPECT_EQ(test::folderNames(out.path()), std::vector<std::string> {}) << name;
        EXPECT_EQ(test::folderNames(temporary.path()), std::vector<std::string> {}) << name;
    }
}

// A real picture under another format's extension is read by what it holds,
// and the output carries the target's own signature and extension.
TEST_F(ImageConversionJob, APictureUnderAnotherExtensionIsReadByItsContent)
{
    fs::copy_file(*sources / "quad.png", in / "really-png.jpg");
    auto job = test::runEngineJob(*conversionTo("webp"), { in / "really-png.jpg" }, out.path());
    ASSERT_TRUE(job.result.failures.empty()) << job.result.failures.front().message;
    EXPECT_EQ(test::folderNames(out.path()), std::vector<std::string> { "really-png.webp" });
    EXPECT_EQ(test::firstBytes(out / "really-png.webp", 12).substr(8), "WEBP");
    EXPECT_EQ(conversionQuadrantLayout(test::decodeWithImageMagick(out / "really-png.webp", QSize(64, 48))), "rgbw");
}

// Camera data and location tagged by exiftool on a sideways photo, a PNG and
// a TIFF; a HEIC made from the photo by the conversion itself.
class ImageConversionCarriesMetadata : public ImageConversionJob {
protected:
    static void SetUpTestSuite()
    {
        ImageConversionJob::SetUpTestSuite();
        tagged = new test::TemporaryFolder;
        if (!made)
            return;
        fs::copy_file(*sources / "turned.jpg", *tagged / "camera.jpg");
        fs::copy_file(*sources / "quad.png", *tagged / "screen.png");
        fs::copy_file(*sources / "quad.tiff", *tagged / "scan.tiff");
        const QStringList tags { QStringLiteral("-Make=KivoTestCam"), QStringLiteral("-GPSLatitude=48.5"), QStringLiteral("-GPSLatitudeRef=N"),
            QStringLiteral("-overwrite_original") };
        bool wrote = test::runTool(QStringLiteral("exiftool"), tags + QStringList { test::q(*tagged / "camera.jpg") }).exitCode == 0;
        for (const char* file : { "screen.png", "scan.tiff" })
            wrote = wrote && test::runTool(QStringLiteral("exiftool"), tags + QStringList { QStringLiteral("-Orientation=6"), QStringLiteral("-n"), test::q(*tagged / file) }).exitCode == 0;
        taggedMade = wrote;
    }
    static void TearDownTestSuite()
    {
        delete tagged;
        tagged = nullptr;
        ImageConversionJob::TearDownTestSuite();
    }
    void SetUp() override
    {
        ImageConversionJob::SetUp();
        SKIP_OR_FAIL_WITHOUT_PEER(taggedMade, "exiftool");
    }

    // Make, latitude and orientation as exiftool reads them from any of its groups.
    static std::string carriedTags(const fs::path& file)
    {
        auto read = test::runTool(QStringLiteral("exiftool"), { QStringLiteral("-s3"), QStringLiteral("-n"), QStringLiteral("-Make"), QStringLiteral("-GPSLatitude"),
            QStringLiteral("-Orientation"), test::q(file) });
        return read.output.simplified().toStdString();
    }

    fs::path converted(const fs::path& source, const char* target)
    {
        auto job = test::runEngineJob(*conversionTo(target), { source }, out.path());
        if (!job.result.failures.empty())
            ADD_FAILURE() << job.result.failures.front().message;
        return job.result.outputs.size() == 1 ? test::pathOf(job.result.outputs.front()) : fs::path();
    }

    static inline test::TemporaryFolder* tagged = nullptr;
    static inline bool taggedMade = false;
};

// Every target with a place for them keeps the source's tags, the orientation
// set upright like the pixels: EXIF in JPEG, PNG, TIFF, HEIC and AVIF, its XMP
// form in PDF and GIF. BMP has no place for them; WebP is written without.
TEST_F(ImageConversionCarriesMetadata, EveryTargetThatHoldsMetadataKeepsTheSourcesTagsUpright)
{
    ASSERT_EQ(carriedTags(*tagged / "camera.jpg"), "KivoTestCam 48.5 6");
    struct Carried {
        const char* target;
        const char* expected;
        const char* where; // the group exiftool found the maker in
    };
    const std::vector<Carried> cases {
        { "png", "KivoTestCam 48.5 1", "EXIF" },
        { "heic", "KivoTestCam 48.5 1", "EXIF" },
        { "avif", "KivoTestCam 48.5 1", "EXIF" },
        { "tiff", "KivoTestCam 48.5 1", "EXIF" },
        { "pdf", "KivoTestCam 48.5 1", "XMP" },
        { "gif", "KivoTestCam 48.5 1", "XMP" },
        { "bmp", "", "" },
        { "webp", "", "" },
    };
    for (const Carried& c : cases) {
        SCOPED_TRACE(c.target);
        if (!ImageToolIO::canEncode(*imageFormatFromPathExtension(c.target))) {
            SKIP_OR_FAIL_WITHOUT_PEER(false, std::string("an encoder for ") + c.target);
            continue;
        }
        const fs::path written = converted(*tagged / "camera.jpg", c.target);
        ASSERT_FALSE(written.empty());
        EXPECT_EQ(carriedTags(written), c.expected);
        // The picture around the added metadata still reads, upright.
        if (std::string(c.target) != "pdf")
            EXPECT_EQ(ImageToolIO::read(written).size(), QSize(48, 64));
        auto group = test::runTool(QStringLiteral("exiftool"), { QStringLiteral("-s3"), QStringLiteral("-G0"), QStringLiteral("-Make"), test::q(written) });
        EXPECT_EQ(group.output.simplified().toStdString(), std::string(c.where).empty() ? "" : std::string(c.where) + " KivoTestCam");
        fs::remove(written);
    }
}

// The tags come from every source format that holds them, read from a PNG's
// eXIf chunk, a TIFF's own directories and a HEIC's Exif item; a TIFF's
// layout tags describe the source's strips, not the output's.
TEST_F(ImageConversionCarriesMetadata, TagsComeFromPngTiffAndHeicSources)
{
    const fs::path fromTiff = converted(*tagged / "scan.tiff", "jpg");
    EXPECT_EQ(carriedTags(fromTiff), "KivoTestCam 48.5 1");
    auto layout = test::runTool(QStringLiteral("exiftool"), { QStringLiteral("-s3"), QStringLiteral("-StripOffsets"), QStringLiteral("-BitsPerSample"), test::q(fromTiff) });
    EXPECT_EQ(layout.output.simplified().toStdString(), "8") << "only the JPEG's own bit depth";
    EXPECT_EQ(test::identify(fromTiff).substr(test::identify(fromTiff).find(' ')), " 48 64");
    EXPECT_EQ(carriedTags(converted(*tagged / "screen.png", "tiff")), "KivoTestCam 48.5 1");
    const fs::path fromPng = converted(*tagged / "screen.png", "jpg");
    EXPECT_EQ(carriedTags(fromPng), "KivoTestCam 48.5 1");
    EXPECT_EQ(test::identify(fromPng).substr(test::identify(fromPng).find(' ')), " 48 64");

    SKIP_OR_FAIL_WITHOUT_PEER(ImageToolIO::canEncode(ImageFormat::heic), "an encoder for heic");
    const fs::path heic = converted(*tagged / "camera.jpg", "heic");
    fs::rename(heic, in / "camera.heic");
    EXPECT_EQ(carriedTags(converted(in / "camera.heic", "png")), "KivoTestCam 48.5 1");
}

// Keywords, a caption and a rights notice with letters outside ASCII, written
// by exiftool as IPTC (in UTF-8, as it says) and XMP on a photo, as IPTC alone
// (as older tools keep them) on another, and as XMP alone on a PNG.
class ImageConversionCarriesDescriptions : public ImageConversionCarriesMetadata {
protected:
    static void SetUpTestSuite()
    {
        ImageConversionCarriesMetadata::SetUpTestSuite();
        if (!taggedMade)
            return;
        const QStringList iptc { QStringLiteral("-charset"), QStringLiteral("iptc=UTF8"), QStringLiteral("-IPTC:CodedCharacterSet=UTF8"),
            QStringLiteral("-IPTC:Keywords=Grüße"), QStringLiteral("-IPTC:Keywords=東京"), QStringLiteral("-IPTC:Caption-Abstract=Straße am Fluss"),
            QStringLiteral("-IPTC:CopyrightNotice=© Jörg") };
        const QStringList xmp { QStringLiteral("-XMP-dc:Subject=Grüße"), QStringLiteral("-XMP-dc:Subject=東京"),
            QStringLiteral("-XMP-dc:Description=Straße am Fluss"), QStringLiteral("-XMP-dc:Rights=© Jörg") };
        const QStringList overwrite { QStringLiteral("-overwrite_original") };
        for (const char* file : { "described.jpg", "iptc-only.jpg" })
            fs::copy_file(*tagged / "camera.jpg", *tagged / file);
        fs::copy_file(*sources / "quad.png", *tagged / "described.png");
        described = test::runTool(QStringLiteral("exiftool"), overwrite + iptc + xmp + QStringList { test::q(*tagged / "described.jpg") }).exitCode == 0
            && test::runTool(QStringLiteral("exiftool"), overwrite + iptc + QStringList { test::q(*tagged / "iptc-only.jpg") }).exitCode == 0
            && test::runTool(QStringLiteral("exiftool"), overwrite + xmp + QStringList { test::q(*tagged / "described.png") }).exitCode == 0;
    }
    void SetUp() override
    {
        ImageConversionCarriesMetadata::SetUp();
        SKIP_OR_FAIL_WITHOUT_PEER(described, "exiftool");
    }

    // "keywords | caption | rights" as exiftool reads them from the file's
    // XMP and from its IPTC, each empty when the file has none.
    static std::pair<std::string, std::string> descriptionsOf(const fs::path& file)
    {
        auto read = test::runTool(QStringLiteral("exiftool"), { QStringLiteral("-j"), QStringLiteral("-G0"), QStringLiteral("-charset"),
            QStringLiteral("iptc=UTF8"), QStringLiteral("-XMP-dc:Subject"), QStringLiteral("-XMP-dc:Description"), QStringLiteral("-XMP-dc:Rights"),
            QStringLiteral("-IPTC:Keywords"), QStringLiteral("-IPTC:Caption-Abstract"), QStringLiteral("-IPTC:CopyrightNotice"), test::q(file) });
        const QJsonObject tags = QJsonDocument::fromJson(read.output).array().at(0).toObject();
        const auto text = [&](const QString& key) {
            const QJsonValue value = tags.value(key);
            QStringList parts;
            for (const QJsonValue& part : value.isArray() ? value.toArray() : QJsonArray { value })
                if (!part.isUndefined())
                    parts << part.toVariant().toString();
            return parts.join(QLatin1Char(','));
        };
        const auto joined = [&](const char* keywords, const char* caption, const char* rights) {
            const QString all = text(QLatin1String(keywords)) + " | " + text(QLatin1String(caption)) + " | " + text(QLatin1String(rights));
            return all == QLatin1String(" |  | ") ? std::string() : all.toStdString();
        };
        return { joined("XMP:Subject", "XMP:Description", "XMP:Rights"), joined("IPTC:Keywords", "IPTC:Caption-Abstract", "IPTC:CopyrightNotice") };
    }

    static inline bool described = false;
};

// Every target with a place for them keeps the source's keywords, caption and
// rights: as IPTC and XMP in JPEG, PNG and TIFF; in XMP in HEIC, AVIF, PDF and
// GIF, where IPTC records become their XMP form. BMP holds none; WebP is
// written without metadata.
TEST_F(ImageConversionCarriesDescriptions, KeywordsCaptionsAndRightsReachEveryTargetThatHoldsThem)
{
    const std::string all = "Grüße,東京 | Straße am Fluss | © Jörg";
    ASSERT_EQ(descriptionsOf(*tagged / "described.jpg"), std::make_pair(all, all));
    ASSERT_EQ(descriptionsOf(*tagged / "iptc-only.jpg"), std::make_pair(std::string(), all));
    struct Carried {
        const char* source;
        const char* target;
        bool xmp;
        bool iptc;
    };
    const std::vector<Carried> cases {
        { "described.jpg", "png", true, true }, { "described.jpg", "tiff", true, true }, { "described.jpg", "heic", true, false },
        { "described.jpg", "avif", true, false }, { "described.jpg", "pdf", true, false }, { "described.jpg", "gif", true, false },
        { "described.jpg", "bmp", false, false }, { "described.jpg", "webp", false, false },
        { "iptc-only.jpg", "heic", true, false }, { "iptc-only.jpg", "pdf", true, false }, { "iptc-only.jpg", "png", false, true },
        { "described.png", "jpg", true, false }, { "described.png", "tiff", true, false },
    };
    for (const Carried& c : cases) {
        SCOPED_TRACE(std::string(c.source) + " to " + c.target);
        if (!ImageToolIO::canEncode(*imageFormatFromPathExtension(c.target))) {
            SKIP_OR_FAIL_WITHOUT_PEER(false, std::string("an encoder for ") + c.target);
            continue;
        }
        const fs::path written = converted(*tagged / c.source, c.target);
        ASSERT_FALSE(written.empty());
        EXPECT_EQ(descriptionsOf(written), std::make_pair(c.xmp ? all : std::string(), c.iptc ? all : std::string()));
        // The camera's tags stay beside them, and the picture still reads.
        if (std::string(c.source) != "described.png" && c.xmp)
            EXPECT_EQ(carriedTags(written), "KivoTestCam 48.5 1");
        if (std::string(c.target) != "pdf")
            EXPECT_FALSE(ImageToolIO::read(written).isNull());
        fs::remove(written);
    }
}

struct ConversionAcceptCase {
    const char* file;
    const char* target;
    bool accepted;
};

class ImageConversionAccepts : public ImageConversionJob, public ::testing::WithParamInterface<ConversionAcceptCase> {
protected:
    static void SetUpTestSuite()
    {
        ImageConversionJob::SetUpTestSuite();
        if (!made)
            return;
        fs::copy_file(*sources / "turned.jpg", *sources / "photo.jpeg");
        made = test::makeWithImageMagick({ QStringLiteral("-size"), QStringLiteral("8x8"), QStringLiteral("xc:red"), QStringLiteral("xc:blue"), test::q(*sources / "two.gif") })
            && test::makeWithImageMagick({ QStringLiteral("-size"), QStringLiteral("8x8"), QStringLiteral("xc:red"), test::q(*sources / "one.gif") });
        std::ofstream(*sources / "logo.svg") << R"(<svg xmlns="http://www.w3.org/2000/svg" width="8" height="8"><rect width="8" height="8" fill="red"/></svg>)";
        std::ofstream(*sources / "empty.png");
    }
};

TEST_P(ImageConversionAccepts, OffersOnlyReadableStillImagesNotAlreadyInTheTarget)
{
    const ConversionAcceptCase& c = GetParam();
    EXPECT_EQ(conversionTo(c.target)->isAvailable(test::fileItemAt(*sources / c.file)), c.accepted);
}

INSTANTIATE_TEST_SUITE_P(ImageConversion, ImageConversionAccepts,
    ::testing::Values(
        ConversionAcceptCase { "photo.jpeg", "jpg", false },
        ConversionAcceptCase { "quad.png", "jpg", true },
        ConversionAcceptCase { "two.gif", "png", false },
        ConversionAcceptCase { "one.gif", "png", true },
        ConversionAcceptCase { "one.gif", "gif", false },
        ConversionAcceptCase { "logo.svg", "png", true },
        ConversionAcceptCase { "empty.png", "jpg", false }),
    [](const auto& info) {
        std::string name = std::string(info.param.file) + "_to_" + info.param.target;
        for (char& ch : name)
            if (!std::isalnum(static_cast<unsigned char>(ch)))
                ch = '_';
        return name;
    });

// The saved quality: one number, checked on both ways, and what the summary
// and the writer use without one.
TEST(ImageConversionRecipe, SavesItsOneQualityAndRefusesOneOutsideZeroToOne)
{
    KivoPreferences preferences(Defaults::inMemory());
    preferences.setJpgQuality(0.85);
    ImageConversion jpeg(ImageFormat::jpeg, &preferences);
    auto saved = jpeg.encodeOptions();
    EXPECT_EQ(std::string(saved.begin(), saved.end()), R"({"quality":0.85})");
    EXPECT_EQ(jpeg.recipeSummary(), "JPG \u00b7 85%");
    EXPECT_EQ(ImageConversion(ImageFormat::avif, &preferences).recipeSummary(), "AVIF \u00b7 90%");
    EXPECT_EQ(ImageConversion(ImageFormat::png, &preferences).recipeSummary(), "PNG");

    for (const char* bad : { R"({"quality":1.5})", R"({"quality":-0.1})" }) {
        std::string text(bad);
        try {
            jpeg.configured({ text.begin(), text.end() }, 1);
            ADD_FAILURE() << bad;
        } catch (const RecipeError& error) {
            EXPECT_EQ(std::string(error.what()), "Invalid options for image.convert.jpg: Quality must be between 0 and 1.");
        }
    }
    std::string good = R"({"quality":0.5})";
    auto restored = std::dynamic_pointer_cast<ImageConversion>(jpeg.configured({ good.begin(), good.end() }, 1));
    ASSERT_TRUE(restored);
    EXPECT_EQ(restored->effectiveQuality(), 0.5);
    EXPECT_THROW(jpeg.configured({ good.begin(), good.end() }, 2), RecipeError);
}

}
}
