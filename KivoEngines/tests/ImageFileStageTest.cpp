/*
 * Checks that saving an image never leaves half a file under the wanted name, and that staging
 * files of killed writers are cleaned up. Bytes go into a staging file in the target folder first
 * and are then placed under the final name. A leftover can be removed in two ways, both tested
 * here: by the next image write into the same folder, or by the journal at the next start. The
 * remaining tests cover a taken name, a full disk and a read-only folder.
 */
#include "KivoEngines/Image/ImageFileStaging.h"
#include "KivoEngines/Image/ImageToolIO.h"
#include "KivoCore/Jobs/FileWriteError.h"

#include "testsupport/FileContents.h"
#include "testsupport/PrivateMounts.h"
#include "testsupport/TemporaryFolder.h"
#include "testsupport/KilledWriter.h"
#include "testsupport/ScopedEnvironment.h"
#include "Platform/StagingJournal.h"

#include <gtest/gtest.h>

#include <QtCore/QRandomGenerator>

#include <fstream>

#include <fcntl.h>
#include <set>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kivo {
namespace {

namespace fs = std::filesystem;

// A file as a killed writer leaves it: written a minute before now.
void leaveImageStage(const fs::path& path)
{
    // The stream is a temporary and closes at the end of this statement, before the times are set;
    // a later flush would move the modification time to now again.
    std::ofstream(path) << "half an image";
    timespec times[2];
    ::clock_gettime(CLOCK_REALTIME, &times[0]);
    times[0].tv_sec -= 60;
    // Both the access and the modification time are set, in the order utimensat expects them.
    times[1] = times[0];
    ::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW);
}

TEST(ImageFileStage, TheNextWriteIntoAFolderRemovesStagesThatAKilledWriterLeft)
{
    test::TemporaryFolder folder;
    // Three names have the full staging form and differ only in their state: abandoned, locked,
    // and a symbolic link. The fourth is a hidden file of another form, which the cleaning must
    // leave alone.
    const std::string stale = ".kivo-image-staging-3F2504E0-4F89-41D3-9A0C-0305E82C3301";
    const std::string busy = ".kivo-image-staging-7C9E6679-7425-40DE-944B-E07FC1F90AE7";
    const std::string linked = ".kivo-image-staging-16FD2706-8BAF-433B-82EB-8C7FADA847DA";
    const std::string notOurs = ".Kivo Vesk 2026-12-14 at 10.00.00.png.Ab12Cd";
    leaveImageStage(folder / stale);
    leaveImageStage(folder / busy);
    leaveImageStage(folder / notOurs);
    leaveImageStage(folder / "photo.png");
    fs::create_symlink(folder / "photo.png", folder / linked);
    // A writer at work in another process holds its stage's lock.
    const int held = ::open((folder / busy).c_str(), O_RDONLY | O_CLOEXEC);
    // A flock lock belongs to the open file and not to the process, so this descriptor blocks the
    // writer below just as another process would.
    ASSERT_EQ(::flock(held, LOCK_EX), 0);

    writeImageFileAtomically(folder / "shot.png", "the image");
    ::close(held);

    // Only the abandoned stage is gone. The link stays, and the next line shows that the photo it
    // points to was not touched either.
    EXPECT_EQ(test::folderEntryNames(folder.path()), (std::set<std::string> { busy, linked, notOurs, "photo.png", "shot.png" }));
    EXPECT_EQ(test::readFile(folder / "photo.png"), "half an image");
    EXPECT_EQ(test::readFile(folder / "shot.png"), "the image");
    EXPECT_TRUE(ImageFileStage::isStagingName(stale));
    // The name must match as a whole, since a match leads to deletion: no identifier, lowercase
    // digits, something after the identifier, and no leading dot are each refused.
    for (const char* name : { ".kivo-image-staging-", ".kivo-image-staging-3f2504e0-4f89-41d3-9a0c-0305e82c3301",
             ".kivo-image-staging-3F2504E0-4F89-41D3-9A0C-0305E82C3301.png", "kivo-image-staging-3F2504E0-4F89-41D3-9A0C-0305E82C3301" })
        EXPECT_FALSE(ImageFileStage::isStagingName(name)) << name;
}

TEST(ImageFileStage, PlacingWithoutReplacingKeepsTheStageWhenTheNameIsTaken)
{
    test::TemporaryFolder folder;
    folder.write("taken.png", "the user's");
    ImageFileStage stage(folder / "taken.png", "new", fs::perms(0644));
    // A refusal must not use up the stage: the next line places the same bytes under a free name,
    // which is how a caller can try numbered names in turn.
    EXPECT_FALSE(stage.placeWithoutReplacing(folder / "taken.png"));
    EXPECT_TRUE(stage.placeWithoutReplacing(folder / "taken (2).png"));
    EXPECT_EQ(test::readFile(folder / "taken.png"), "the user's");
    EXPECT_EQ(test::readFile(folder / "taken (2).png"), "new");
    // Checked while `stage` is still alive, so placing the file already took the staging name away
    // and did not leave that to the destructor.
    EXPECT_EQ(test::folderEntryNames(folder.path()), (std::set<std::string> { "taken.png", "taken (2).png" }));
}

// Image writes into a full disk and a read-only folder fail as write errors
// that say so, name the file asked for and leave nothing behind.
TEST(ImageFileStage, AFullDiskAndAReadOnlyFolderAreWriteErrorsNotEncodingOnes)
{
    // Mounting needs a namespace of its own, so the test runs itself again inside one and returns
    // here; the mounts are then not seen by the rest of the system.
    if (!test::inPrivateMountNamespace())
        return test::runInPrivateMountNamespace();
    test::TemporaryFolder folder;
    fs::create_directories(folder / "full");
    fs::create_directories(folder / "readonly");
    test::mountPrivateTmpfs(folder / "full", 16 * 1024, false);
    test::mountPrivateTmpfs(folder / "readonly", 16 * 1024, true);
    // Noise: it cannot compress below the 16 KB of the small disk.
    QImage noise(200, 200, QImage::Format_RGB32);
    // 200 x 200 pixels with three random bytes each are about 120,000 bytes, against the 16,384 of
    // the disk.
    for (int y = 0; y < noise.height(); ++y)
        for (int x = 0; x < noise.width(); ++x)
            noise.setPixel(x, y, QRandomGenerator::global()->generate() | 0xFF000000u);

    struct Case {
        const char* folder;
        ImageFormat format;
        const char* name;
        std::string message;
    };
    // PNG and WebP are both tried because each must report the full disk as such, and not as a
    // failure to encode. The marks around the names isolate their text direction, so a name
    // written from right to left cannot reorder the sentence.
    const Case cases[] = {
        { "full", ImageFormat::png, "shot.png",
            "The file \u201c\u2068shot.png\u2069\u201d couldn\u2019t be saved because there isn\u2019t enough space on the disk." },
        { "full", ImageFormat::webp, "shot.webp",
            "The file \u201c\u2068shot.webp\u2069\u201d couldn\u2019t be saved because there isn\u2019t enough space on the disk." },
        { "readonly", ImageFormat::png, "shot.png",
            "The file \u201c\u2068shot.png\u2069\u201d couldn\u2019t be saved because the folder \u201c\u2068readonly\u2069\u201d is on a read-only disk." },
    };
    for (const Case& c : cases) {
        try {
            // Only a FileWriteError is caught, so an encoding error would leave the loop and fail
            // the test.
            ImageToolIO::write(noise, c.format, 0.95, folder / c.folder / c.name);
            ADD_FAILURE() << c.folder << " " << c.name << ": written";
        } catch (const FileWriteError& error) {
            EXPECT_EQ(std::string(error.what()), c.message);
        }
        // Neither a partial picture nor a staging file may stay; on the full disk it would go on
        // taking up the space.
        EXPECT_TRUE(test::folderEntryNames(folder / c.folder).empty()) << c.folder << " " << c.name;
    }
}


// An image save killed while its bytes are staged leaves the stage in the
// user's folder; the next start removes it, though no image may ever be
// written into that folder again.
TEST(ImageFileStage, AStageAKilledWriterLeftGoesAtTheNextStart)
{
    test::TemporaryFolder state;
    test::TemporaryFolder folder;
    test::ScopedEnvironment environment;
    // Keeps the journal in a folder of the test, so the recovery below does not touch the records
    // of the account that runs it.
    environment.set("XDG_STATE_HOME", state.path().string());
    ASSERT_TRUE(test::killedWhileWriting([&] {
        // The name holds Hebrew letters and a line break, so a journal that kept one plain path
        // per line would lose the stage. The process dies while the object is alive, so its
        // destructor cannot clean up.
        const ImageFileStage stage(folder / "שלום\nshot.png", "half an image", fs::perms::owner_read | fs::perms::owner_write);
        test::killThisProcess();
    }));
    // Without this the final check would also pass when nothing had been staged.
    ASSERT_EQ(test::folderEntryNames(folder.path()).size(), 1u) << "the killed save left no stage";
    // Nothing is written into the folder in between, so the journal is the only way to find the
    // stage.
    StagingJournal::recoverAbandoned();
    EXPECT_TRUE(test::folderEntryNames(folder.path()).empty());
}

}
}
