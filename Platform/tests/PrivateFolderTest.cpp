/*
 * Checks PrivateFolder against real folders in a temporary place: which it creates, which it
 * repairs and which it refuses. Together the cases draw one line: a folder of ours that others may
 * only read is tightened to 0700, while one that others may write to, a link, a file or another
 * user's folder throws a filesystem_error. The helpers turn a folder into its mode and a call into
 * its error number, so that the tests compare plain integers. The later tests set the XDG
 * variables and HOME first, because the folder functions are expected to follow the environment as
 * it stands when they are called.
 */
#include "Platform/PrivateFolder.h"

#include "testsupport/ScopedEnvironment.h"
#include "testsupport/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

using namespace kivo;
namespace fs = std::filesystem;

namespace privateFolderTestLocal {

// Uses lstat, so a link reports its own mode and not its target's. The mask keeps the setuid,
// setgid and sticky bits too, so a comparison with 0700 also demands that none of those is set.
// For a missing path the zeroed struct gives 0, which fails such a comparison.
mode_t folderModeOf(const fs::path& path)
{
    struct stat info {};
    ::lstat(path.c_str(), &info);
    return info.st_mode & 07777;
}

// Gives 0 when ensure accepts the path and otherwise the errno value inside the filesystem_error.
// An exception of another type passes through and fails the calling test.
int errorOf(const fs::path& path)
{
    try {
        PrivateFolder::ensure(path);
    } catch (const fs::filesystem_error& error) {
        return error.code().value();
    }
    return 0;
}

// One way a path can be unacceptable. The prepare function builds it below the root and returns
// the path to try, which need not exist. The name also becomes the test's suffix, so it must be
// unique and made of letters, digits or underscores.
struct RefusedCase {
    const char* name;
    std::function<fs::path(const fs::path& root)> prepare;
    int error;
};

class PrivateFolderRefuses : public ::testing::TestWithParam<RefusedCase> { };

}
using namespace privateFolderTestLocal;

TEST(PrivateFolder, CreatesMissingFoldersWithOwnerOnlyRights)
{
    test::TemporaryFolder folder;
    auto oldMask = ::umask(0); // even a permissive umask must not widen them
    auto made = PrivateFolder::ensure(folder / "a/b/c");
    ::umask(oldMask);
    EXPECT_EQ(made, folder / "a/b/c");
    // Every level that had to be created is checked, not just the last one.
    for (const char* part : { "a", "a/b", "a/b/c" }) {
        EXPECT_TRUE(fs::is_directory(folder / part)) << part;
        EXPECT_EQ(folderModeOf(folder / part), 0700u) << part;
    }
    // A second call checks the folder that is there and accepts it.
    EXPECT_EQ(PrivateFolder::ensure(folder / "a/b/c"), made);
    // As fs::path values, "a/b/c/" and "a/b/c" differ, so this also requires the result to come
    // back without the trailing slash.
    EXPECT_EQ(PrivateFolder::ensure(folder / "a/b/c/"), made);
}

TEST_P(PrivateFolderRefuses, ARefusedFolderThrowsAndIsLeftAlone)
{
    // The name is wrapped in a std::string because comparing two char pointers would compare
    // addresses. The check comes before prepare, whose chown would fail for an ordinary user.
    if (std::string(GetParam().name) == "anotherOwner" && ::geteuid() != 0)
        GTEST_SKIP() << "giving a folder away needs root";
    test::TemporaryFolder folder;
    auto path = GetParam().prepare(folder.path());
    // Starts zeroed because the path below a regular file cannot be examined: there both lstat
    // calls fail and the comparisons see equal zeros. For the link case it is the link itself that
    // is compared.
    struct stat before {};
    ::lstat(path.c_str(), &before);
    EXPECT_EQ(errorOf(path), GetParam().error);
    struct stat after {};
    ::lstat(path.c_str(), &after);
    EXPECT_EQ(before.st_mode, after.st_mode);
    EXPECT_EQ(before.st_uid, after.st_uid);
}

INSTANTIATE_TEST_SUITE_P(Cases, PrivateFolderRefuses,
    ::testing::Values(
        RefusedCase { "linkToAPrivateFolder",
            [](const fs::path& root) {
                fs::create_directory(root / "real");
                // The target is acceptable by itself, so the link is the only ground for refusal.
                fs::permissions(root / "real", fs::perms(0700));
                fs::create_directory_symlink(root / "real", root / "link");
                return root / "link";
            },
            ENOTDIR },
        RefusedCase { "openToEveryone",
            [](const fs::path& root) {
                fs::create_directory(root / "wide");
                // The mode is set separately because create_directory is subject to the umask:
                // with 022, 0777 would become 0755, which is repaired and not refused.
                fs::permissions(root / "wide", fs::perms(0777));
                return root / "wide";
            },
            EACCES },
        RefusedCase { "groupMayWrite",
            [](const fs::path& root) {
                fs::create_directory(root / "group");
                // Group gets write and search (2 + 1 = 3) and others get nothing, so the group's
                // write bit alone must be enough.
                fs::permissions(root / "group", fs::perms(0730));
                return root / "group";
            },
            EACCES },
        RefusedCase { "othersMayWriteOnly",
            [](const fs::path& root) {
                fs::create_directory(root / "drop");
                // Others hold the write bit without read or search, and that bit alone must lead
                // to refusal.
                fs::permissions(root / "drop", fs::perms(0702));
                return root / "drop";
            },
            EACCES },
        RefusedCase { "anotherOwner",
            [](const fs::path& root) {
                fs::create_directory(root / "theirs");
                fs::permissions(root / "theirs", fs::perms(0700));
                // The mode stays 0700, leaving the owner as the only thing wrong. ADD_FAILURE is
                // used because the fatal macros return void and cannot stand in a lambda that
                // returns a path.
                if (::chown((root / "theirs").c_str(), 65534, 65534) != 0)
                    ADD_FAILURE() << "chown failed";
                return root / "theirs";
            },
            EPERM },
        RefusedCase { "aRegularFile",
            [](const fs::path& root) {
                // The temporary stream is closed at the end of this statement, so the file is
                // complete before its path is returned.
                std::ofstream(root / "file") << "x";
                return root / "file";
            },
            ENOTDIR },
        RefusedCase { "belowARegularFile",
            [](const fs::path& root) {
                std::ofstream(root / "file") << "x";
                // The last part does not exist and cannot be created, since its parent is a file.
                return root / "file" / "below";
            },
            ENOTDIR }),
    [](const auto& info) { return std::string(info.param.name); });

// An older umask or a copy left one of our folders readable by others: no one
// else could write into it, so it is made private again instead of refused
// (which would leave the app without its preferences or its runtime folder).
TEST(PrivateFolder, OurFolderThatOthersMayOnlyReadIsMadePrivate)
{
    // None of these modes has a group or other write bit: each gives 0 when masked with 0022.
    for (const mode_t mode : { mode_t(0755), mode_t(0750), mode_t(0711), mode_t(0705) }) {
        // The trace prints the mode in decimal, so a failure for 0755 shows 493.
        SCOPED_TRACE(mode);
        test::TemporaryFolder folder;
        fs::create_directory(folder / "kivo");
        // The file inside shows that the folder is changed in place and not removed and made anew.
        std::ofstream(folder / "kivo" / "kept.json") << "{}";
        ::chmod((folder / "kivo").c_str(), mode);
        EXPECT_EQ(errorOf(folder / "kivo"), 0);
        EXPECT_EQ(folderModeOf(folder / "kivo"), 0700u);
        EXPECT_TRUE(fs::exists(folder / "kivo" / "kept.json"));
    }
}

TEST(PrivateFolder, AppFoldersLiveUnderTheXdgFolders)
{
    test::TemporaryFolder folder;
    test::ScopedEnvironment environment;
    environment.set("XDG_CACHE_HOME", (folder / "cache").string());
    environment.set("XDG_DATA_HOME", (folder / "data").string());
    environment.set("XDG_STATE_HOME", (folder / "state").string());
    environment.set("XDG_CONFIG_HOME", (folder / "config").string());
    environment.set("XDG_RUNTIME_DIR", (folder / "run").string());
    // Only the runtime base exists beforehand; the other four bases are missing and must be
    // created along with the app folder.
    fs::create_directories(folder / "run");

    // Building this array is what calls the five functions and creates the folders, so the
    // variables must be set before it.
    const std::pair<fs::path, fs::path> expected[] = {
        { PrivateFolder::cache(), folder / "cache/kivo-vesk" },
        { PrivateFolder::data(), folder / "data/kivo-vesk" },
        { PrivateFolder::state(), folder / "state/kivo-vesk" },
        { PrivateFolder::config(), folder / "config/kivo-vesk" },
        { PrivateFolder::runtime(), folder / "run/kivo-vesk" },
    };
    for (const auto& [got, want] : expected) {
        EXPECT_EQ(got, want);
        EXPECT_EQ(folderModeOf(want), 0700u) << want;
    }
}

TEST(PrivateFolder, FallsBackToTheHomeFoldersWhenXdgIsUnsetOrRelative)
{
    test::TemporaryFolder folder;
    test::ScopedEnvironment environment;
    environment.set("HOME", folder.path().string());
    environment.unset("XDG_CACHE_HOME");
    environment.set("XDG_DATA_HOME", "relative/data"); // not absolute: ignored
    environment.unset("XDG_STATE_HOME");
    environment.unset("XDG_CONFIG_HOME");
    environment.unset("XDG_RUNTIME_DIR");

    EXPECT_EQ(PrivateFolder::cache(), folder / ".cache/kivo-vesk");
    EXPECT_EQ(PrivateFolder::data(), folder / ".local/share/kivo-vesk");
    EXPECT_EQ(PrivateFolder::state(), folder / ".local/state/kivo-vesk");
    EXPECT_EQ(PrivateFolder::config(), folder / ".config/kivo-vesk");
    // With no runtime folder from the session, a subfolder of the app's cache folder takes its
    // place.
    EXPECT_EQ(PrivateFolder::runtime(), folder / ".cache/kivo-vesk/run");
    EXPECT_EQ(folderModeOf(folder / ".cache/kivo-vesk/run"), 0700u);
}

TEST(PrivateFolder, AnAppFolderPlantedWithWideRightsIsRefused)
{
    test::TemporaryFolder folder;
    test::ScopedEnvironment environment;
    environment.set("XDG_CACHE_HOME", folder.path().string());
    fs::create_directory(folder / "kivo-vesk");
    fs::permissions(folder / "kivo-vesk", fs::perms(0777));
    // The app folders follow the same refusal rule as ensure: 0777 lets others write, so the call
    // throws and does not repair the folder.
    EXPECT_THROW(PrivateFolder::cache(), fs::filesystem_error);
}
