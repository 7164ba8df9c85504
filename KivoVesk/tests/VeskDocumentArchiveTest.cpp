/*
 * Tests document packages, which are folders holding a manifest.json and one PNG for each layer.
 * The fixture tests build a document, write it into a temporary folder, often change the files on
 * disk behind the archive's back, then read the package and compare the result with the document
 * or with an expected ArchiveError. The validation tests further down call validate on documents
 * in memory and touch no disk. Shared helpers make pictures, hand-built PNG chunks and manifest
 * edits, and archiveError turns a thrown error into a value, so that tables can list accepted and
 * refused cases side by side.
 */
#include "testsupport/FileContents.h"
#include "KivoVesk/VeskDocumentArchive.h"

#include "KivoEngines/Image/PngCodec.h"
#include "testsupport/HelperProcess.h"
#include "testsupport/PeerRequirement.h"
#include "testsupport/PythonInterpreter.h"
#include "testsupport/TemporaryFolder.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <QtCore/QBuffer>
#include <QtGui/QImageWriter>

#include <array>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <limits>

#include <sys/stat.h>

using namespace kivo;
using nlohmann::json;
namespace fs = std::filesystem;
using ArchiveError = VeskDocumentArchive::ArchiveError;
using Case = ArchiveError::Case;

namespace veskDocumentArchiveTestLocal {

// Both values must be refused by an explicit finite check. A NaN in particular slips through plain
// limits, because every ordered comparison with it is false.
constexpr double archiveInf = std::numeric_limits<double>::infinity();
constexpr double archiveNotANumber = std::numeric_limits<double>::quiet_NaN();

// A picture with distinct pixels, so a round trip that shuffles or drops any shows.
QImage patterned(int width, int height)
{
    // Both factors are odd, so red differs for each x and green for each y below 256, which makes
    // every pixel unique at the sizes used here. Alpha runs from 128 to 255 and is never 0, and
    // the format is not premultiplied, so the colour values are kept exactly.
    QImage image(width, height, QImage::Format_RGBA8888);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x)
            image.setPixelColor(x, y, QColor((x * 37) % 256, (y * 53) % 256, (x + y) % 256, 128 + (x % 128)));
    }
    return image;
}

// Large sizes without large memory: one bit per pixel.
QImage cheap(int width, int height)
{
    // A 10000 x 10000 picture takes 12.5 MB this way instead of 400 MB at four bytes a pixel.
    // QImage shares its pixels between copies, so passing these through tables and documents adds
    // no more.
    QImage image(width, height, QImage::Format_Mono);
    image.fill(0);
    return image;
}

VeskStyle style()
{
    return VeskStyle(VeskColor::defaultAnnotationColor, 5, 18, true, 12);
}

// Gives every annotation a fresh id, because validation refuses two annotations with the same one.
// Tests that want a duplicate overwrite the id afterwards.
Annotation archiveAnnotation(AnnotationKind kind)
{
    return Annotation { QUuid::createUuid(), std::move(kind), style() };
}

// Builds the one file name the reader accepts for a layer: its id in upper case, without braces,
// plus ".png". It is worked out here, apart from the archive's own code, so a change of naming
// there makes these tests fail.
std::string layerName(const QUuid& id)
{
    return id.toString(QUuid::WithoutBraces).toUpper().toStdString() + ".png";
}

using kivo::test::readFile;

// Binary mode and truncation matter: PNG bytes have to land unchanged, and damaging an existing
// file must leave nothing of its old tail.
void writeFile(const fs::path& path, const std::string& bytes)
{
    std::ofstream stream(path, std::ios::binary | std::ios::trunc);
    stream << bytes;
}

// A file of that size that takes no disk space.
void sparseFile(const fs::path& path, std::uint64_t size)
{
    // Creates the file empty first, since resize_file needs an existing one; growing it then
    // leaves a hole that reads as zeros.
    writeFile(path, "");
    fs::resize_file(path, size);
}

// The CRC-32 that PNG chunks carry, computed bit by bit. The hand-made chunks need a correct one,
// or a decoder could refuse them for a bad checksum and hide the reason a case is meant to test.
std::uint32_t crc32(std::string_view bytes)
{
    // Starts from all ones and is inverted at the end, as the PNG standard asks. The mask in the
    // inner loop is all ones when the lowest bit is set and zero otherwise, so the polynomial is
    // applied without a branch.
    std::uint32_t crc = 0xffffffffu;
    for (unsigned char byte : bytes) {
        crc ^= byte;
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// PNG stores its integers with the highest byte first: 20 becomes 00 00 00 14 in hex. Each cast to
// char keeps only the low eight bits of the shifted value.
std::string bigEndian(std::uint32_t value)
{
    return { char(value >> 24), char(value >> 16), char(value >> 8), char(value) };
}

// The length counts the data alone, while the checksum covers the type and the data. An IHDR with
// its 13 bytes of data therefore takes 4 + 4 + 13 + 4 = 25 bytes.
std::string pngChunk(const std::string& type, const std::string& data)
{
    return bigEndian(std::uint32_t(data.size())) + type + data + bigEndian(crc32(type + data));
}

const std::string pngSignature("\x89PNG\r\n\x1a\n", 8);

// A PNG that declares a size in its header but carries a few bytes of image
// data only: what a decompression bomb looks like before anything is inflated.
std::string headerOnlyPng(std::uint32_t width, std::uint32_t height)
{
    // After the two sizes come bit depth 8, colour type 6 (RGBA) and three zero bytes. The
    // explicit length 5 is needed, because a string built from the bare literal would stop at the
    // first zero.
    const std::string header = bigEndian(width) + bigEndian(height) + std::string("\x08\x06\x00\x00\x00", 5);
    return pngSignature + pngChunk("IHDR", header) + pngChunk("IDAT", std::string("\x78\x9c\x63\x60", 4)) + pngChunk("IEND", "");
}

// A real PNG with an animation control chunk that declares `frames` frames.
std::string animatedPng(const QImage& image, std::uint32_t frames)
{
    const std::string png = PngCodec::encode(image);
    // Signature (8), IHDR length and type (8), IHDR data (13) and checksum (4) end at byte 33. The
    // acTL chunk goes right there because it has to stand before the first IDAT. Its second number
    // is the play count, where 0 means endless.
    const std::size_t afterHeader = 8 + 8 + 13 + 4;
    return png.substr(0, afterHeader) + pngChunk("acTL", bigEndian(frames) + bigEndian(0)) + png.substr(afterHeader);
}

// Gives back the archive error the action throws, or nothing when it succeeds, which is how the
// tables mark an accepted case. Other exceptions, such as a filesystem_error, are not caught and
// fail the test, so a wrong kind of failure cannot pass for a refusal.
std::optional<ArchiveError> archiveError(const std::function<void()>& action)
{
    try {
        action();
    } catch (const ArchiveError& error) {
        return error;
    }
    return std::nullopt;
}

std::string describe(const std::optional<ArchiveError>& error)
{
    return error ? std::string(error->what()) : std::string("no error");
}

class VeskDocumentArchiveTest : public ::testing::Test {
protected:
    // Googletest builds a new fixture object for each test, so packages of the same name in
    // different tests do not meet.
    test::TemporaryFolder folder;

    // Two layers at 2 pixels per point, one of each annotation kind, a crop and a frame.
    VeskDocument richDocument()
    {
        // The two layers differ in size, 40 x 30 and 7 x 5, so a round trip that swapped them
        // would show.
        VeskDocument document(patterned(40, 30), 2);
        document = document.appendingImages({ patterned(7, 5) });
        document.annotations = {
            archiveAnnotation(AnnotationKind::arrow({ 1, 2 }, { 30.5, 4 })),
            archiveAnnotation(AnnotationKind::line({ 0, 0 }, { 0.1, 0.2 })),
            archiveAnnotation(AnnotationKind::shape(ShapeVariant::ellipse, VeskRect(1, 2, -3, 4))),
            archiveAnnotation(AnnotationKind::text(TextContent { QString::fromUtf8("Grüße 👋\nline"), VeskRect(5, 6, 100, 20) })),
            archiveAnnotation(AnnotationKind::emoji(QString::fromUtf8("\xF0\x9F\x91\x8D"), VeskRect(0, 0, 48, 48))),
            archiveAnnotation(AnnotationKind::counter({ 10, 20 })),
            archiveAnnotation(AnnotationKind::pen({ { 0, 0 }, { 1, 1 }, { 2, 0.5 } })),
            archiveAnnotation(AnnotationKind::redact(VeskRect(3, 3, 8, 8))),
            archiveAnnotation(AnnotationKind::pen({})),
        };
        // Colour components above 1 and below 0 are there on purpose: they have to come back as
        // they were, not clamped. The other values differ from style(), so a reader that filled in
        // one style for all annotations would be caught.
        document.annotations[1].style = VeskStyle(VeskColor { 1.5, -0.25, 0.1, 0.3 }, 7.25, 33, false, 40);
        // The negative height is legal and gets through validation, as this document is written
        // and read without an error.
        document.crop = VeskRect(2, 3, 15, -10);
        document.frame = FrameStyle { 28 };
        return document;
    }

    // A written package of a small document, and that document.
    std::pair<fs::path, VeskDocument> writtenPackage(const std::string& name = "capture.kivovesk")
    {
        // Damage cases rely on this layout: one 20 x 10 layer, a counter as annotation 0 and a
        // text as annotation 1. The outside pictures have the same 20 x 10 size, so that a swapped
        // file is not refused for its dimensions.
        VeskDocument document(patterned(20, 10), 1);
        document.annotations = { archiveAnnotation(AnnotationKind::counter({ 1, 1 })), archiveAnnotation(AnnotationKind::text(TextContent { "a", VeskRect(0, 0, 5, 5) })) };
        const fs::path package = folder / name;
        VeskDocumentArchive::write(document, package);
        return { package, document };
    }

    static json manifestOf(const fs::path& package)
    {
        return json::parse(readFile(package / "manifest.json"));
    }

    // Edits the manifest as parsed JSON and leaves the layer files alone, so only the changed key
    // differs from a good package. What it writes is still well-formed JSON; tests of broken
    // syntax write the bytes themselves.
    static void rewriteManifest(const fs::path& package, const std::function<void(json&)>& change)
    {
        json manifest = manifestOf(package);
        change(manifest);
        writeFile(package / "manifest.json", manifest.dump());
    }

    static void expectSameDocument(const VeskDocument& read, const VeskDocument& written)
    {
        // Guards the index into the written layers below. Inside a helper a failed ASSERT leaves
        // only the helper, so the calling test goes on after it.
        ASSERT_EQ(read.layers.size(), written.layers.size());
        for (std::size_t index = 0; index < read.layers.size(); ++index) {
            EXPECT_EQ(read.layers[index].id, written.layers[index].id);
            EXPECT_EQ(read.layers[index].frame, written.layers[index].frame);
            EXPECT_EQ(read.layers[index].image.size(), written.layers[index].image.size());
            // Both sides are brought to one format first, because the decoder may return another
            // in-memory format than the picture was made in, and that alone should not count as a
            // difference.
            EXPECT_EQ(read.layers[index].image.convertToFormat(QImage::Format_RGBA8888),
                written.layers[index].image.convertToFormat(QImage::Format_RGBA8888));
        }
        EXPECT_EQ(read.annotations, written.annotations);
        EXPECT_EQ(read.crop, written.crop);
        // Stops when just one side has a crop, since the check after it dereferences both.
        ASSERT_EQ(read.crop.has_value(), written.crop.has_value());
        if (read.crop)
            EXPECT_EQ(read.crop->size.width, written.crop->size.width) << "crop stored raw, not standardized";
        EXPECT_EQ(read.frame, written.frame);
        EXPECT_EQ(read.canvasBounds, written.canvasBounds);
    }

    // Entries of the folder other than the ones named.
    std::vector<std::string> strayEntries(const std::vector<std::string>& expected)
    {
        // Looks only at the top level of the temporary folder, where packages are written, so a
        // staging folder left beside a package shows up here but extra files inside a package do
        // not.
        std::vector<std::string> stray;
        for (const auto& entry : fs::directory_iterator(folder.path())) {
            const std::string name = entry.path().filename().string();
            if (std::find(expected.begin(), expected.end(), name) == expected.end())
                stray.push_back(name);
        }
        return stray;
    }
};

}
using namespace veskDocumentArchiveTestLocal;

// Neither "nested" nor "folders" exists yet, so this also proves that write makes missing parent
// folders. Besides the contents it pins the exact file list: the manifest, one PNG per layer and
// nothing more.
TEST_F(VeskDocumentArchiveTest, ReadingAWrittenPackageGivesTheDocumentBack)
{
    const VeskDocument document = richDocument();
    const fs::path package = folder / "nested" / "folders" / "capture.kivovesk";
    VeskDocumentArchive::write(document, package);
    expectSameDocument(VeskDocumentArchive::read(package), document);

    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(package))
        names.push_back(entry.path().filename().string());
    // A directory iterator returns entries in no fixed order and the layer ids are random, so both
    // lists are sorted before they are compared.
    std::sort(names.begin(), names.end());
    std::vector<std::string> expected { "manifest.json", layerName(document.layers[0].id), layerName(document.layers[1].id) };
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(names, expected);
    EXPECT_TRUE(PngCodec::hasSignature(readFile(package / layerName(document.layers[0].id))));
}

TEST_F(VeskDocumentArchiveTest, ManifestIsCompactWithSortedKeys)
{
    const auto [package, document] = writtenPackage();
    const std::string text = readFile(package / "manifest.json");
    // rfind with position 0 matches only at the start of the text. In sorted order "annotations"
    // is the first key and "version" the last, so the two ends of the file show the sorting.
    EXPECT_EQ(text.rfind("{\"annotations\":", 0), 0u) << text;
    EXPECT_TRUE(text.ends_with("\"version\":1}")) << text;
    // This search works only because the document holds no text with a blank or a line break in
    // it; its one text annotation is "a".
    EXPECT_EQ(text.find(' '), std::string::npos);
    EXPECT_EQ(text.find('\n'), std::string::npos);
    // "filename", "frame" and "id" is the sorted order within a layer. The frame's numbers stand
    // between the first two keys and the id, so the id is looked for separately.
    const std::string layerStart = "{\"filename\":\"" + layerName(document.layers[0].id) + "\",\"frame\":";
    EXPECT_NE(text.find(layerStart), std::string::npos) << text;
    EXPECT_NE(text.find("\"id\":\"" + document.layers[0].id.toString(QUuid::WithoutBraces).toUpper().toStdString() + "\""), std::string::npos);
    // No crop and no frame: neither key is written.
    EXPECT_EQ(text.find("\"crop\""), std::string::npos);
    // Each layer has a "frame" key of its own that holds arrays, so the search includes the
    // opening brace to find the document's frame style alone.
    EXPECT_EQ(text.find("\"frame\":{"), std::string::npos);
    // Colour components are written so that they read back exactly.
    EXPECT_NE(text.find("0.35294117647058826"), std::string::npos);
}

// Outside readers see what we mean to write: Python re-serialises the manifest
// compactly with sorted keys to the same bytes, and ImageMagick reads each layer
// as a PNG of the layer's pixel size.
TEST_F(VeskDocumentArchiveTest, OutsideReadersAgreeWithThePackage)
{
    SKIP_OR_FAIL_WITHOUT_PEER(kivo::test::programIsAvailable("python3"), "python3");
    SKIP_OR_FAIL_WITHOUT_PEER(kivo::test::programIsAvailable("identify"), "ImageMagick's identify");
    const VeskDocument document = richDocument();
    const fs::path package = folder / "peer.kivovesk";
    VeskDocumentArchive::write(document, package);

    const fs::path output = folder / "python.json";
    // The Python code stands in single quotes for the shell and so uses double quotes only.
    // ensure_ascii=False keeps the umlauts and the emoji as raw UTF-8; with escapes in their place
    // the bytes could not match the manifest.
    const std::string python = "'" + kivo::test::pythonInterpreter().toStdString() + "' -c 'import json,sys; d=json.load(open(sys.argv[1],encoding=\"utf-8\")); "
                               "open(sys.argv[2],\"w\",encoding=\"utf-8\").write(json.dumps(d,sort_keys=True,separators=(\",\",\":\"),ensure_ascii=False))' "
        + (package / "manifest.json").string() + " " + output.string();
    ASSERT_EQ(std::system(python.c_str()), 0);
    EXPECT_EQ(readFile(output), readFile(package / "manifest.json"));

    for (const ImageLayer& layer : document.layers) {
        const fs::path described = folder / "identify.txt";
        // Prints format, width, height and number of images, so the first layer has to give "PNG
        // 40 30 1".
        const std::string identify = "identify -format '%m %w %h %n' " + (package / layerName(layer.id)).string() + " > " + described.string();
        ASSERT_EQ(std::system(identify.c_str()), 0);
        EXPECT_EQ(readFile(described), "PNG " + std::to_string(layer.image.width()) + " " + std::to_string(layer.image.height()) + " 1");
    }
}

TEST_F(VeskDocumentArchiveTest, WriteReplacesAnExistingPackageWhole)
{
    const auto [package, first] = writtenPackage();
    // A file the archive never wrote. It has to vanish along with the first document's layer,
    // which shows that the old folder is replaced and not merged into.
    writeFile(package / "left-over.txt", "old");
    VeskDocument second(patterned(8, 8), 1);
    VeskDocumentArchive::write(second, package);

    EXPECT_FALSE(fs::exists(package / "left-over.txt"));
    EXPECT_FALSE(fs::exists(package / layerName(first.layers[0].id)));
    expectSameDocument(VeskDocumentArchive::read(package), second);
    // This has to come before file.kivovesk is made below, which would otherwise count as a stray
    // entry itself.
    EXPECT_EQ(strayEntries({ "capture.kivovesk" }), std::vector<std::string> {}) << "staging folder left behind";

    // A plain file where the package goes is replaced too.
    const fs::path file = folder / "file.kivovesk";
    writeFile(file, "not a package");
    VeskDocumentArchive::write(second, file);
    expectSameDocument(VeskDocumentArchive::read(file), second);
}

// Covers the two moments a write can fail: in validation, before anything is on disk, and in the
// encoder, when part of the package is already staged. In both the folder must end up holding just
// the package that was there before, with its old contents.
TEST_F(VeskDocumentArchiveTest, FailedWritesLeaveTheDestinationAlone)
{
    const auto [package, original] = writtenPackage();
    const std::string manifestBefore = readFile(package / "manifest.json");

    // Refused by validation: nothing is staged at all.
    VeskDocument infiniteText(patterned(4, 4), 1);
    infiniteText.annotations = { archiveAnnotation(AnnotationKind::text(TextContent { "x", VeskRect(0, 0, archiveInf, 10) })) };
    EXPECT_EQ(archiveError([&] { VeskDocumentArchive::write(infiniteText, folder / "new.kivovesk"); }), ArchiveError(Case::invalidDocument));
    EXPECT_FALSE(fs::exists(folder / "new.kivovesk"));

    // Passes validation (a zero-width frame does not raise the natural scale) but
    // the encoder refuses a 70000-pixel-wide layer, after the manifest is staged.
    VeskDocument unencodable({ ImageLayer(QUuid::createUuid(), patterned(4, 4)), ImageLayer(QUuid::createUuid(), cheap(70000, 1), VeskRect(0, 0, 0, 1)) },
        {}, std::nullopt, std::nullopt, VeskRect(0, 0, 100, 100));
    // Proves that the error expected next comes from the encoder. If validation refused this
    // document, the test would no longer reach the staging it is about.
    ASSERT_NO_THROW(VeskDocumentArchive::validate(unencodable));
    EXPECT_EQ(archiveError([&] { VeskDocumentArchive::write(unencodable, package); }), ArchiveError(Case::invalidImage));

    EXPECT_EQ(readFile(package / "manifest.json"), manifestBefore);
    expectSameDocument(VeskDocumentArchive::read(package), original);
    EXPECT_EQ(strayEntries({ "capture.kivovesk" }), std::vector<std::string> {}) << "staging folder left behind";
}

// A stroke without points is valid and has to come back as an annotation with no points, not be
// dropped on the way.
TEST_F(VeskDocumentArchiveTest, EmptyPenStrokeIsWritten)
{
    VeskDocument document(patterned(4, 4), 1);
    document.annotations = { archiveAnnotation(AnnotationKind::pen({})) };
    VeskDocumentArchive::write(document, folder / "pen.kivovesk");
    expectSameDocument(VeskDocumentArchive::read(folder / "pen.kivovesk"), document);
}

// A package of another version must be reported as such even when the rest makes no sense to this
// reader. So {"version":2,"layers":"nonsense"} gives unsupportedVersion(2), whereas the same
// nonsense under version 1 would be a damaged manifest. A version that is missing, text or not a
// whole number counts as damage too.
TEST_F(VeskDocumentArchiveTest, VersionIsReadBeforeAnythingElse)
{
    const struct {
        const char* name;
        std::string manifest;
        ArchiveError expected;
    } cases[] = {
        { "version 2, rest undecodable", R"({"version":2,"layers":"nonsense"})", ArchiveError::unsupportedVersion(2) },
        { "version 0", R"({"version":0})", ArchiveError::unsupportedVersion(0) },
        { "version 1.0 reads as 1, then the rest is missing", R"({"version":1.0})", ArchiveError(Case::invalidManifest) },
        { "no version", R"({"layers":[],"annotations":[],"canvasBounds":[[0,0],[1,1]]})", ArchiveError(Case::invalidManifest) },
        { "version as text", R"({"version":"1","layers":[],"annotations":[],"canvasBounds":[[0,0],[1,1]]})", ArchiveError(Case::invalidManifest) },
        { "version 1.5", R"({"version":1.5})", ArchiveError(Case::invalidManifest) },
        { "array", R"([1])", ArchiveError(Case::invalidManifest) },
        { "not JSON", "{\"version\":1,", ArchiveError(Case::invalidManifest) },
        { "empty file", "", ArchiveError(Case::invalidManifest) },
    };
    for (const auto& c : cases) {
        const fs::path package = folder / "versions";
        // Starts each case from an empty folder, so the manifest is the only file in it and no
        // earlier case can affect the result.
        removeItemIfPresent(package);
        fs::create_directory(package);
        writeFile(package / "manifest.json", c.manifest);
        const auto error = archiveError([&] { VeskDocumentArchive::read(package); });
        EXPECT_EQ(error, c.expected) << c.name << ": " << describe(error);
    }
}

TEST_F(VeskDocumentArchiveTest, MissingOrNullCropAndFrameReadAsNone)
{
    const auto [package, document] = writtenPackage();
    // The written document has neither value, so the manifest lacks both keys at first. With
    // explicit nulls in their place it must still read as the same document.
    rewriteManifest(package, [](json& manifest) {
        manifest["crop"] = nullptr;
        manifest["frame"] = nullptr;
    });
    const VeskDocument read = VeskDocumentArchive::read(package);
    EXPECT_FALSE(read.crop);
    EXPECT_FALSE(read.frame);
    expectSameDocument(read, document);
}

// Each case damages a freshly written package in one way.
// `depth` arrays inside each other, under the manifest object's own level.
static json nestedArrays(int depth)
{
    // Depth 1 is the empty array itself, so the loop starts at 1 and depth 3 gives [[[]]]. The
    // manifest object is a level too: 63 arrays under a key reach depth 64, which is accepted, and
    // 64 arrays reach 65, which is refused.
    json value = json::array();
    for (int i = 1; i < depth; ++i)
        value = json::array({ value });
    return value;
}

TEST_F(VeskDocumentArchiveTest, DamagedAndHostilePackagesAreRefused)
{
    using Change = std::function<void(const fs::path& package, const VeskDocument& document)>;
    // Wraps an edit of the JSON as a package change. The edit is captured by value because the
    // table calls it long after this lambda has returned.
    const auto manifestChange = [](std::function<void(json&)> change) -> Change {
        return [change](const fs::path& package, const VeskDocument&) { rewriteManifest(package, change); };
    };
    // Sits beside the package, so "../outside/layer.png" in a manifest leads to a real, valid PNG.
    // That case and the link cases are thus refused for leaving the package, not for a missing or
    // broken file.
    const fs::path outside = folder / "outside";
    fs::create_directory(outside);
    const std::string goodPng = PngCodec::encode(patterned(20, 10));
    writeFile(outside / "layer.png", goodPng);

    std::string jpeg;
    {
        // Tries Qt's JPEG writer first, which is a plugin and may be absent; ImageMagick's convert
        // makes the sample if Qt gave nothing. The conversion to RGB888 drops the alpha channel,
        // which JPEG does not have.
        QBuffer buffer;
        buffer.open(QIODevice::WriteOnly);
        QImageWriter writer(&buffer, "jpeg");
        if (writer.write(patterned(20, 10).convertToFormat(QImage::Format_RGB888)))
            jpeg = buffer.data().toStdString();
    }
    if (jpeg.empty() && std::system(("convert -size 20x10 xc:red " + (outside / "red.jpg").string() + " 2>/dev/null").c_str()) == 0)
        jpeg = readFile(outside / "red.jpg");
    // An empty sample must stop the test: the JPEG case would then write an empty file, which is
    // refused with the same invalidImage, and would pass without trying a JPEG.
    ASSERT_FALSE(jpeg.empty()) << "no JPEG writer to make the sample";

    const auto layerFile = [](const fs::path& package, const VeskDocument& document) { return package / layerName(document.layers[0].id); };

    // An empty expected value means the package is still read. Extra plain files are tolerated,
    // but a folder, link or pipe is refused even when no layer names it. invalidManifest stands
    // for a manifest or listing that cannot be taken as it is, and invalidDocument for one that
    // decodes but breaks a document rule: 1e308 + 1e308 is infinite although both numbers are
    // finite. The 60000 x 60000 header gives imageTooLarge and the 20 x 10 one invalidImage, so
    // the declared size is judged before the pixels.
    const struct {
        const char* name;
        Change change;
        std::optional<ArchiveError> expected;
    } cases[] = {
        { "untouched", [](auto&, auto&) { }, std::nullopt },
        { "extra text note", [](const fs::path& p, auto&) { writeFile(p / "note.txt", "hello"); }, std::nullopt },
        { "hidden extra file", [](const fs::path& p, auto&) { writeFile(p / ".DS_Store", "x"); }, std::nullopt },
        { "subdirectory", [](const fs::path& p, auto&) { fs::create_directory(p / "sub"); }, ArchiveError(Case::invalidManifest) },
        { "link to a file outside", [&](const fs::path& p, auto&) { fs::create_symlink(outside / "layer.png", p / "extra.png"); }, ArchiveError(Case::invalidManifest) },
        { "dangling link", [](const fs::path& p, auto&) { fs::create_symlink("/nonexistent/file", p / "dangling"); }, ArchiveError(Case::invalidManifest) },
        { "layer file is a link", [&](const fs::path& p, const VeskDocument& d) {
             // The link leads to a good PNG of the layer's own size, so being a link is the only
             // thing wrong with it.
             fs::remove(layerFile(p, d));
             fs::create_symlink(outside / "layer.png", layerFile(p, d));
         },
            ArchiveError(Case::invalidManifest) },
        { "manifest is a link", [&](const fs::path& p, auto&) {
             // Moves the good manifest out and links back to it, so the contents would be valid if
             // the link were followed. The loop below clears the moved file away again.
             fs::rename(p / "manifest.json", outside / "manifest.json");
             fs::create_symlink(outside / "manifest.json", p / "manifest.json");
         },
            ArchiveError(Case::invalidManifest) },
        { "named pipe", [](const fs::path& p, auto&) { ASSERT_EQ(::mkfifo((p / "pipe").c_str(), 0600), 0); }, ArchiveError(Case::invalidManifest) },
        { "no manifest", [](const fs::path& p, auto&) { fs::remove(p / "manifest.json"); }, ArchiveError(Case::invalidManifest) },
        { "layer file missing", [&](const fs::path& p, const VeskDocument& d) { fs::remove(layerFile(p, d)); }, ArchiveError(Case::invalidManifest) },
        { "lower-case file name", [&](const fs::path& p, const VeskDocument& d) {
             // The layer is also copied to the lower-case name, so the file the manifest names
             // does exist and the refusal is about the spelling. A lower-case id in the manifest
             // is accepted, by contrast, as long as the file name stays in upper case.
             const std::string lower = QString::fromStdString(layerName(d.layers[0].id)).toLower().toStdString();
             fs::copy_file(layerFile(p, d), p / lower);
             rewriteManifest(p, [&](json& m) { m["layers"][0]["filename"] = lower; });
         },
            ArchiveError(Case::invalidManifest) },
        { "file name leaves the package", manifestChange([](json& m) { m["layers"][0]["filename"] = "../outside/layer.png"; }), ArchiveError(Case::invalidManifest) },
        { "lower-case id with canonical file name", manifestChange([](json& m) { m["layers"][0]["id"] = QString::fromStdString(m["layers"][0]["id"].get<std::string>()).toLower().toStdString(); }), std::nullopt },
        { "id in braces", manifestChange([](json& m) { m["layers"][0]["id"] = "{" + m["layers"][0]["id"].get<std::string>() + "}"; }), ArchiveError(Case::invalidManifest) },
        { "id not a UUID", manifestChange([](json& m) { m["annotations"][0]["id"] = "counter-1"; }), ArchiveError(Case::invalidManifest) },
        { "duplicate layer", manifestChange([](json& m) { m["layers"].push_back(m["layers"][0]); }), ArchiveError(Case::invalidManifest) },
        { "duplicate annotation id", manifestChange([](json& m) { m["annotations"][1]["id"] = m["annotations"][0]["id"]; }), ArchiveError(Case::invalidDocument) },
        { "layer and annotation share an id", manifestChange([](json& m) { m["annotations"][0]["id"] = m["layers"][0]["id"]; }), std::nullopt },
        { "kind with two cases", manifestChange([](json& m) { m["annotations"][0]["kind"]["line"] = { { "from", { 0, 0 } }, { "to", { 1, 1 } } }; }), ArchiveError(Case::invalidManifest) },
        { "style without textOutline", manifestChange([](json& m) { m["annotations"][0]["style"].erase("textOutline"); }), ArchiveError(Case::invalidManifest) },
        { "style without strength", manifestChange([](json& m) { m["annotations"][0]["style"].erase("strength"); }), ArchiveError(Case::invalidManifest) },
        { "layers not an array", manifestChange([](json& m) { m["layers"] = json::object(); }), ArchiveError(Case::invalidManifest) },
        { "no canvas bounds", manifestChange([](json& m) { m.erase("canvasBounds"); }), ArchiveError(Case::invalidManifest) },
        { "crop is text", manifestChange([](json& m) { m["crop"] = "all"; }), ArchiveError(Case::invalidManifest) },
        { "layer frame overflows", manifestChange([](json& m) { m["layers"][0]["frame"] = json::parse("[[1e308,0],[1e308,10]]"); }), ArchiveError(Case::invalidDocument) },
        { "canvas overflows", manifestChange([](json& m) { m["canvasBounds"] = json::parse("[[0,1e308],[10,1e308]]"); }), ArchiveError(Case::invalidDocument) },
        { "empty canvas", manifestChange([](json& m) { m["canvasBounds"] = json::parse("[[0,0],[0,0]]"); }), ArchiveError(Case::invalidDocument) },
        { "JPEG under the PNG name", [&](const fs::path& p, const VeskDocument& d) { writeFile(layerFile(p, d), jpeg); }, ArchiveError(Case::invalidImage) },
        { "animated PNG of two frames", [&](const fs::path& p, const VeskDocument& d) { writeFile(layerFile(p, d), animatedPng(patterned(20, 10), 2)); }, ArchiveError(Case::invalidImage) },
        { "animated PNG of one frame", [&](const fs::path& p, const VeskDocument& d) { writeFile(layerFile(p, d), animatedPng(patterned(20, 10), 1)); }, std::nullopt },
        { "truncated PNG", [&](const fs::path& p, const VeskDocument& d) { writeFile(layerFile(p, d), goodPng.substr(0, goodPng.size() / 2)); }, ArchiveError(Case::invalidImage) },
        { "PNG header without pixels", [&](const fs::path& p, const VeskDocument& d) { writeFile(layerFile(p, d), headerOnlyPng(20, 10)); }, ArchiveError(Case::invalidImage) },
        { "huge declared size", [&](const fs::path& p, const VeskDocument& d) { writeFile(layerFile(p, d), headerOnlyPng(60000, 60000)); }, ArchiveError(Case::imageTooLarge) },
        { "empty layer file", [&](const fs::path& p, const VeskDocument& d) { writeFile(layerFile(p, d), ""); }, ArchiveError(Case::invalidImage) },
        // Nesting is refused while reading, before any structure is built: a
        // manifest of a million brackets costs a few bytes' look, not minutes.
        { "key nested 64 deep", manifestChange([](json& m) { m["extra"] = nestedArrays(63); }), std::nullopt },
        { "key nested 65 deep", manifestChange([](json& m) { m["extra"] = nestedArrays(64); }), ArchiveError(Case::invalidManifest) },
        { "100,000 nested arrays", [](const fs::path& p, auto&) { writeFile(p / "manifest.json", std::string(100'000, '[') + std::string(100'000, ']')); },
            ArchiveError(Case::invalidManifest) },
    };

    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case gets its own fresh package at the same path, and the removal below takes the
        // damaged one away, so no damage carries over to the next case.
        const auto [package, document] = writtenPackage();
        c.change(package, document);
        const auto error = archiveError([&] { VeskDocumentArchive::read(package); });
        EXPECT_EQ(error, c.expected) << describe(error);
        removeItemIfPresent(package);
        // Only the case that links the manifest puts this file outside; layer.png has to stay
        // there for the cases that follow.
        for (const char* name : { "manifest.json" })
            removeItemIfPresent(outside / name);
    }
}

TEST_F(VeskDocumentArchiveTest, StoredStyleValuesAreTakenExactly)
{
    const auto [package, document] = writtenPackage();
    // The edit bypasses whatever the constructor of VeskStyle does with its arguments, so the test
    // sees what the reader alone makes of a stored number.
    rewriteManifest(package, [](json& manifest) { manifest["annotations"][0]["style"]["strength"] = 100; });
    const VeskDocument read = VeskDocumentArchive::read(package);
    EXPECT_EQ(read.annotations[0].style.strength, 100);
}

TEST_F(VeskDocumentArchiveTest, PackagePathMustBeARealDirectory)
{
    const auto [package, document] = writtenPackage();
    // The link leads to a good package, so it is refused for being a link. The reader must check
    // the path itself and not what it resolves to.
    fs::create_directory_symlink(package, folder / "link.kivovesk");
    EXPECT_EQ(archiveError([&] { VeskDocumentArchive::read(folder / "link.kivovesk"); }), ArchiveError(Case::invalidManifest));

    writeFile(folder / "plain-file", "x");
    EXPECT_EQ(archiveError([&] { VeskDocumentArchive::read(folder / "plain-file"); }), ArchiveError(Case::invalidManifest));

    // A missing package is the file system's error, not a damaged package.
    EXPECT_THROW(VeskDocumentArchive::read(folder / "missing.kivovesk"), fs::filesystem_error);
}

TEST_F(VeskDocumentArchiveTest, PackageBytesAreCountedBeforeAnyFileIsRead)
{
    const auto [package, document] = writtenPackage();
    // Adds up the manifest and the layer, so that the padding file can bring the package to the
    // limit exactly.
    std::uint64_t used = 0;
    for (const auto& entry : fs::directory_iterator(package))
        used += fs::file_size(entry.path());

    // At exactly the maximum the package is still read; one byte more, set below, is refused. No
    // layer refers to the padding, so this also shows that files the manifest does not name count
    // toward the total.
    sparseFile(package / "padding.bin", VeskDocumentArchive::maximumPackageBytes - used);
    EXPECT_NO_THROW(VeskDocumentArchive::read(package));

    fs::resize_file(package / "padding.bin", VeskDocumentArchive::maximumPackageBytes - used + 1);
    EXPECT_EQ(archiveError([&] { VeskDocumentArchive::read(package); }), ArchiveError(Case::archiveTooLarge));

    // An oversized manifest is refused from the listing alone.
    const fs::path huge = folder / "huge";
    fs::create_directory(huge);
    // The file is all zeros and could never parse. Getting archiveTooLarge instead of
    // invalidManifest shows that the size was checked first.
    sparseFile(huge / "manifest.json", VeskDocumentArchive::maximumPackageBytes + 1);
    EXPECT_EQ(archiveError([&] { VeskDocumentArchive::read(huge); }), ArchiveError(Case::archiveTooLarge));
}

TEST_F(VeskDocumentArchiveTest, LayerPixelsShareOneBudget)
{
    // A real 1 x 1 layer leaves 99,999,999 pixels for a second that declares 10000 x 10000.
    VeskDocument document({ ImageLayer(QUuid::createUuid(), patterned(1, 1), VeskRect(0, 0, 1, 1)),
                            ImageLayer(QUuid::createUuid(), patterned(2, 2), VeskRect(0, 0, 10000, 10000)) },
        {});
    // The package is written with a small 2 x 2 second picture and only its file is swapped
    // afterwards, because write would refuse pictures that are over the budget.
    const fs::path package = folder / "budget.kivovesk";
    VeskDocumentArchive::write(document, package);
    // 1 + 100,000,000 pixels is one over the budget. The file has almost no image data either, but
    // the expected error is imageTooLarge, so the size in the header has to be checked before
    // decoding.
    writeFile(package / layerName(document.layers[1].id), headerOnlyPng(10000, 10000));
    EXPECT_EQ(archiveError([&] { VeskDocumentArchive::read(package); }), ArchiveError(Case::imageTooLarge));
}

TEST_F(VeskDocumentArchiveTest, LoadingALayerChecksSizeAndBudget)
{
    const std::string png = PngCodec::encode(patterned(100, 100));
    const fs::path file = folder / "layer.png";
    writeFile(file, png);

    // The last argument is the number of pixels still free: 100 x 100 needs all 10000, and 9999 is
    // one too few. The middle one is the byte size the file must have, and a difference of one
    // byte either way is refused as invalidManifest.
    EXPECT_EQ(VeskDocumentArchive::loadLayerImage(file, png.size(), 10000).size(), QSize(100, 100));
    EXPECT_EQ(archiveError([&] { VeskDocumentArchive::loadLayerImage(file, png.size(), 9999); }), ArchiveError(Case::imageTooLarge));
    EXPECT_EQ(archiveError([&] { VeskDocumentArchive::loadLayerImage(file, png.size() + 1, 10000); }), ArchiveError(Case::invalidManifest));
    EXPECT_EQ(archiveError([&] { VeskDocumentArchive::loadLayerImage(file, png.size() - 1, 10000); }), ArchiveError(Case::invalidManifest));

    // The link's target is the good file loaded above, so both functions have to look at the link
    // itself and must not follow it. A folder is no regular file either.
    fs::create_symlink(file, folder / "link.png");
    EXPECT_EQ(archiveError([&] { VeskDocumentArchive::loadLayerImage(folder / "link.png", png.size(), 10000); }), ArchiveError(Case::invalidManifest));
    EXPECT_EQ(archiveError([&] { VeskDocumentArchive::regularFileSize(folder / "link.png"); }), ArchiveError(Case::invalidManifest));
    EXPECT_EQ(archiveError([&] { VeskDocumentArchive::regularFileSize(folder.path()); }), ArchiveError(Case::invalidManifest));
    EXPECT_EQ(VeskDocumentArchive::regularFileSize(file), png.size());
}

TEST(VeskDocumentArchiveValidation, LimitsOfTheDocument)
{
    const auto layer = [](QImage image, VeskRect frame) { return ImageLayer(QUuid::createUuid(), std::move(image), frame); };
    // Sets the canvas independently of the layers, so a case can pair a small picture with a huge
    // output.
    const auto withCanvas = [](std::vector<ImageLayer> layers, VeskRect canvas) {
        return VeskDocument(std::move(layers), {}, std::nullopt, std::nullopt, canvas);
    };
    const auto withAnnotation = [](AnnotationKind kind) {
        // Without layers and with a plain 100 x 100 canvas the document is valid, so an error can
        // come only from the annotation that is added.
        VeskDocument document({}, {}, std::nullopt, std::nullopt, VeskRect(0, 0, 100, 100));
        document.annotations.push_back(archiveAnnotation(std::move(kind)));
        return document;
    };
    const QUuid shared = QUuid::createUuid();

    // The output side is the canvas plus padding on both sides, times the layers' scale, and may
    // reach 32768: 32748 + 2 x 10 fits and 32749 + 2 x 10 does not. The scale is pixels over
    // points, 3000 / 1600 = 1.875, taken as 2, so a 16000 wide canvas gives 32000 and a 20000 wide
    // one 40000. A scale of 1.2 is used as it is. Layer pixels and output pixels are each limited
    // to 100,000,000, with different errors: imageTooLarge for the layers, invalidDocument for the
    // output.
    const struct {
        const char* name;
        VeskDocument document;
        std::optional<ArchiveError> expected;
    } cases[] = {
        { "10000 x 10000 pixels alone", withCanvas({ layer(cheap(10000, 10000), VeskRect(0, 0, 10000, 10000)) }, VeskRect(0, 0, 10000, 10000)), std::nullopt },
        { "10000 x 10000 and 1 x 1 pixels", withCanvas({ layer(cheap(10000, 10000), VeskRect(0, 0, 10000, 10000)), layer(cheap(1, 1), VeskRect(0, 0, 1, 1)) }, VeskRect(0, 0, 10000, 10000)), ArchiveError(Case::imageTooLarge) },
        { "layer without pixels", withCanvas({ layer(QImage(), VeskRect(0, 0, 10, 10)) }, VeskRect(0, 0, 10, 10)), ArchiveError(Case::imageTooLarge) },
        { "scale 1.875 rounds to 2: 40000 wide", withCanvas({ layer(cheap(3000, 1875), VeskRect(0, 0, 1600, 1000)) }, VeskRect(0, 0, 20000, 100)), ArchiveError(Case::invalidDocument) },
        { "scale 1.875 rounds to 2: 32000 wide", withCanvas({ layer(cheap(3000, 1875), VeskRect(0, 0, 1600, 1000)) }, VeskRect(0, 0, 16000, 100)), std::nullopt },
        { "scale 1.2 kept: 32400 wide", withCanvas({ layer(cheap(1200, 600), VeskRect(0, 0, 1000, 500)) }, VeskRect(0, 0, 27000, 10)), std::nullopt },
        { "scale 1.2 kept: 33600 wide", withCanvas({ layer(cheap(1200, 600), VeskRect(0, 0, 1000, 500)) }, VeskRect(0, 0, 28000, 10)), ArchiveError(Case::invalidDocument) },
        { "scale 3: 33000 high", withCanvas({ layer(cheap(300, 300), VeskRect(0, 0, 100, 100)) }, VeskRect(0, 0, 10, 11000)), ArchiveError(Case::invalidDocument) },
        { "scale 3: 30000 high", withCanvas({ layer(cheap(300, 300), VeskRect(0, 0, 100, 100)) }, VeskRect(0, 0, 10, 10000)), std::nullopt },
        { "scale from a negative frame", withCanvas({ layer(cheap(300, 300), VeskRect(100, 100, -100, -100)) }, VeskRect(0, 0, 10, 11000)), ArchiveError(Case::invalidDocument) },
        { "output of exactly 100,000,000 pixels", withCanvas({}, VeskRect(0, 0, 20000, 5000)), std::nullopt },
        { "output of 100,020,000 pixels", withCanvas({}, VeskRect(0, 0, 20000, 5001)), ArchiveError(Case::invalidDocument) },
        { "frame padding counts toward the output", [] { auto d = VeskDocument({}, {}, std::nullopt, FrameStyle { 10 }, VeskRect(0, 0, 32749, 10)); return d; }(), ArchiveError(Case::invalidDocument) },
        { "frame padding reaching the side limit", [] { auto d = VeskDocument({}, {}, std::nullopt, FrameStyle { 10 }, VeskRect(0, 0, 32748, 10)); return d; }(), std::nullopt },
        { "empty output", withCanvas({}, VeskRect(0, 0, 0, 0)), ArchiveError(Case::invalidDocument) },
        { "NaN canvas", withCanvas({}, VeskRect(archiveNotANumber, 0, 10, 10)), ArchiveError(Case::invalidDocument) },
        { "canvas corner overflows", withCanvas({}, VeskRect(1e308, 0, 1e308, 10)), ArchiveError(Case::invalidDocument) },
        { "infinite crop", [] { auto d = VeskDocument({}, {}, VeskRect(0, 0, archiveInf, 1), std::nullopt, VeskRect(0, 0, 10, 10)); return d; }(), ArchiveError(Case::invalidDocument) },
        { "NaN padding", [] { auto d = VeskDocument({}, {}, std::nullopt, FrameStyle { archiveNotANumber }, VeskRect(0, 0, 10, 10)); return d; }(), ArchiveError(Case::invalidDocument) },
        { "output width overflows", [] { auto d = VeskDocument({}, {}, std::nullopt, FrameStyle { 1e308 }, VeskRect(0, 0, 10, 10)); return d; }(), ArchiveError(Case::invalidDocument) },
        { "duplicate layer ids", withCanvas({ ImageLayer(shared, cheap(1, 1)), ImageLayer(shared, cheap(1, 1)) }, VeskRect(0, 0, 1, 1)), ArchiveError(Case::invalidDocument) },
        { "infinite layer frame", withCanvas({ layer(cheap(1, 1), VeskRect(0, 0, 1, archiveInf)) }, VeskRect(0, 0, 1, 1)), ArchiveError(Case::invalidDocument) },
        { "NaN colour", [&] { auto d = withAnnotation(AnnotationKind::counter({ 1, 1 })); d.annotations[0].style.color.alpha = archiveNotANumber; return d; }(), ArchiveError(Case::invalidDocument) },
        { "infinite strength", [&] { auto d = withAnnotation(AnnotationKind::counter({ 1, 1 })); d.annotations[0].style.strength = archiveInf; return d; }(), ArchiveError(Case::invalidDocument) },
        { "NaN line width", [&] { auto d = withAnnotation(AnnotationKind::counter({ 1, 1 })); d.annotations[0].style.lineWidth = archiveNotANumber; return d; }(), ArchiveError(Case::invalidDocument) },
        { "text box of infinite width", withAnnotation(AnnotationKind::text(TextContent { "x", VeskRect(0, 0, archiveInf, 10) })), ArchiveError(Case::invalidDocument) },
        { "NaN arrow end", withAnnotation(AnnotationKind::arrow({ 0, 0 }, { archiveNotANumber, 1 })), ArchiveError(Case::invalidDocument) },
        { "infinite counter", withAnnotation(AnnotationKind::counter({ -archiveInf, 1 })), ArchiveError(Case::invalidDocument) },
        { "pen point NaN", withAnnotation(AnnotationKind::pen({ { 0, 0 }, { 1, archiveNotANumber } })), ArchiveError(Case::invalidDocument) },
        { "empty pen", withAnnotation(AnnotationKind::pen({})), std::nullopt },
        { "redaction overflows", withAnnotation(AnnotationKind::redact(VeskRect(-1e308, 0, -1e308, 1))), ArchiveError(Case::invalidDocument) },
        { "negative-size shape", withAnnotation(AnnotationKind::shape(ShapeVariant::rect, VeskRect(10, 10, -5, -5))), std::nullopt },
    };
    for (const auto& c : cases) {
        const auto error = archiveError([&] { VeskDocumentArchive::validate(c.document); });
        EXPECT_EQ(error, c.expected) << c.name << ": " << describe(error);
    }
}

TEST(VeskDocumentArchiveValidation, DuplicateAnnotationIdsAreRefused)
{
    VeskDocument document({}, {}, std::nullopt, std::nullopt, VeskRect(0, 0, 10, 10));
    // The two counters differ in position, so it is the shared id alone that makes them
    // duplicates. A layer and an annotation may share an id, as a case above shows.
    const Annotation first = archiveAnnotation(AnnotationKind::counter({ 1, 1 }));
    Annotation second = archiveAnnotation(AnnotationKind::counter({ 2, 2 }));
    second.id = first.id;
    document.annotations = { first, second };
    EXPECT_EQ(archiveError([&] { VeskDocumentArchive::validate(document); }), ArchiveError(Case::invalidDocument));
}

TEST(VeskDocumentArchiveValidation, TextBytesOfAllTextAndEmojiAnnotationsAreCounted)
{
    // 66,666,666 three-byte characters: 199,999,998 UTF-8 bytes in 133 MB of UTF-16.
    const QString euros(66'666'666, QChar(0x20AC));
    // The long string is shared between copies by QString, so building the document three times
    // does not copy its 133 MB each time. The counter between the two texts carries none and must
    // simply be passed over in the count.
    const auto document = [&](const char* emoji) {
        VeskDocument result({}, {}, std::nullopt, std::nullopt, VeskRect(0, 0, 10, 10));
        result.annotations = {
            archiveAnnotation(AnnotationKind::text(TextContent { euros, VeskRect(0, 0, 1, 1) })),
            archiveAnnotation(AnnotationKind::counter({ 0, 0 })),
            archiveAnnotation(AnnotationKind::emoji(QString::fromUtf8(emoji), VeskRect(0, 0, 1, 1))),
        };
        return result;
    };
    // 199,999,998 + 2 bytes reach the limit of 200,000,000 exactly and pass; a third letter goes
    // over it. The thumb emoji is two UTF-16 units, just like "ab", so a count of units instead of
    // UTF-8 bytes would wrongly let it through.
    EXPECT_EQ(archiveError([&] { VeskDocumentArchive::validate(document("ab")); }), std::nullopt);
    EXPECT_EQ(archiveError([&] { VeskDocumentArchive::validate(document("abc")); }), ArchiveError(Case::archiveTooLarge));
    // One four-byte emoji in place of two ASCII letters is two bytes over.
    EXPECT_EQ(archiveError([&] { VeskDocumentArchive::validate(document("\xF0\x9F\x91\x8D")); }), ArchiveError(Case::archiveTooLarge));
}

// The tests above compare whole errors with EXPECT_EQ, so they are only as strict as this
// operator. If it ignored the version, a reader that reported the wrong number would still pass
// the version table.
TEST(VeskDocumentArchiveError, EqualityComparesCaseAndVersion)
{
    EXPECT_EQ(ArchiveError::unsupportedVersion(2), ArchiveError::unsupportedVersion(2));
    EXPECT_NE(ArchiveError::unsupportedVersion(2), ArchiveError::unsupportedVersion(3));
    EXPECT_NE(ArchiveError(Case::invalidImage), ArchiveError(Case::imageTooLarge));
    EXPECT_EQ(ArchiveError::unsupportedVersion(7).version(), 7);
}
