/*
 * Checks the thumbnail and the one-line description that ShelfPreviewLoader::load gives for a
 * file. Two tests use the default sources on real files, including missing and damaged ones. The
 * third plugs in its own page-count and duration readers, so the wording can be tested without
 * real documents or films. All three split the line with previewParts and compare the pieces.
 */
#include "KivoActions/Shelf/ShelfPreviewLoader.h"

#include "testsupport/HelperProcess.h"
#include "testsupport/PeerRequirement.h"
#include "testsupport/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace kivo::test {
namespace {

// Splits "PNG image · 9 bytes" into "PNG image" and "9 bytes". A line without the separator comes
// back as a single part, so the result is never empty.
std::vector<std::string> previewParts(const std::string& line)
{
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (std::size_t at = line.find(" · "); at != std::string::npos; at = line.find(" · ", start)) {
        parts.push_back(line.substr(start, at - start));
        // Measured with size() because the dot takes more than one byte in UTF-8.
        start = at + std::string(" · ").size();
    }
    parts.push_back(line.substr(start));
    return parts;
}

TEST(ShelfPreviewLoader, AnImageMadeByImageMagickGetsAThumbnailTypeAndSize)
{
    SKIP_OR_FAIL_WITHOUT_PEER(programIsAvailable(QStringLiteral("convert")), "ImageMagick");
    TemporaryFolder folder;
    // The space and the upper-case extension are part of the test: the type must still read "PNG
    // image".
    const auto png = folder / "wide shot.PNG";
    HelperRun made = runHelperProcess(QStringLiteral("convert"),
        { QStringLiteral("-size"), QStringLiteral("300x150"), QStringLiteral("xc:#ff0000"), QString::fromStdString(png.string()) });
    ASSERT_TRUE(made.succeeded) << made.error;
    auto preview = ShelfPreviewLoader::load(FileItem(QUrl::fromLocalFile(QString::fromStdString(png.string()))),
        ShelfPreviewLoader::defaultSources());
    ASSERT_TRUE(preview.thumbnail.has_value());
    // 300 × 150 scaled to a longer side of 116 gives 116 × 58, keeping the 2:1 shape.
    EXPECT_EQ(preview.thumbnail->width(), 116); // the longer side, never more
    EXPECT_EQ(preview.thumbnail->height(), 58);
    // The middle of the 116 × 58 thumbnail, away from any edge effects of scaling.
    EXPECT_EQ(preview.thumbnail->pixelColor(58, 29), QColor(255, 0, 0));
    const auto parts = previewParts(preview.line);
    ASSERT_EQ(parts.size(), 2u) << preview.line;
    EXPECT_EQ(parts[0], "PNG image");
    EXPECT_EQ(parts[1], std::to_string(std::filesystem::file_size(png)) + " bytes"); // a few hundred bytes of flat red
}

TEST(ShelfPreviewLoader, EveryFileGetsALineWhateverCannotBeRead)
{
    TemporaryFolder folder;
    // Also creates the notes folder that the second case looks at.
    folder.write("notes/readme", "hello");
    struct Case {
        const char* name;
        std::string path;
        std::vector<std::string> parts;
        bool thumbnail;
    };
    // The vanished file reads just "File" despite its .pdf name, with no size. The damaged image
    // has its 9 bytes counted but gets no thumbnail.
    const Case cases[] = {
        { "a file that vanished", (folder / "gone.pdf").string(), { "File" }, false },
        { "a folder has no size", (folder / "notes").string(), { "folder" }, false },
        { "a damaged image keeps its type and size", folder.write("broken.png", "not a png").string(), { "PNG image", "9 bytes" }, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto preview = ShelfPreviewLoader::load(FileItem(QUrl::fromLocalFile(QString::fromStdString(c.path))),
            ShelfPreviewLoader::defaultSources());
        EXPECT_EQ(previewParts(preview.line), c.parts);
        EXPECT_EQ(preview.thumbnail.has_value(), c.thumbnail);
    }
}

TEST(ShelfPreviewLoader, PageCountsAndDurationsComeFromTheirReadersInTheirPlace)
{
    TemporaryFolder folder;
    // Both readers go by the file name alone, so four bytes of dummy content are enough.
    ShelfPreviewLoader::Sources sources;
    // A one-page PDF reads "1 page", not "1 pages".
    sources.pageCount = [](const QUrl& url) { return std::optional<int>(url.fileName().startsWith("one") ? 1 : 3); };
    sources.movieDuration = [](const QUrl& url) {
        return url.fileName().startsWith("short") ? std::optional<double>(59.9) : std::optional<double>(7200);
    };
    struct Case {
        std::string name;
        std::string middle;
    };
    // 59.9 seconds is cut to 0:59, not rounded up to 1:00. 7200 seconds reads 120:00, as minutes
    // aren't carried into hours.
    const Case cases[] = { { "report.PDF", "3 pages" }, { "one-pager.pdf", "1 page" }, { "short.mp4", "0:59" }, { "long.mkv", "120:00" } };
    for (const Case& c : cases) {
        auto preview = ShelfPreviewLoader::load(FileItem(QUrl::fromLocalFile(QString::fromStdString(folder.write(c.name, "1234").string()))), sources);
        auto parts = previewParts(preview.line);
        // Fatal, because the lines below index parts 1 and 2.
        ASSERT_EQ(parts.size(), 3u) << preview.line;
        EXPECT_EQ(parts[1], c.middle) << c.name;
        EXPECT_EQ(parts[2], "4 bytes");
    }
    EXPECT_EQ(ShelfPreviewLoader::durationText(61), "1:01");
    // A negative duration is shown as zero, with no minus sign.
    EXPECT_EQ(ShelfPreviewLoader::durationText(-5), "0:00");
}

}
}
