#include "KivoVeskApp/Shell/VeskFileOpener.h"
#include "KivoVeskApp/Shell/VeskOpenError.h"

#include <QtCore/QDir>
#include <QtCore/QTemporaryDir>
#include <QtGui/QImage>
#include <gtest/gtest.h>

#include <optional>

using namespace kivo;

namespace {

std::optional<VeskOpenError::Case> openerErrorOf(const QList<QUrl>& urls, std::vector<std::string>* opened)
{
    try {
        VeskFileOpener::openFiles(urls, [opened](const std::filesystem::path& file) { opened->push_back(file.string()); });
    } catch (const VeskOpenError& error) {
        return error.errorCase();
    }
    return std::nullopt;
}

}

TEST(VeskFileOpener, ChecksEveryUrlBeforeOpeningAnyAndRefusesOtherHosts)
{
    QTemporaryDir folder;
    const QString png = folder.filePath("a.png");
    ASSERT_TRUE(QImage(4, 4, QImage::Format_RGB32).save(png));
    const QString text = folder.filePath("notes.txt");
    QFile(text).open(QIODevice::WriteOnly);
    const QString local = QUrl::fromLocalFile(png).toString();
    struct Case {
        const char* what;
        QList<QUrl> urls;
        std::optional<VeskOpenError::Case> error;
        std::size_t opened;
    };
    using C = VeskOpenError::Case;
    const std::vector<Case> cases {
        { "one image", { QUrl::fromLocalFile(png) }, std::nullopt, 1 },
        { "localhost names this machine", { QUrl("file://localhost" + png) }, std::nullopt, 1 },
        { "nothing", {}, C::corruptFile, 0 },
        { "an image and a text file", { QUrl::fromLocalFile(png), QUrl::fromLocalFile(text) }, C::corruptFile, 0 },
        { "a video", { QUrl::fromLocalFile(folder.filePath("clip.mp4")) }, C::corruptFile, 0 },
        { "not a file URL", { QUrl("https://example.com/a.png") }, C::corruptFile, 0 },
        { "another host", { QUrl::fromLocalFile(png), QUrl("file://fileserver" + png) }, C::unsupportedScheme, 0 },
        { "a query", { QUrl(local + "?x=1") }, C::unsupportedScheme, 0 },
        { "a fragment", { QUrl(local + "#top") }, C::unsupportedScheme, 0 },
        // Relative to nothing the caller named: never this process's working folder.
        { "a relative file URL", { QUrl("file:a.png") }, C::unsupportedScheme, 0 },
        { "a relative localhost URL", { QUrl("file://localhost") }, C::unsupportedScheme, 0 },
    };
    // The relative name would find the image in the working folder.
    const QString workingFolder = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(folder.path()));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> opened;
        EXPECT_EQ(openerErrorOf(c.urls, &opened), c.error);
        EXPECT_EQ(opened.size(), c.opened);
        if (c.opened)
            EXPECT_EQ(opened.front(), png.toStdString());
    }
    QDir::setCurrent(workingFolder);
}

TEST(VeskFileOpener, AnOpenRequestTakesPlainPathsAndUrls)
{
    const auto urls = VeskFileOpener::urlsFromUris({ "/tmp/a b.png", "file:///tmp/c.png", "kivovesk://handoff?id=1" });
    ASSERT_EQ(urls.size(), 3);
    EXPECT_EQ(urls[0], QUrl::fromLocalFile("/tmp/a b.png"));
    EXPECT_EQ(urls[1].path(), "/tmp/c.png");
    EXPECT_EQ(urls[2].scheme(), "kivovesk");
}
