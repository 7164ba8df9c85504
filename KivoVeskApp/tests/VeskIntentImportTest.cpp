/*
 * Feeds lists of files to the import and checks both what reached the opener and what is left on
 * disk. The fixture gives each test its own temporary folder, with a subfolder under which the
 * import makes its staging folders. A recording opener stands in for the editor: it looks at the
 * disk while it is being called, and the test counts the leftovers once the import has returned or
 * thrown. Success, refusal, a failure halfway and cancelling must all end with a count of zero.
 */
#include "KivoVeskApp/Shell/VeskIntentImport.h"
#include "KivoVeskApp/Shell/VeskOpenError.h"
#include "Platform/CancelledError.h"

#include <QtCore/QBuffer>
#include <QtCore/QTemporaryDir>
#include <QtGui/QImage>
#include <gtest/gtest.h>

#include <fstream>

using namespace kivo;

namespace veskIntentImportTestLocal {

// An opener that notes what it was asked to open, whether the file was there
// at that moment, and can refuse one name.
struct IntentOpener {
    // Filled after the refusal check, so a refused file does not appear here.
    std::vector<std::filesystem::path> opened;
    std::string refuse;
    // The returned function holds a pointer to this opener, so the opener must outlive the import.
    // It reads the first URL of each call and ignores others.
    VeskIntentImport::OpenFiles open()
    {
        return [this](const QList<QUrl>& urls) {
            const std::filesystem::path file = urls.at(0).toLocalFile().toStdString();
            // Existence has to be checked inside the call, because a staged copy is already
            // deleted when importFiles returns.
            EXPECT_TRUE(std::filesystem::exists(file));
            if (file.filename() == refuse)
                throw VeskOpenError::corruptFile();
            opened.push_back(file);
        };
    }
};

std::string intentPng()
{
    QImage image(3, 3, QImage::Format_RGB32);
    image.fill(Qt::blue);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes.toStdString();
}

}
using namespace veskIntentImportTestLocal;

class VeskIntentImportTest : public ::testing::Test {
protected:
    // A subfolder of its own, so that source files written next to it do not count as staging
    // folders. The tests create it themselves.
    std::filesystem::path parent() const { return folder.path().toStdString() + "/run"; }
    std::size_t stagingFolders() const
    {
        std::error_code ignored;
        if (!std::filesystem::exists(parent()))
            return 0;
        return std::distance(std::filesystem::directory_iterator(parent()), std::filesystem::directory_iterator());
    }
    QTemporaryDir folder;
    IntentOpener opener;
};

TEST_F(VeskIntentImportTest, FilesOpenWhereTheyAreOrFromAPrivateStagingFolderThatIsGoneAfterwards)
{
    const std::filesystem::path local = folder.path().toStdString() + "/shot.png";
    // The unnamed stream closes at the end of the statement, so the bytes are on disk before the
    // import reads them.
    std::ofstream(local) << intentPng();
    const std::filesystem::path mislabelled = folder.path().toStdString() + "/photo.bin";
    std::ofstream(mislabelled) << intentPng();
    std::filesystem::create_directories(parent());
    const std::vector<VeskIntentFile> files {
        { local, "shot.png", std::nullopt, {} },                          // opens where it is
        { mislabelled, "photo.bin", std::string("image/png"), {} },       // copied as photo.png
        { std::nullopt, "clipboard", std::string("image/jpeg"), "jpeg" }, // written as clipboard.jpeg
        { std::nullopt, "keep.png", std::nullopt, intentPng() },           // no type: the name stays
    };
    VeskIntentImport::importFiles(files, opener.open(), {}, parent());
    // Stops the test on a wrong count, since the lines below index up to 3.
    ASSERT_EQ(opener.opened.size(), 4u);
    EXPECT_EQ(opener.opened[0], local);
    EXPECT_EQ(opener.opened[1].filename(), "photo.png");
    // The folder is named after the file's place in the list, counted from 0: photo.bin is
    // files[1] and lands in "1", the clipboard entry in "2".
    EXPECT_EQ(opener.opened[1].parent_path().filename(), "1");
    // rfind from position 0 can match only at the start, which makes this a prefix test; the
    // extension is left open.
    EXPECT_EQ(opener.opened[2].filename().string().rfind("clipboard.", 0), 0u);
    EXPECT_EQ(opener.opened[2].parent_path().filename(), "2");
    EXPECT_EQ(opener.opened[3].filename(), "keep.png");
    EXPECT_EQ(opener.opened[1].parent_path().parent_path().filename().string().rfind("KivoVeskIntent-", 0), 0u);
    EXPECT_EQ(stagingFolders(), 0u);
}

TEST_F(VeskIntentImportTest, RefusesNamesThatLeaveTheirFolderAndTypesThatAreNoImage)
{
    std::filesystem::create_directories(parent());
    struct Case {
        const char* what;
        VeskIntentFile file;
    };
    const std::vector<Case> cases {
        { "two dots", { std::nullopt, "..", std::nullopt, "x" } },
        { "a dot", { std::nullopt, ".", std::nullopt, "x" } },
        { "nothing", { std::nullopt, "", std::nullopt, "x" } },
        { "a folder path", { std::nullopt, "a/", std::nullopt, "x" } },
        { "a video", { std::nullopt, "clip.mp4", std::string("video/mp4"), "x" } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_THROW(VeskIntentImport::importFiles({ c.file }, opener.open(), {}, parent()), VeskOpenError);
        // The opener is shared by all the cases, so a file let through by an earlier one would
        // show up here too.
        EXPECT_TRUE(opener.opened.empty());
        EXPECT_EQ(stagingFolders(), 0u);
    }
    // A path in the name keeps only its last piece, inside the staging folder.
    EXPECT_EQ(VeskIntentImport::stagedName({ std::nullopt, "../../etc/evil.png", std::nullopt, "" }), "evil.png");
    EXPECT_THROW(VeskIntentImport::importFiles({}, opener.open(), {}, parent()), VeskOpenError);
}

TEST_F(VeskIntentImportTest, ASecondFileThatFailsLeavesTheFirstOpenAndNoStagingFolder)
{
    std::filesystem::create_directories(parent());
    opener.refuse = "second.png";
    const std::vector<VeskIntentFile> files {
        { std::nullopt, "first.png", std::string("image/png"), intentPng() },
        { std::nullopt, "second.png", std::string("image/png"), intentPng() },
        { std::nullopt, "third.png", std::string("image/png"), intentPng() },
    };
    EXPECT_THROW(VeskIntentImport::importFiles(files, opener.open(), {}, parent()), VeskOpenError);
    // The refusal ends the loop over the files: "third.png" is not tried, and "first.png" is not
    // taken back.
    ASSERT_EQ(opener.opened.size(), 1u);
    EXPECT_EQ(opener.opened[0].filename(), "first.png");
    EXPECT_EQ(stagingFolders(), 0u);
    // Cancelled before the first file: nothing is written.
    EXPECT_THROW(VeskIntentImport::importFiles(files, opener.open(), [] { return true; }, parent()), CancelledError);
    // Still the one file from the import above, as the opener is not reset between the two.
    EXPECT_EQ(opener.opened.size(), 1u);
}
