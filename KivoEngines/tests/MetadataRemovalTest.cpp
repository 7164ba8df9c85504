/*
 * Runs MetadataRemoval on real pictures, PDFs and videos built with command-line tools, then reads
 * the results back with exiftool, ImageMagick, pdfinfo or ffprobe to check what was lost and what
 * was kept. The fixture gives a test one folder for its sources, where the outputs land too, and a
 * second one that TMPDIR points at, so leftovers in either show up in a listing of names. A test
 * writes its source first, passes it through clean or cleanOne, and then compares tag maps,
 * decoded pixels, stream data or listings. The failure tests list the folder before the call and
 * expect the same names afterwards.
 */
#include "KivoCore/Jobs/CurrentTask.h"
#include "KivoEngines/Metadata/MetadataError.h"
#include "KivoEngines/Metadata/MetadataRemoval.h"
#include "KivoEngines/tests/MetadataFixtures.h"
#include "KivoEngines/tests/SleepingStandIn.h"
#include "Platform/Localization.h"
#include "Platform/CancelledError.h"
#include "testsupport/PeerRequirement.h"
#include "testsupport/ScopedEnvironment.h"
#include "testsupport/TemporaryFolder.h"

#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>

#include <gtest/gtest.h>

#include <chrono>

namespace kivo {
namespace {

using test::metadataItem;
using test::metadataRun;
using test::q;

// Every tag exiftool finds in a file, as "Group:Tag" -> value text.
std::map<std::string, std::string> removalExiftoolTags(const std::filesystem::path& file)
{
    // -a keeps duplicate tags, -G1 puts the exact group before each name, and -n prints raw
    // values, so an orientation reads as 6 and not as a phrase.
    auto result = test::runTool("exiftool", { "-j", "-a", "-G1", "-s", "-n", q(file) });
    std::map<std::string, std::string> tags;
    // exiftool's JSON is an array with one object per file, and one file is given. Output that
    // does not parse ends as an empty map, not as an error.
    auto object = QJsonDocument::fromJson(result.output).array().at(0).toObject();
    // JSON numbers go through a double and come out in short form, so 150 becomes "150". A value
    // that is neither text nor a number, such as a list of keywords, becomes "0", which does no
    // harm where only the key is looked at.
    for (auto it = object.begin(); it != object.end(); ++it)
        tags[it.key().toStdString()] = it.value().isString() ? it.value().toString().toStdString() : QString::number(it.value().toDouble()).toStdString();
    return tags;
}

// The tag names the fixtures write, which a cleaned file must not hold in any group.
bool removalHoldsDescriptiveTag(const std::map<std::string, std::string>& tags, std::string* which)
{
    // The leading colon ties each entry to a whole tag name: ":Title" matches "PNG:Title" but
    // would not match a tag called "SubTitle".
    static const char* names[] = { ":Make", ":Model", ":Artist", ":Comment", ":Title", ":Author", ":GPSLatitude", ":Keywords",
        ":By-line", ":Software", ":DateTimeOriginal", ":ExposureTime", ":Datecreate", ":Datemodify" };
    // The length test must come first: for a key shorter than the name the subtraction would wrap
    // round, and compare would throw. The map is sorted, so the tag reported is the first match in
    // key order; without a match *which is left untouched.
    for (const auto& [key, value] : tags)
        for (const char* name : names)
            if (key.size() >= std::strlen(name) && key.compare(key.size() - std::strlen(name), std::string::npos, name) == 0) {
                *which = key + " = " + value;
                return true;
            }
    return false;
}

// Finds the first tag, in key order, whose key ends with the suffix. ":Orientation" therefore
// accepts any group, while "IFD0:Orientation" pins one. A missing tag gives "(none)", so that
// presence and absence can both be checked with a plain comparison.
std::string removalTagValue(const std::map<std::string, std::string>& tags, const std::string& suffix)
{
    for (const auto& [key, value] : tags)
        if (key.size() >= suffix.size() && key.compare(key.size() - suffix.size(), std::string::npos, suffix) == 0)
            return value;
    return "(none)";
}

class MetadataRemovalTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // This stands in SetUp because gtest runs a test's body only if SetUp ended without a skip
        // or a fatal failure, and the bodies start by calling these tools.
        SKIP_OR_FAIL_WITHOUT_PEER(test::metadataPeersAvailable(), "exiftool, qpdf, ffmpeg and ImageMagick");
        // Our temporary files go here, so that a test can see none is left.
        environment.set("TMPDIR", temporaries.path().string());
    }

    // Uses a new MetadataRemoval for each call, so nothing carries over from one run to the next.
    // Exceptions pass straight through, which the failure tests rely on.
    std::vector<QUrl> clean(std::vector<FileItem> items, const ProgressFunction& progress = {})
    {
        MetadataRemoval removal;
        return removal.run(OperationRequest { std::move(items), std::nullopt }, progress);
    }

    // The count is checked with EXPECT because gtest's ASSERT macros return without a value and
    // cannot be used here. The test goes on after a failure, hence the empty path in place of
    // front() on an empty list.
    std::filesystem::path cleanOne(const std::string& name, FileKind kind)
    {
        auto outputs = clean({ metadataItem(folder / name, kind) });
        EXPECT_EQ(outputs.size(), 1u);
        return outputs.empty() ? std::filesystem::path() : std::filesystem::path(outputs.front().toLocalFile().toStdString());
    }

    // Lists one level only, files and folders alike. A set makes comparisons independent of the
    // order in which the directory is read; changed contents under the same name are not noticed.
    std::set<std::string> namesIn(const std::filesystem::path& path)
    {
        std::set<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(path))
            names.insert(entry.path().filename().string());
        return names;
    }

    // Holds the sources; the cleaned copies are expected beside them.
    test::TemporaryFolder folder;
    // Made before TMPDIR is changed, so it is not inside itself. Folders and files that follow
    // TMPDIR later show up in it.
    test::TemporaryFolder temporaries;
    // Declared last and so destroyed first, before the folder that TMPDIR names.
    test::ScopedEnvironment environment;
};

// Returns everything from the first start-of-scan marker (FF DA) to the end of the file, which
// takes in the compressed pixels. Without a marker the result is empty.
std::string removalScanData(const std::string& jpeg)
{
    auto start = jpeg.find("\xFF\xDA");
    return start == std::string::npos ? std::string() : jpeg.substr(start);
}

TEST_F(MetadataRemovalTest, JpegKeepsItsScanDataAndOrientationAndLosesEverythingElse)
{
    test::makeTaggedJpeg(folder / "photo.jpg");
    // Read before cleaning, so that a change made to the source in place would be seen.
    const std::string original = folder.read("photo.jpg");

    auto output = cleanOne("photo.jpg", FileKind::image);
    EXPECT_EQ(output.filename(), "photo (no metadata).jpg");
    EXPECT_EQ(folder.read("photo.jpg"), original) << "the source must not change";

    const std::string cleaned = folder.read(output.filename().string());
    // Two files without a scan would compare equal, so the source must be shown to have one first.
    ASSERT_FALSE(removalScanData(original).empty());
    EXPECT_EQ(removalScanData(cleaned), removalScanData(original)) << "the compressed pixels must be copied, not re-encoded";
    auto tags = removalExiftoolTags(output);
    std::string found;
    EXPECT_FALSE(removalHoldsDescriptiveTag(tags, &found)) << found;
    // 6 is the EXIF value for a picture to be turned 90 degrees clockwise when shown. Losing it
    // would lay the photo on its side, which is why this one tag has to survive.
    EXPECT_EQ(removalTagValue(tags, "IFD0:Orientation"), "6");
    // The version tag is not among the descriptive names, so it is asked for by itself: it would
    // reveal a GPS directory left behind after its coordinates were removed.
    EXPECT_EQ(removalTagValue(tags, "GPS:GPSVersionID"), "(none)");
    EXPECT_EQ(removalTagValue(tags, "IPTC:By-line"), "(none)");
    EXPECT_TRUE(namesIn(temporaries.path()).empty());
}

// Each format's path: what the picture holds afterwards, proved by exiftool
// and by ImageMagick's own decoder.
TEST_F(MetadataRemovalTest, EveryPictureFormatLosesItsDescriptionAndKeepsItsPresentation)
{
    const QString convert = test::imageMagickConvert;
    metadataRun(convert, { "-size", "40x30", "gradient:red-blue", "-depth", "8", q(folder / "picture.png") });
    // Puts text in the PNG's own chunks as well as in EXIF, so both places have to be cleaned. The
    // # after Orientation makes exiftool take 6 as the raw value.
    metadataRun("exiftool", { "-q", "-overwrite_original", "-PNG:Title=Harbour", "-PNG:Author=Ana", "-Orientation#=6", "-Artist=Someone", q(folder / "picture.png") });
    // The negated clone gives a second frame that differs from the first, so lost or swapped
    // frames would show in the pixel comparison. The TIFF below gets its second page the same way.
    metadataRun(convert, { "-size", "40x30", "gradient:red-blue", "-delay", "25", "-loop", "3", "(", "-clone", "0", "-negate", ")", q(folder / "moving.gif") });
    metadataRun("exiftool", { "-q", "-overwrite_original", "-Comment=hello", q(folder / "moving.gif") });
    metadataRun(convert, { "-size", "40x30", "gradient:red-blue", "-depth", "8", "-density", "150", "(", "-clone", "0", "-negate", ")", q(folder / "pages.tiff") });
    metadataRun("exiftool", { "-q", "-overwrite_original", "-Make=Kivo", "-Artist=Someone", "-Orientation#=6", q(folder / "pages.tiff") });
    // Serves only as the encoder's input for the HEIC file; it is not cleaned itself.
    metadataRun(convert, { "-size", "40x30", "gradient:red-blue", q(folder / "source.png") });
    metadataRun("heif-enc", { "-q", "90", q(folder / "source.png"), "-o", q(folder / "photo.heic") });
    metadataRun("exiftool", { "-q", "-overwrite_original", "-Make=Kivo", "-Orientation#=6", "-GPSLatitude=1.5", "-GPSLatitudeRef=N", q(folder / "photo.heic") });

    struct Case {
        const char* name;
        const char* orientation; // kept, or "(none)"
        // Animation frames or pages, depending on the format.
        int frames;
        bool pixelsExact; // whether every frame must decode to the same pixels
    };
    for (const Case& c : { Case { "picture.png", "6", 1, true }, Case { "moving.gif", "(none)", 2, true },
             Case { "pages.tiff", "6", 2, true }, Case { "photo.heic", "6", 1, true } }) {
        SCOPED_TRACE(c.name);
        auto output = cleanOne(c.name, FileKind::image);
        auto tags = removalExiftoolTags(output);
        std::string found;
        EXPECT_FALSE(removalHoldsDescriptiveTag(tags, &found)) << found;
        // Asked for without a group, because the formats need not keep the tag in the same one.
        EXPECT_EQ(removalTagValue(tags, ":Orientation"), c.orientation);
        // The doubled backslash hands \n to ImageMagick itself, which prints one line per frame,
        // so counting line ends counts frames.
        auto frames = test::runTool(test::imageMagickIdentify, { "-format", "%w %h\\n", q(output) });
        EXPECT_EQ(frames.output.count('\n'), c.frames);
        for (int frame = 0; frame < c.frames && c.pixelsExact; ++frame) {
            // "[n]" selects one frame, and "rgba:-" writes it to standard output as raw bytes,
            // four to a pixel: 40 x 30 x 4 = 4800 for these pictures. Comparing raw pixels leaves
            // differences in the file's packaging out of it.
            auto pixels = [&](const std::filesystem::path& file) {
                return test::runTool(convert, { q(file) + "[" + QString::number(frame) + "]", "-depth", "8", "rgba:-" }).output;
            };
            const QByteArray before = pixels(folder / c.name);
            // If decoding failed for both files, two empty results would count as equal.
            EXPECT_FALSE(before.isEmpty());
            EXPECT_EQ(pixels(output), before) << "frame " << frame;
        }
    }
    auto gif = removalExiftoolTags(folder / "moving (no metadata).gif");
    // Compared with the source's own value, so the test does not depend on how exiftool expresses
    // the loop count.
    EXPECT_EQ(removalTagValue(gif, ":AnimationIterations"), removalTagValue(removalExiftoolTags(folder / "moving.gif"), ":AnimationIterations"));
    auto tiff = removalExiftoolTags(folder / "pages (no metadata).tiff");
    // The 150 comes from -density above. Resolution belongs to how a page is presented, so it is
    // kept, unlike the descriptive tags.
    EXPECT_EQ(removalTagValue(tiff, "IFD0:XResolution"), "150");
}

TEST_F(MetadataRemovalTest, PdfLosesItsDocumentInformationAndKeepsItsPages)
{
    test::makePdf(folder / "report.pdf", 3);
    metadataRun("exiftool", { "-q", "-overwrite_original", "-PDF:Title=Secret plan", "-PDF:Author=Ana", q(folder / "report.pdf") });
    auto output = cleanOne("report.pdf", FileKind::pdf);
    auto info = test::runTool("pdfinfo", { q(output) });
    // Must stop the test here: with no output from pdfinfo the checks for missing words below
    // would pass for nothing.
    ASSERT_EQ(info.exitCode, 0) << info.errors.toStdString();
    EXPECT_TRUE(info.output.contains("Pages:           3")) << info.output.toStdString();
    EXPECT_FALSE(info.output.contains("Secret plan"));
    EXPECT_FALSE(info.output.contains("Ana"));
    auto tags = removalExiftoolTags(output);
    std::string found;
    EXPECT_FALSE(removalHoldsDescriptiveTag(tags, &found)) << found;
    // Not in the descriptive list, so checked separately. It would also show a producer name added
    // while the copy was written.
    EXPECT_EQ(removalTagValue(tags, ":Producer"), "(none)");
}

TEST_F(MetadataRemovalTest, VideoLosesContainerMetadataAndDataTracksAndKeepsStreamsLanguageAndRotation)
{
    // Makes two real streams, picture and sound, and -timecode adds a data track as a third. The
    // language is set on the sound stream and the title and artist on the container, so the test
    // can tell what is kept per stream from what is dropped for the file.
    metadataRun("ffmpeg", { "-v", "error", "-f", "lavfi", "-i", "testsrc=duration=1:size=160x120:rate=10", "-f", "lavfi", "-i", "sine=duration=1",
        "-c:v", "mpeg4", "-c:a", "aac", "-shortest", "-timecode", "01:00:00:00", "-metadata", "title=Hello", "-metadata", "artist=Me",
        "-metadata:s:a:0", "language=fra", q(folder / "clip.mov") });
    // The track header's matrix: a phone's portrait video.
    metadataRun("exiftool", { "-q", "-overwrite_original", "-Rotation=90", q(folder / "clip.mov") });
    auto probe = [](const std::filesystem::path& file) {
        auto result = test::runTool("ffprobe", { "-v", "error", "-show_format", "-show_streams", "-of", "json", q(file) });
        return QJsonDocument::fromJson(result.output).object();
    };
    auto before = probe(folder / "clip.mov");
    // Without the third track in the source, finding two streams afterwards would prove nothing
    // about data tracks.
    ASSERT_EQ(before["streams"].toArray().size(), 3) << "the fixture needs its timecode track";

    auto output = cleanOne("clip.mov", FileKind::video);
    auto after = probe(output);
    auto streams = after["streams"].toArray();
    ASSERT_EQ(streams.size(), 2);
    EXPECT_EQ(streams[0].toObject()["codec_type"].toString(), "video");
    // Compares the frame count with the source's, so that a copy which dropped pictures would
    // fail.
    EXPECT_EQ(streams[0].toObject()["nb_frames"], before["streams"].toArray()[0].toObject()["nb_frames"]);
    EXPECT_EQ(streams[1].toObject()["codec_type"].toString(), "audio");
    EXPECT_EQ(streams[1].toObject()["tags"].toObject()["language"].toString(), "fra");
    auto sideData = streams[0].toObject()["side_data_list"].toArray();
    ASSERT_EQ(sideData.size(), 1);
    // exiftool counts the rotation clockwise and ffprobe counter-clockwise, so the 90 written
    // above reads back as -90.
    EXPECT_EQ(sideData.at(0).toObject()["rotation"].toInt(), -90);
    auto format = after["format"].toObject()["tags"].toObject();
    EXPECT_FALSE(format.contains("title"));
    EXPECT_FALSE(format.contains("artist"));
    // ffmpeg's muxers write this tag by themselves unless told not to, so it has to be kept out,
    // not just left uncopied.
    EXPECT_FALSE(format.contains("encoder"));
    // Brands are four characters long and padded with spaces, here and in "M4V " below.
    EXPECT_EQ(format["major_brand"].toString(), "qt  ") << "a mov stays a QuickTime movie";

    // The container follows the name: the same movie named mp4 or M4V.
    for (auto [name, brand] : { std::pair { "as.mp4", "isom" }, std::pair { "as.M4V", "M4V " } }) {
        // The bytes are the same QuickTime movie each time, so the brand expected below can only
        // follow from the extension. "M4V" in capitals also shows that its case does not matter.
        std::filesystem::copy_file(folder / "clip.mov", folder / name);
        EXPECT_EQ(probe(cleanOne(name, FileKind::video))["format"].toObject()["tags"].toObject()["major_brand"].toString(), brand) << name;
    }
}

// A 2-second video with 1 second of sound whose chapter track runs to 3
// seconds: without the chapters the kept tracks end early, and the copy
// still lasts as long as the source, its last picture held. The samples are
// the source's: as many frames, the sound as long as before.
TEST_F(MetadataRemovalTest, VideoWhoseKeptTracksEndEarlyKeepsTheSourcesDuration)
{
    // With a time base of 1/1000, END=3000 puts the chapter's end at 3.0 seconds, later than
    // either stream.
    folder.write("chapters.txt", ";FFMETADATA1\n[CHAPTER]\nTIMEBASE=1/1000\nSTART=0\nEND=3000\ntitle=All\n");
    // The two -map options take picture and sound, and -map_chapters 2 takes the chapters from the
    // third input. The MP4 muxer stores them as a track of their own, which is the third stream
    // asserted below.
    metadataRun("ffmpeg", { "-v", "error", "-f", "lavfi", "-i", "testsrc=duration=2:size=160x120:rate=10", "-f", "lavfi", "-i", "sine=duration=1",
        "-i", q(folder / "chapters.txt"), "-map", "0", "-map", "1", "-map_chapters", "2", "-c:v", "libx264", "-c:a", "aac", q(folder / "short.mp4") });
    // -count_packets makes ffprobe read the file through and fill in nb_read_packets, which is
    // compared below.
    auto probe = [](const std::filesystem::path& file) {
        auto result = test::runTool("ffprobe", { "-v", "error", "-count_packets", "-show_format", "-show_streams", "-of", "json", q(file) });
        return QJsonDocument::fromJson(result.output).object();
    };
    auto seconds = [](const QJsonValue& value) { return value.toString().toDouble(); };
    auto before = probe(folder / "short.mp4");
    ASSERT_EQ(before["streams"].toArray().size(), 3) << "the fixture needs its chapter track";
    ASSERT_NEAR(seconds(before["format"].toObject()["duration"]), 3.0, 0.01);

    auto after = probe(cleanOne("short.mp4", FileKind::video));
    auto streams = after["streams"].toArray();
    ASSERT_EQ(streams.size(), 2);
    EXPECT_NEAR(seconds(after["format"].toObject()["duration"]), 3.0, 0.01);
    // Two seconds at 10 frames a second stay 20 packets. Together with the 3.0 seconds expected
    // next, this shows that the last picture is held longer and no frames are added.
    EXPECT_EQ(streams[0].toObject()["nb_read_packets"], before["streams"].toArray()[0].toObject()["nb_read_packets"]);
    EXPECT_NEAR(seconds(streams[0].toObject()["duration"]), 3.0, 0.01);
    // The sound is not stretched along with the picture, so it keeps its own length, with a
    // tighter tolerance.
    EXPECT_NEAR(seconds(streams[1].toObject()["duration"]), seconds(before["streams"].toArray()[1].toObject()["duration"]), 0.001);

    // A copy whose sound runs to the source's end is left as it was.
    metadataRun("ffmpeg", { "-v", "error", "-f", "lavfi", "-i", "testsrc=duration=1:size=160x120:rate=10", "-f", "lavfi", "-i", "sine=duration=2",
        "-c:v", "libx264", "-c:a", "aac", q(folder / "long-sound.mp4") });
    // Here the sound lasts 2 seconds and already sets the file's length, so the picture track must
    // stay at 1 second.
    auto full = probe(cleanOne("long-sound.mp4", FileKind::video));
    EXPECT_NEAR(seconds(full["streams"].toArray()[0].toObject()["duration"]), 1.0, 0.01);
}

TEST_F(MetadataRemovalTest, OutputsAreNamedAfterTheirSourceAndNeverReplaceAFile)
{
    test::makeTaggedJpeg(folder / "a.jpg");
    std::filesystem::copy_file(folder / "a.jpg", folder / "PHOTO.JPG");
    std::vector<double> progress;
    // The same source is given twice in one run, so the second copy finds the first one's name
    // taken and gets " 2". The third item shows that the extension keeps its capitals.
    auto outputs = clean({ metadataItem(folder / "a.jpg", FileKind::image), metadataItem(folder / "a.jpg", FileKind::image),
                           metadataItem(folder / "PHOTO.JPG", FileKind::image) },
        [&](double value) { progress.push_back(value); });
    ASSERT_EQ(outputs.size(), 3u);
    EXPECT_EQ(outputs[0].fileName(), "a (no metadata).jpg");
    EXPECT_EQ(outputs[1].fileName(), "a (no metadata) 2.jpg");
    EXPECT_EQ(outputs[2].fileName(), "PHOTO (no metadata).JPG");
    // Each item reports once at its start and once at its end: for item i of 3, i/3 and then (i +
    // 1)/3, which is why the inner values appear twice. The doubles are compared exactly, without
    // a tolerance.
    EXPECT_EQ(progress, (std::vector<double> { 0.0, 1.0 / 3, 1.0 / 3, 2.0 / 3, 2.0 / 3, 1.0 }));
    EXPECT_TRUE(namesIn(temporaries.path()).empty());
}

// Inputs that must fail with the unreadable error, leaving no output and no
// temporary file; an item before the failing one keeps its output.
TEST_F(MetadataRemovalTest, HostileInputsFailNamingTheFileAndWriteNothing)
{
    test::makeTaggedJpeg(folder / "good.jpg");
    // The first 30 bytes still begin like a JPEG, so a look at the signature alone would accept
    // the file.
    folder.write("cut.jpg", folder.read("good.jpg").substr(0, 30));
    folder.write("words.png", "not a picture at all");
    folder.write("words.pdf", "%PDF-1.7 nothing follows");
    folder.write("words.mp4", "not a movie");
    test::makePdf(folder / "open.pdf");
    // A well-formed PDF that cannot be opened without its password, unlike words.pdf, which is
    // broken.
    metadataRun("qpdf", { "--encrypt", "user", "owner", "256", "--", q(folder / "open.pdf"), q(folder / "locked.pdf") });
    // A valid container with sound but no picture, so it has to be refused as a video although
    // ffmpeg can read it.
    metadataRun("ffmpeg", { "-v", "error", "-f", "lavfi", "-i", "sine=duration=1", "-c:a", "aac", q(folder / "sound.m4v") });

    // The first item's output stays when the second fails.
    auto before = namesIn(folder.path());
    EXPECT_THROW(clean({ metadataItem(folder / "good.jpg", FileKind::image), metadataItem(folder / "cut.jpg", FileKind::image) }), MetadataError);
    auto after = namesIn(folder.path());
    // Exactly one new name: the copy of good.jpg, and nothing for cut.jpg.
    EXPECT_EQ(after.size(), before.size() + 1);
    EXPECT_EQ(after.count("good (no metadata).jpg"), 1u);

    struct Case {
        const char* name;
        FileKind kind;
    };
    // The last case is a sound JPEG passed with the document kind: the item's kind decides, not
    // the file's content.
    for (const Case& c : { Case { "cut.jpg", FileKind::image }, Case { "words.png", FileKind::image }, Case { "words.pdf", FileKind::pdf },
             Case { "locked.pdf", FileKind::pdf }, Case { "words.mp4", FileKind::video }, Case { "sound.m4v", FileKind::video },
             Case { "good.jpg", FileKind::document } }) {
        SCOPED_TRACE(c.name);
        // Listed again for each case, since the folder already holds the output made above.
        before = namesIn(folder.path());
        try {
            clean({ metadataItem(folder / c.name, c.kind) });
            ADD_FAILURE() << "cleaned";
        } catch (const MetadataError& error) {
            // The error must equal the one built from the bare file name, without its folder.
            EXPECT_EQ(error, MetadataError::unreadable(c.name));
        }
        EXPECT_EQ(namesIn(folder.path()), before);
        EXPECT_TRUE(namesIn(temporaries.path()).empty());
    }
}

TEST_F(MetadataRemovalTest, ACancelledJobWritesNothing)
{
    test::makeTaggedJpeg(folder / "a.jpg");
    CancellationToken token;
    token.cancel();
    // A named local, so that the binding lasts through the call below; a temporary would be gone
    // by then.
    CurrentTask::Binding binding(token);
    EXPECT_THROW(clean({ metadataItem(folder / "a.jpg", FileKind::image) }), CancelledError);
    // The token was cancelled before the start, so the source must be the only name left.
    EXPECT_EQ(namesIn(folder.path()), std::set<std::string> { "a.jpg" });
}

// An exiftool that runs past its time limit (a picture it chokes on, a busy
// machine) is stopped, and the user is told that removing the metadata from
// their file took too long, where it said the metadata could not be removed.
TEST_F(MetadataRemovalTest, AnExiftoolPastItsTimeLimitIsStoppedAndSaidToTakeTooLong)
{
    // Right-to-left letters from two scripts with a tab between them, to check how the message
    // shows a name that could upset the text around it.
    const std::string name = "\u05ea\u05de\u05d5\u05e0\u05d4\t\u0635\u0648\u0631\u0629.gif";
    metadataRun(test::imageMagickConvert, { "-size", "40x30", "gradient:red-blue", q(folder / name) });
    // Created after SetUp changed TMPDIR, so this folder lies inside temporaries and is the one
    // name allowed there at the end.
    test::TemporaryFolder tool;
    const auto exiftool = test::writeSleepingStandIn(tool / "exiftool");
    environment.set("KIVO_EXIFTOOL", exiftool.string());
    // One second in place of the normal limit, so the test need not wait long.
    environment.set("KIVO_EXIFTOOL_SECONDS", "1");
    const auto before = namesIn(folder.path());
    const auto started = std::chrono::steady_clock::now();
    try {
        clean({ metadataItem(folder / name, FileKind::image) });
        ADD_FAILURE() << "cleaned by an exiftool that never ends";
    } catch (const MetadataError& error) {
        EXPECT_EQ(error, MetadataError::tookTooLong(name));
        // The name is wrapped in U+2068 and U+2069, which keep its direction from reordering the
        // sentence, and the tab is shown as the visible sign U+21E5. The file on disk keeps its
        // real tab.
        EXPECT_STREQ(error.what(),
            "Removing metadata from \"\u2068\u05ea\u05de\u05d5\u05e0\u05d4\u21e5\u0635\u0648\u0631\u0629.gif\u2069\" took too long.");
    }
    // Thirty times the limit set above, which leaves room for a slow machine.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(30)) << "stopped at its limit";
    // Giving up the wait is not enough: the process itself has to be gone.
    EXPECT_TRUE(test::sleepingStandInStopped(exiftool)) << "exiftool is stopped";
    EXPECT_EQ(namesIn(folder.path()), before);
    EXPECT_EQ(namesIn(temporaries.path()), std::set<std::string> { tool.path().filename().string() }) << "the stand-in's folder alone";

    setLanguageOverride("vi");
    EXPECT_EQ(MetadataError::tookTooLong("\u05d3.gif").message(),
        "X\u00f3a si\u00eau d\u1eef li\u1ec7u kh\u1ecfi \"\u2068\u05d3.gif\u2069\" m\u1ea5t qu\u00e1 nhi\u1ec1u th\u1eddi gian.");
    // The override is not held by the fixture, so destroying the fixture would not undo it for the
    // tests that follow.
    setLanguageOverride("");
}

// A plain TEST without the fixture: it needs neither tools nor files, only made-up paths.
TEST(MetadataRemovalAccepts, ByKindExtensionAndSize)
{
    auto item = [](const char* name, FileKind kind, std::optional<std::int64_t> size = std::nullopt) {
        return FileItem(QUrl::fromLocalFile(QStringLiteral("/photos/") + name), kind, size);
    };
    struct Case {
        FileItem item;
        bool accepted;
    };
    // An unknown size passes, while a known size of 0 is refused. Extensions are matched without
    // regard to case, and for a PDF the kind is enough, as "doc.bin" shows. Audio is refused as a
    // kind.
    for (const Case& c : { Case { item("a.jpg", FileKind::image), true }, Case { item("PHOTO.JPG", FileKind::image, 10), true },
             Case { item("a.jpg", FileKind::image, 0), false }, Case { item("a.bmp", FileKind::image), false },
             Case { item("a.webp", FileKind::image), false }, Case { item("a.tif", FileKind::image), true },
             Case { item("doc.bin", FileKind::pdf), true }, Case { item("a.mkv", FileKind::video), false },
             Case { item("a.M4V", FileKind::video), true }, Case { item("a.mp3", FileKind::audio), false } }) {
        SCOPED_TRACE(c.item.url.fileName().toStdString());
        EXPECT_EQ(MetadataRemoval::accepts(c.item), c.accepted);
    }
}

}
}
