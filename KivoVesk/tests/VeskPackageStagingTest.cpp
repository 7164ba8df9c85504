#include "KivoVesk/VeskDocumentArchive.h"
#include "KivoVesk/VeskPackageStaging.h"

#include "testsupport/TemporaryFolder.h"
#include "testsupport/FileContents.h"
#include "testsupport/KilledWriter.h"
#include "testsupport/ScopedEnvironment.h"
#include "Platform/StagingJournal.h"

#include <QtCore/QUuid>
#include <QtGui/QImage>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <fstream>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace kivo;
namespace fs = std::filesystem;

namespace {

std::string stagingName()
{
    return std::string(VeskPackageStaging::namePrefix) + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toStdString();
}

// A folder as a killed writer left it: a copy of a package, last changed an hour ago.
fs::path leftover(const fs::path& folder, const std::string& name)
{
    const fs::path path = folder / name;
    fs::create_directory(path);
    std::ofstream(path / "manifest.json") << "{}";
    const timespec anHourAgo[2] = { { ::time(nullptr) - 3600, 0 }, { ::time(nullptr) - 3600, 0 } };
    ::utimensat(AT_FDCWD, path.c_str(), anHourAgo, AT_SYMLINK_NOFOLLOW);
    return path;
}

VeskDocument smallDocument()
{
    QImage image(8, 6, QImage::Format_RGBA8888_Premultiplied);
    image.fill(Qt::blue);
    return VeskDocument(image, 1.0);
}

TEST(VeskPackageStaging, AWriteRemovesOnlyItsOwnAbandonedStagingFolders)
{
    test::TemporaryFolder folder;
    const fs::path abandoned = leftover(folder.path(), stagingName());
    const fs::path alsoAbandoned = leftover(folder.path(), stagingName());
    // A writer still at work holds the lock on its staging folder.
    const fs::path live = leftover(folder.path(), stagingName());
    const int liveLock = ::open(live.c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_EQ(::flock(liveLock, LOCK_EX), 0);
    // Names of anything else stay, however old: a recent entry named by a bare
    // UUID, near misses of the pattern, and a link that matches it.
    const fs::path entry = leftover(folder.path(), QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toStdString());
    const fs::path lowerCase = leftover(folder.path(),
        std::string(VeskPackageStaging::namePrefix) + QUuid::createUuid().toString(QUuid::WithoutBraces).toLower().toStdString());
    const fs::path suffixed = leftover(folder.path(), stagingName() + ".old");
    const fs::path elsewhere = leftover(folder.path(), "elsewhere");
    const fs::path link = folder / stagingName();
    fs::create_directory_symlink(elsewhere, link);
    const fs::path file = folder / stagingName();
    std::ofstream(file) << "not a folder";

    VeskDocumentArchive::write(smallDocument(), folder / "capture.kivovesk");

    EXPECT_FALSE(fs::exists(abandoned));
    EXPECT_FALSE(fs::exists(alsoAbandoned));
    EXPECT_TRUE(fs::exists(live / "manifest.json")) << "a live writer's folder was taken";
    for (const auto& kept : { entry, lowerCase, suffixed, elsewhere })
        EXPECT_TRUE(fs::exists(kept / "manifest.json")) << kept.filename();
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_TRUE(fs::is_regular_file(file));
    EXPECT_EQ(VeskDocumentArchive::read(folder / "capture.kivovesk").layers.size(), 1u);
    ::close(liveLock);
}

TEST(VeskPackageStaging, AFolderChangedSinceTheWriteBeganIsNotStale)
{
    test::TemporaryFolder folder;
    const fs::path fresh = folder / stagingName();
    fs::create_directory(fresh);
    const timespec later[2] = { { ::time(nullptr) + 3600, 0 }, { ::time(nullptr) + 3600, 0 } };
    ::utimensat(AT_FDCWD, fresh.c_str(), later, AT_SYMLINK_NOFOLLOW);
    VeskDocumentArchive::write(smallDocument(), folder / "capture.kivovesk");
    EXPECT_TRUE(fs::exists(fresh));
}

TEST(VeskPackageStaging, NamesAreThePrefixAndACanonicalUUID)
{
    EXPECT_TRUE(VeskPackageStaging::isStagingName(stagingName()));
    EXPECT_FALSE(VeskPackageStaging::isStagingName(".vesk-staging-"));
    EXPECT_FALSE(VeskPackageStaging::isStagingName(QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toStdString()));
    EXPECT_FALSE(VeskPackageStaging::isStagingName(".vesk-staging-{" + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toStdString().substr(1)));
}

}

// A package save killed while it is staged leaves a full copy of the capture
// in the user's folder; the next start removes it, though nothing may ever be
// saved into that folder again.
TEST(VeskPackageStaging, AFolderAKilledWriterLeftGoesAtTheNextStart)
{
    test::TemporaryFolder state;
    test::TemporaryFolder folder;
    test::ScopedEnvironment environment;
    environment.set("XDG_STATE_HOME", state.path().string());
    ASSERT_TRUE(test::killedWhileWriting([&] {
        const VeskPackageStaging staging(folder.path());
        std::ofstream(staging.path() / "manifest.json") << "{}";
        test::killThisProcess();
    }));
    ASSERT_EQ(test::folderEntryNames(folder.path()).size(), 1u) << "the killed save left no staging folder";
    StagingJournal::recoverAbandoned();
    EXPECT_TRUE(test::folderEntryNames(folder.path()).empty());
}
