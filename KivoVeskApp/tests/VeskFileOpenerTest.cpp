/*
 * Checks how a list of URLs becomes opened files or one typed error. The first test runs a table
 * of URL lists through openerErrorOf, which pairs the thrown case with the paths that reached the
 * open callback, so a refusal can be shown to have opened nothing. The second covers the step from
 * request strings to URLs, and the last compares the error's words in two languages. The tests
 * work on real files in temporary folders. They also change state of the whole process, the
 * working folder and the language override, and so have to set it again when done.
 */
#include "KivoVeskApp/Shell/VeskFileOpener.h"
#include "KivoVeskApp/Shell/VeskAppStrings.h"
#include "KivoVeskApp/Shell/VeskOpenError.h"
#include "Platform/Localization.h"
#include "Platform/NameInSentence.h"

#include <QtCore/QDir>
#include <QtCore/QTemporaryDir>
#include <QtGui/QImage>
#include <gtest/gtest.h>

#include <optional>

using namespace kivo;

namespace {

// Nullopt means openFiles returned without a VeskOpenError; an exception of another type passes
// through and fails the test. Paths are appended to *opened as the callback runs, so they survive
// a later throw and show whether the refusal came before or after the first open.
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
    // The unnamed QFile is destroyed at the end of the statement, which closes it and leaves an
    // empty file on disk.
    QFile(text).open(QIODevice::WriteOnly);
    const QString video = folder.filePath("clip.mp4");
    QFile(video).open(QIODevice::WriteOnly);
    const QString local = QUrl::fromLocalFile(png).toString();
    struct Case {
        const char* what;
        QList<QUrl> urls;
        // Nullopt where the whole list should open.
        std::optional<VeskOpenError::Case> error;
        // How often the callback should run: 0 in each refused row, even where a good image is in
        // the list.
        std::size_t opened;
    };
    using C = VeskOpenError::Case;
    // In the mixed rows the good image comes first. An opener that checked and opened one URL at a
    // time would already have opened it when it met the bad one, giving a count of 1 instead of 0.
    const std::vector<Case> cases {
        { "one image", { QUrl::fromLocalFile(png) }, std::nullopt, 1 },
        { "localhost names this machine", { QUrl("file://localhost" + png) }, std::nullopt, 1 },
        { "nothing", {}, C::corruptFile, 0 },
        { "an image and a text file", { QUrl::fromLocalFile(png), QUrl::fromLocalFile(text) }, C::corruptFile, 0 },
        { "a video", { QUrl::fromLocalFile(video) }, C::corruptFile, 0 },
        { "an image and a name of no file", { QUrl::fromLocalFile(png), QUrl::fromLocalFile(folder.filePath("b.png")) }, C::noSuchFile, 0 },
        { "an image and a folder", { QUrl::fromLocalFile(png), QUrl::fromLocalFile(folder.path()) }, C::isAFolder, 0 },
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
    // The checks in this loop are EXPECTs, which carry on after a failure, so one wrong row does
    // not skip the restoring of the working folder below.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> opened;
        EXPECT_EQ(openerErrorOf(c.urls, &opened), c.error);
        EXPECT_EQ(opened.size(), c.opened);
        if (c.opened)
            EXPECT_EQ(opened.front(), png.toStdString());
    }
    // Restored while the temporary folder still exists; otherwise later tests in this process
    // would start in a folder that has been deleted.
    QDir::setCurrent(workingFolder);
}

TEST(VeskFileOpener, AnOpenRequestTakesPlainPathsAndUrls)
{
    // The space shows that a plain path is taken as a file name and not parsed as URL text. The
    // third entry is no file at all and must still come through with its scheme, not be dropped.
    const auto urls = VeskFileOpener::urlsFromUris({ "/tmp/a b.png", "file:///tmp/c.png", "kivovesk://handoff?id=1" });
    // An ASSERT, because the indexing below would run past the end of a shorter list.
    ASSERT_EQ(urls.size(), 3);
    EXPECT_EQ(urls[0], QUrl::fromLocalFile("/tmp/a b.png"));
    EXPECT_EQ(urls[1].path(), "/tmp/c.png");
    EXPECT_EQ(urls[2].scheme(), "kivovesk");
}

// A path typed wrong is told by its name, in the interface language: a file
// that is not there, a folder; a file that is there and no image keeps the
// format's sentence.
TEST(VeskFileOpener, APathOfNoFileOrOfAFolderIsToldByItsName)
{
    loadVeskAppStrings();
    QTemporaryDir folder;
    const std::string missing = "\u0644\u0642\u0637\u0629 \u0627\u0644\u0634\u0627\u0634\u0629.png"; // "screenshot", Arabic
    const std::string holiday = "\u05d7\u05d5\u05e4\u05e9\u05d4\nsummer";                                 // a line break in it
    ASSERT_TRUE(QDir(folder.path()).mkdir(QString::fromStdString(holiday)));
    const QString text = folder.filePath("notes.txt");
    QFile file(text);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("not an image\n");
    // Closed before the rows run, so that the bytes are flushed and the opener finds the whole
    // content.
    file.close();
    struct Row {
        const char* language;
        QString path;
        std::string message;
    };
    // The expected sentences call nameInSentence themselves. They therefore check that the opener
    // passes the name through it, not what it does with right-to-left letters or a line break.
    const Row rows[] {
        { "en", folder.filePath(QString::fromStdString(missing)),
            "The file \u201c" + nameInSentence(missing) + "\u201d couldn\u2019t be opened because there is no such file." },
        { "vi", folder.filePath(QString::fromStdString(missing)),
            "Kh\u00f4ng th\u1ec3 m\u1edf t\u1ec7p \u201c" + nameInSentence(missing) + "\u201d v\u00ec t\u1ec7p kh\u00f4ng t\u1ed3n t\u1ea1i." },
        { "en", folder.filePath(QString::fromStdString(holiday)),
            "\u201c" + nameInSentence(holiday) + "\u201d couldn\u2019t be opened because it\u2019s a folder." },
        { "vi", folder.filePath(QString::fromStdString(holiday)),
            "Kh\u00f4ng th\u1ec3 m\u1edf \u201c" + nameInSentence(holiday) + "\u201d v\u00ec \u0111\u00f3 l\u00e0 m\u1ed9t th\u01b0 m\u1ee5c." },
        // The root folder's path has no last part: the path itself names it.
        { "en", "/", "\u201c" + nameInSentence("/") + "\u201d couldn\u2019t be opened because it\u2019s a folder." },
        { "en", text, "The file couldn\u2019t be opened because it isn\u2019t in the correct format." },
        { "vi", text, "Kh\u00f4ng th\u1ec3 m\u1edf t\u1ec7p v\u00ec t\u1ec7p kh\u00f4ng \u0111\u00fang \u0111\u1ecbnh d\u1ea1ng." },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.language) + " " + row.path.toStdString());
        setLanguageOverride(row.language);
        // Stays empty if nothing is thrown, which then differs from the sentence each row expects.
        std::string message;
        try {
            VeskFileOpener::openFiles({ QUrl::fromLocalFile(row.path) }, [](const std::filesystem::path&) {});
        } catch (const VeskOpenError& error) {
            message = error.what();
        }
        // The message was copied inside the catch, while the row's language was in force, so
        // changing the override here cannot alter what is compared.
        setLanguageOverride("");
        EXPECT_EQ(message, row.message);
    }
}
