// The avatar picture: made square from the file's thumbnail, written as PNG
// beside the old one and renamed into place, read back at start, and the
// source choice kept consistent with the file.

#include "KivoVeskApp/Recording/VeskAvatarStore.h"
#include "Platform/Defaults.h"
#include "testsupport/ScopedEnvironment.h"
#include "testsupport/TemporaryFolder.h"

#include <QtGui/QPainter>
#include <gtest/gtest.h>

#include <fstream>

using namespace kivo;

namespace {

// A picture whose columns say where a crop came from: red left of x = 128
// (at thumbnail scale), green in the middle, blue at the right.
std::filesystem::path avatarTestPicture(const test::TemporaryFolder& folder, const std::string& name, QSize size, const char* format = "PNG")
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(QColor(0, 200, 0));
    QPainter painter(&image);
    const int edge = size.width() * 128 / 1024;
    painter.fillRect(QRect(0, 0, edge, size.height()), QColor(220, 0, 0));
    painter.fillRect(QRect(size.width() - edge, 0, edge, size.height()), QColor(0, 0, 220));
    painter.end();
    const auto path = folder / name;
    image.save(QString::fromStdString(path.string()), format);
    return path;
}

std::string avatarFileBytes(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

}

TEST(VeskAvatarStore, MakesTheCentredSquareOfTheThumbnail)
{
    test::TemporaryFolder folder;
    struct Row {
        QSize file;
        int side;
    };
    // 2048 x 1536 becomes a 1024 x 768 thumbnail, cut at x = 128: 768 square.
    // 1024 x 767 is its own thumbnail, cut at x = 257 / 2 = 128: 767 square.
    for (const Row& row : { Row { QSize(2048, 1536), 768 }, Row { QSize(1024, 767), 767 }, Row { QSize(300, 500), 300 } }) {
        const QImage square = VeskAvatarStore::loadImage(avatarTestPicture(folder, "picture.png", row.file));
        EXPECT_EQ(square.size(), QSize(row.side, row.side)) << row.file.width();
        if (row.file.width() > row.file.height()) {
            // The red and blue margins are exactly what was cut away.
            EXPECT_EQ(square.pixelColor(1, row.side / 2).green(), 200) << "no red left of the cut";
            EXPECT_EQ(square.pixelColor(row.side - 2, row.side / 2).green(), 200) << "no blue right of the cut";
        }
    }
}

TEST(VeskAvatarStore, ImportWritesASquarePngAndChoosesTheImage)
{
    test::TemporaryFolder home;
    test::TemporaryFolder pictures;
    auto defaults = Defaults::inMemory();
    VeskAvatarStore store(*defaults, home / "Avatar");
    EXPECT_FALSE(store.usesImage()) << "no choice stored reads as the camera";

    store.importImage(avatarTestPicture(pictures, "me.jpg", QSize(2048, 1536), "JPEG"));
    EXPECT_TRUE(store.usesImage());
    ASSERT_TRUE(store.image());
    const std::string png = avatarFileBytes(home / "Avatar" / "avatar.png");
    ASSERT_GE(png.size(), 24u);
    EXPECT_EQ(png.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8)) << "a PNG, never a copy of the JPEG";
    // IHDR: width and height, big-endian, at bytes 16 and 20.
    auto be32 = [&](std::size_t at) { return (std::uint8_t(png[at]) << 24) | (std::uint8_t(png[at + 1]) << 16) | (std::uint8_t(png[at + 2]) << 8) | std::uint8_t(png[at + 3]); };
    EXPECT_EQ(be32(16), 768u);
    EXPECT_EQ(be32(20), 768u);
    // Staged beside it and renamed: nothing else is left in the folder.
    int files = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(home / "Avatar"))
        ++files;
    EXPECT_EQ(files, 1);

    // A second picture replaces the first the same way.
    store.importImage(avatarTestPicture(pictures, "other.png", QSize(300, 500)));
    const std::string replaced = avatarFileBytes(home / "Avatar" / "avatar.png");
    EXPECT_EQ(replaced.substr(16, 8), std::string("\0\0\x01\x2c\0\0\x01\x2c", 8)) << "300 x 300 now";
    files = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(home / "Avatar"))
        ++files;
    EXPECT_EQ(files, 1);

    // Another store over the same folder reads the picture back.
    VeskAvatarStore again(*defaults, home / "Avatar");
    ASSERT_TRUE(again.image());
    EXPECT_EQ(again.image()->picture().size(), QSize(300, 300));
    // Every frame is the same picture.
    VeskAvatarFrames frames(again.image());
    EXPECT_EQ(frames.currentFrame()->cacheKey(), frames.currentFrame()->cacheKey());
}

TEST(VeskAvatarStore, BadPictureChangesNothing)
{
    test::TemporaryFolder home;
    test::TemporaryFolder pictures;
    auto defaults = Defaults::inMemory();
    VeskAvatarStore store(*defaults, home / "Avatar");
    store.importImage(avatarTestPicture(pictures, "me.png", QSize(400, 400)));
    const std::string before = avatarFileBytes(home / "Avatar" / "avatar.png");
    const auto picture = store.image();

    const auto text = pictures.write("notes.png", "this is not a picture");
    try {
        store.importImage(text);
        ADD_FAILURE() << "a text file was taken as a picture";
    } catch (const VeskAvatarError& error) {
        EXPECT_STREQ(error.what(), "The selected image could not be used as an avatar.");
    }
    EXPECT_THROW(store.importImage(pictures / "missing.png"), VeskAvatarError);
    std::filesystem::create_directories(pictures / "folder.png");
    EXPECT_THROW(store.importImage(pictures / "folder.png"), VeskAvatarError);
    EXPECT_EQ(store.image(), picture);
    EXPECT_TRUE(store.usesImage());
    EXPECT_EQ(avatarFileBytes(home / "Avatar" / "avatar.png"), before);
}

TEST(VeskAvatarStore, LostOrBrokenFileFallsBackToTheCamera)
{
    test::TemporaryFolder home;
    auto defaults = Defaults::inMemory();
    defaults->setString(VeskAvatarStore::sourceKey, "image");
    VeskAvatarStore missing(*defaults, home / "Avatar");
    EXPECT_FALSE(missing.image());
    EXPECT_EQ(defaults->stringValue(VeskAvatarStore::sourceKey), std::optional<std::string>("camera"));

    defaults->setString(VeskAvatarStore::sourceKey, "image");
    home.write("Avatar/avatar.png", "broken");
    VeskAvatarStore broken(*defaults, home / "Avatar");
    EXPECT_FALSE(broken.image());
    EXPECT_FALSE(broken.usesImage());
}

TEST(VeskAvatarStore, RemovalClearsThePictureAndChoosesTheCamera)
{
    test::TemporaryFolder home;
    test::TemporaryFolder pictures;
    auto defaults = Defaults::inMemory();
    VeskAvatarStore store(*defaults, home / "Avatar");
    store.removeImage(); // no file: still clears and chooses the camera
    EXPECT_EQ(defaults->stringValue(VeskAvatarStore::sourceKey), std::optional<std::string>("camera"));

    store.importImage(avatarTestPicture(pictures, "me.png", QSize(200, 200)));
    store.removeImage();
    EXPECT_FALSE(std::filesystem::exists(home / "Avatar" / "avatar.png"));
    EXPECT_FALSE(store.image());
    EXPECT_FALSE(store.usesImage());

    // A removal that fails (a non-empty folder at the name) changes nothing.
    store.importImage(avatarTestPicture(pictures, "me.png", QSize(200, 200)));
    std::filesystem::remove(home / "Avatar" / "avatar.png");
    home.write("Avatar/avatar.png/inside", "x");
    EXPECT_THROW(store.removeImage(), std::filesystem::filesystem_error);
    EXPECT_TRUE(store.image());
    EXPECT_TRUE(store.usesImage());
}

// A data folder that others may write to is refused: the store still starts
// (the app builds it at launch), without a picture, and an import says why.
TEST(VeskAvatarStore, ARefusedDataFolderStartsWithoutAPicture)
{
    test::TemporaryFolder data;
    test::TemporaryFolder pictures;
    std::filesystem::create_directories(data / "kivo-vesk");
    std::filesystem::permissions(data / "kivo-vesk", std::filesystem::perms::all);
    test::ScopedEnvironment environment;
    environment.set("XDG_DATA_HOME", data.path().string());
    auto defaults = Defaults::inMemory();
    defaults->setString(VeskAvatarStore::sourceKey, "image");
    std::optional<VeskAvatarStore> store;
    ASSERT_NO_THROW(store.emplace(*defaults));
    EXPECT_FALSE(store->image());
    EXPECT_FALSE(store->usesImage());
    EXPECT_THROW(store->importImage(avatarTestPicture(pictures, "me.png", QSize(64, 64))), std::filesystem::filesystem_error);
    EXPECT_FALSE(store->usesImage());
}
