/*
 * Checks the labelled fields that MetadataReader::read gives for pictures, PDFs and videos, and
 * the error it throws for files it cannot read. Each test makes its files with real tools in the
 * fixture's folder, tags them with known values and reads them back through one helper; a second
 * helper turns an expected exception into a value to compare. Labels, order and value formatting
 * are all part of what is checked.
 */
#include "KivoEngines/Metadata/MetadataError.h"
#include "KivoEngines/Metadata/MetadataReader.h"
#include "KivoEngines/tests/MetadataFixtures.h"
#include "testsupport/PeerRequirement.h"
#include "testsupport/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace kivo {
namespace {

using test::metadataItem;
using test::metadataRun;
using test::q;

class MetadataReaderTest : public ::testing::Test {
protected:
    void SetUp() override { SKIP_OR_FAIL_WITHOUT_PEER(test::metadataPeersAvailable(), "exiftool, qpdf, ffmpeg and ImageMagick"); }

    // `name` is relative to the test's folder; the kind is stated by the caller and not worked out
    // from the file, which lets a test pair a file with the wrong kind.
    std::vector<MetadataField> readFile(const std::string& name, FileKind kind) { return MetadataReader::read(metadataItem(folder / name, kind)); }

    // The error of a read that must fail.
    MetadataError failure(const std::string& name, FileKind kind)
    {
        // Only MetadataError is caught; an exception of another type reaches GoogleTest and fails
        // the test.
        try {
            readFile(name, kind);
        } catch (const MetadataError& error) {
            return error;
        }
        // ADD_FAILURE records the failure and goes on, so a value must still be returned. An error
        // about removal is used, as the callers expect one about reading.
        ADD_FAILURE() << name << " was read";
        return MetadataError::removalFailed(name, "read");
    }

    // GoogleTest builds a new fixture object for each test, so files of the same name in two tests
    // do not meet.
    test::TemporaryFolder folder;
};

TEST_F(MetadataReaderTest, PhotoGroupsComeInGroupOrderEachSortedByKey)
{
    test::makeTaggedJpeg(folder / "photo.jpg");
    // Groups come as Camera, EXIF, GPS, IPTC. Keys sort by character code, so "FNumber" precedes
    // "FlashPixVersion": capital N comes before small l. The exposure of 1/250 is given as 0.004,
    // and the two keywords are joined into one field, "(a, b)".
    const std::vector<MetadataField> expected = {
        { "Camera · Artist", "Someone" },
        { "Camera · Make", "Kivo" },
        { "Camera · Model", "Cam" },
        { "Camera · Orientation", "6" },
        { "Camera · ResolutionUnit", "1" },
        { "Camera · XResolution", "1" },
        { "Camera · YResolution", "1" },
        { "EXIF · ColorSpace", "65535" },
        { "EXIF · ComponentsConfiguration", "(1, 2, 3, 0)" },
        { "EXIF · ExifVersion", "0232" },
        { "EXIF · ExposureTime", "0.004" },
        { "EXIF · FNumber", "2.8" },
        { "EXIF · FlashPixVersion", "0100" },
        { "GPS · GPSVersion", "(2, 3, 0, 0)" },
        { "GPS · Latitude", "48.8584" },
        { "GPS · LatitudeRef", "N" },
        { "GPS · Longitude", "2.2945" },
        { "GPS · LongitudeRef", "E" },
        { "IPTC · By-line", "X" },
        { "IPTC · Keywords", "(a, b)" },
    };
    // Comparing the whole list also catches extra fields and a changed order.
    EXPECT_EQ(readFile("photo.jpg", FileKind::image), expected);
}

TEST_F(MetadataReaderTest, PngTextChunksFormThePngGroupAndABareImageHasNoFields)
{
    // ImageMagick would otherwise write date text chunks, which would appear as PNG fields in a
    // picture meant to have none.
    metadataRun(test::imageMagickConvert, { "-size", "8x8", "xc:blue", "-strip", "-define", "png:exclude-chunks=date,time", q(folder / "bare.png") });
    EXPECT_TRUE(readFile("bare.png", FileKind::image).empty());

    // exiftool edits in place here, so the title goes into a copy.
    std::filesystem::copy_file(folder / "bare.png", folder / "titled.png");
    metadataRun("exiftool", { "-q", "-overwrite_original", "-PNG:Title=Harbour", "-PNG:Author=Ana", q(folder / "titled.png") });
    // Title is written first but Author is expected first, which shows the sorting.
    const std::vector<MetadataField> expected = { { "PNG · Author", "Ana" }, { "PNG · Title", "Harbour" } };
    EXPECT_EQ(readFile("titled.png", FileKind::image), expected);
}

TEST_F(MetadataReaderTest, HeicAndWebpPicturesGiveTheirCameraGroup)
{
    metadataRun(test::imageMagickConvert, { "-size", "32x24", "gradient:red-blue", q(folder / "source.png") });
    metadataRun("heif-enc", { "-q", "60", q(folder / "source.png"), "-o", q(folder / "photo.heic") });
    metadataRun(test::imageMagickConvert, { q(folder / "source.png"), q(folder / "photo.webp") });
    for (const char* name : { "photo.heic", "photo.webp" }) {
        SCOPED_TRACE(name);
        // The south latitude is expected below as plain "1.5": the hemisphere is in
        // GPSLatitudeRef, not in a sign.
        metadataRun("exiftool", { "-q", "-overwrite_original", "-Make=Kivo", "-GPSLatitude=1.5", "-GPSLatitudeRef=S", q(folder / name) });
        auto fields = readFile(name, FileKind::image);
        // Searching instead of comparing the whole list leaves room for other fields that each
        // format brings.
        EXPECT_NE(std::find(fields.begin(), fields.end(), MetadataField { "Camera · Make", "Kivo" }), fields.end());
        EXPECT_NE(std::find(fields.begin(), fields.end(), MetadataField { "GPS · Latitude", "1.5" }), fields.end());
    }
}

TEST_F(MetadataReaderTest, LabelsOfAFileOfSeveralFramesNameTheFrame)
{
    // The parentheses hold a negated clone of the first picture, so the TIFF gets two frames.
    metadataRun(test::imageMagickConvert, { "-size", "16x12", "xc:red", "(", "-clone", "0", "-negate", ")", q(folder / "pages.tiff") });
    metadataRun("exiftool", { "-q", "-overwrite_original", "-Make=Kivo", q(folder / "pages.tiff") });
    auto fields = readFile("pages.tiff", FileKind::image);
    EXPECT_NE(std::find(fields.begin(), fields.end(), MetadataField { "Frame 1 · Camera · Make", "Kivo" }), fields.end());
    // rfind from position 0 can match only at the start, so this requires the prefix on every
    // label.
    for (const auto& field : fields)
        EXPECT_EQ(field.field.rfind("Frame 1 · ", 0), 0u) << field.field;
}

TEST_F(MetadataReaderTest, PdfInformationIsSortedByNameWithDatesInUtc)
{
    test::makePdf(folder / "plain.pdf");
    metadataRun("exiftool", { "-q", "-overwrite_original", "-PDF:Title=Report", "-PDF:Author=Ana", "-PDF:CreateDate=2024:01:31 10:45:00+01:00", q(folder / "plain.pdf") });
    auto fields = readFile("plain.pdf", FileKind::pdf);
    // An absent key gives "(missing)", so a failed comparison says so.
    auto value = [&](const std::string& key) {
        for (const auto& field : fields)
            if (field.field == key)
                return field.value;
        return std::string("(missing)");
    };
    EXPECT_EQ(value("Title"), "Report");
    EXPECT_EQ(value("Author"), "Ana");
    // 10:45 at +01:00 is 09:45 in UTC.
    EXPECT_EQ(value("CreationDate"), "2024-01-31 09:45:00 +0000");
    // This covers the entries Qt's PDF writer adds as well as those set above.
    EXPECT_TRUE(std::is_sorted(fields.begin(), fields.end(), [](const auto& a, const auto& b) { return a.field < b.field; }));
}

TEST_F(MetadataReaderTest, PdfThatAsksForAPasswordIsUnreadableWhileAnOwnerOnlyLockOpens)
{
    test::makePdf(folder / "plain.pdf");
    metadataRun("exiftool", { "-q", "-overwrite_original", "-PDF:Title=Locked", q(folder / "plain.pdf") });
    // qpdf takes the user password, the owner password and the key length in bits; "--" ends the
    // encryption options. The title was set before, so both encrypted files carry it.
    metadataRun("qpdf", { "--encrypt", "user", "owner", "256", "--", q(folder / "plain.pdf"), q(folder / "locked.pdf") });
    metadataRun("qpdf", { "--encrypt", "", "owner", "256", "--", q(folder / "plain.pdf"), q(folder / "owner-only.pdf") });

    EXPECT_EQ(failure("locked.pdf", FileKind::pdf), MetadataError::unreadable("locked.pdf"));
    auto fields = readFile("owner-only.pdf", FileKind::pdf);
    // Finding the title shows that the encrypted strings were decrypted, not merely that the file
    // opened.
    EXPECT_NE(std::find(fields.begin(), fields.end(), MetadataField { "Title", "Locked" }), fields.end());
}

TEST_F(MetadataReaderTest, VideoItemsAreListedByIdentifierWithoutTheFileStructure)
{
    test::makeTaggedVideo(folder / "clip.mp4");
    auto fields = readFile("clip.mp4", FileKind::video);
    // Exactly three: artist, title and encoder. The language set on the sound stream is not
    // listed.
    ASSERT_EQ(fields.size(), 3u);
    // The byte A9 that starts these names is not ASCII and appears as "%A9". "ART" sorts before
    // "nam" because capitals come first.
    EXPECT_EQ(fields[0], (MetadataField { "itsk/%A9ART", "Me" }));
    EXPECT_EQ(fields[1], (MetadataField { "itsk/%A9nam", "Hello" }));
    // The value names the encoder and changes with the FFmpeg in use, so only the label is
    // checked.
    EXPECT_EQ(fields[2].field, "itsk/%A9too");

    // "-c copy" rewraps the streams without encoding them again. In a QuickTime movie the title is
    // found under "udta" instead of "itsk".
    metadataRun("ffmpeg", { "-v", "error", "-i", q(folder / "clip.mp4"), "-c", "copy", "-metadata", "title=Film", q(folder / "clip.mov") });
    auto movie = readFile("clip.mov", FileKind::video);
    EXPECT_NE(std::find(movie.begin(), movie.end(), MetadataField { "udta/%A9nam", "Film" }), movie.end());
}

// Files that must give the unreadable error naming the file: other kinds are
// refused before their content is opened (a FIFO would block a read), and
// damaged or mislabelled content is refused by the readers.
TEST_F(MetadataReaderTest, UnreadableFilesNameTheFile)
{
    test::makeTaggedJpeg(folder / "photo.jpg");
    std::string jpeg = folder.read("photo.jpg");
    // Twenty bytes keep the JPEG signature but none of the picture.
    folder.write("cut.jpg", jpeg.substr(0, 20));
    folder.write("text.jpg", "just some words, not a picture");
    folder.write("text.pdf", "%PDF-1.4 and then nothing");
    folder.write("text.mp4", "not a movie at all");
    ASSERT_EQ(::mkfifo((folder / "pipe.mp3").c_str(), 0600), 0);
    // Here the kind is one that is read, so the kind alone cannot refuse it. Opening a FIFO
    // without a writer blocks, and the test would hang.
    ASSERT_EQ(::mkfifo((folder / "pipe.jpg").c_str(), 0600), 0);
    std::filesystem::create_directory(folder / "Photos");

    struct Case {
        const char* name;
        FileKind kind;
    };
    // "photo.jpg" is an intact picture, refused for its kind alone; "missing.jpg" is never
    // created.
    for (const Case& c : { Case { "pipe.mp3", FileKind::audio }, Case { "Photos", FileKind::folder }, Case { "photo.jpg", FileKind::document },
             Case { "pipe.jpg", FileKind::image }, Case { "cut.jpg", FileKind::image }, Case { "text.jpg", FileKind::image },
             Case { "text.pdf", FileKind::pdf }, Case { "text.mp4", FileKind::video }, Case { "missing.jpg", FileKind::image } }) {
        SCOPED_TRACE(c.name);
        auto error = failure(c.name, c.kind);
        EXPECT_EQ(error, MetadataError::unreadable(c.name));
        // The message gives the bare name without its folder, inside the Unicode isolates U+2068
        // and U+2069, which keep a right-to-left name from reordering the text around it.
        EXPECT_EQ(error.message(), std::string("Could not read metadata from \"\u2068") + c.name + "\u2069\".");
    }
}

}
}
