/*
 * Checks how a file's kind follows from its extension and a folder flag, and how FileItem fills in
 * the flag and the size when it is given just a URL. The classification cases use paths that need
 * not exist, because the flag is passed in. The FileItem cases use real files, since there the
 * disk is asked.
 */
#include "KivoCore/FileItem.h"
#include "KivoCore/FileKind.h"

#include "testsupport/TemporaryFolder.h"

#include <gtest/gtest.h>


namespace kivo {
namespace {

QUrl fileUrl(const std::string& path) { return QUrl::fromLocalFile(QString::fromStdString(path)); }

TEST(FileKind, ClassifiesByLowercasedExtensionWithFolderRules)
{
    struct Case { const char* path; bool isDirectory; FileKind expected; };
    // A folder is a folder even when it is named like a picture, except for rtfd, which is a
    // document either way.
    const Case cases[] = {
        { "/x/photo.JPG", false, FileKind::image },
        { "/x/scan.TiF", false, FileKind::image },
        { "/x/notes.rtfd", true, FileKind::document },
        { "/x/notes.rtfd", false, FileKind::document },
        { "/x/album.jpg", true, FileKind::folder },
        { "/x/backup.tar.gz", false, FileKind::archive },
        { "/x/clip.webm", false, FileKind::video },
        { "/x/table.numbers", false, FileKind::spreadsheet },
        { "/x/README", false, FileKind::other },
        { "/x/data.qqqzzz", false, FileKind::other },
        // Outside the tables, the MIME catalogue decides.
        { "/x/picture.bmp", false, FileKind::image },
        { "/x/song.wma", false, FileKind::audio },
        { "/x/data.json", false, FileKind::other },
    };
    for (const auto& c : cases)
        EXPECT_EQ(fileKind(fileUrl(c.path), c.isDirectory), c.expected) << c.path;
}

TEST(FileKind, RawValuesAreExactAndCaseSensitive)
{
    // Writing a kind and reading it back must give the same kind for each entry of the list.
    for (FileKind kind : allFileKinds)
        EXPECT_EQ(fileKindFromRawValue(rawValue(kind)), kind);
    EXPECT_FALSE(fileKindFromRawValue("Image"));
    EXPECT_FALSE(fileKindFromRawValue(""));
}

TEST(FileItem, AsksTheFileSystemForFolderFlagAndSize)
{
    test::TemporaryFolder temp;
    // The name suggests an image, so just the disk can tell that this is a folder.
    auto folder = temp / "album.jpg";
    std::filesystem::create_directory(folder);
    auto empty = temp.write("empty.png", "");
    auto full = temp.write("full.png", "12345");

    FileItem folderItem(QUrl::fromLocalFile(QString::fromStdString(folder.string())));
    EXPECT_EQ(folderItem.kind, FileKind::folder);
    EXPECT_FALSE(folderItem.fileSize);

    FileItem emptyItem(QUrl::fromLocalFile(QString::fromStdString(empty.string())));
    EXPECT_EQ(emptyItem.kind, FileKind::image);
    EXPECT_TRUE(emptyItem.isKnownEmpty());

    FileItem fullItem(QUrl::fromLocalFile(QString::fromStdString(full.string())));
    EXPECT_EQ(fullItem.fileSize, 5);
    EXPECT_FALSE(fullItem.isKnownEmpty());

    // A missing file still gets its kind from the name, but no size. Unknown is not the same as
    // empty, which needs a known size of 0.
    FileItem missing(QUrl::fromLocalFile(QString::fromStdString((temp / "gone.HEIC").string())));
    EXPECT_EQ(missing.kind, FileKind::image);
    EXPECT_FALSE(missing.fileSize);
    EXPECT_FALSE(missing.isKnownEmpty());
    EXPECT_EQ(missing.fileExtension(), "heic");
}

}
}
