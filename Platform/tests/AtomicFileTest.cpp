/*
 * Exercises atomic writes, moves that refuse to replace, and path exchange against a real file
 * system. Tests set up files in a temporary folder, make a call, and compare contents, rights and
 * error codes with what they expect. Listing the folder afterwards is the recurring check, since a
 * leftover staging file shows up there as an extra name. The cross-device tests also need /dev/shm
 * to be a different file system, and clean up what they make there themselves.
 */
#include "testsupport/FileContents.h"
#include "testsupport/FileSizeLimit.h"
#include "Platform/AtomicFile.h"

#include "testsupport/PeerRequirement.h"
#include "testsupport/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <sstream>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace kivo;
namespace fs = std::filesystem;

namespace {

using kivo::test::FileSizeLimit;
using kivo::test::readFile;

// lstat reports on a link itself and not on its target. The mask keeps the permission, setuid,
// setgid and sticky bits and drops the file type, so the result compares directly with values such
// as 0600.
mode_t modeOf(const fs::path& path)
{
    struct stat info {};
    ::lstat(path.c_str(), &info);
    return info.st_mode & 07777;
}

// Everything in the folder: a failed write must leave no staging file behind.
std::vector<std::string> entries(const fs::path& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    // Directory iteration has no defined order, so names are sorted before being compared with a
    // fixed list.
    std::sort(names.begin(), names.end());
    return names;
}

// Turns an expected failure into a number: 0 means the call returned normally. Exceptions other
// than filesystem_error pass through and fail the test.
int errorOf(const std::function<void()>& call)
{
    try {
        call();
    } catch (const fs::filesystem_error& error) {
        return error.code().value();
    }
    return 0;
}

}

class AtomicFile : public ::testing::Test {
protected:
    test::TemporaryFolder folder;
};

TEST_F(AtomicFile, WritesANewFileWithOwnerOnlyRights)
{
    auto target = folder / "out.json";
    writeFileAtomically(target, "{\"a\":1}");
    EXPECT_EQ(readFile(target), "{\"a\":1}");
    EXPECT_EQ(modeOf(target), 0600u);
    EXPECT_EQ(entries(folder.path()), (std::vector<std::string> { "out.json" }));
}

TEST_F(AtomicFile, ReplacesAnExistingFileWholeWithTheRequestedRights)
{
    // The old contents are far longer than the new three bytes, so an overwrite in place without
    // truncation would leave a visible tail.
    auto target = folder.write("out.txt", std::string(10000, 'o'));
    writeFileAtomically(target, "new", { .permissions = fs::perms(0644) });
    EXPECT_EQ(readFile(target), "new");
    EXPECT_EQ(modeOf(target), 0644u);
    EXPECT_EQ(entries(folder.path()), (std::vector<std::string> { "out.txt" }));
}

TEST_F(AtomicFile, WritesEmptyAndBinaryContent)
{
    auto target = folder / "blob";
    // The explicit length is needed because the first byte is NUL; built from the pointer alone,
    // the string would be empty.
    std::string bytes("\0\xff\n\0", 4);
    writeFileAtomically(target, bytes);
    EXPECT_EQ(readFile(target), bytes);
    // The file already holds four bytes here, so an empty write has to replace them and not count
    // as nothing to do.
    writeFileAtomically(target, "");
    EXPECT_EQ(readFile(target), "");
}

TEST_F(AtomicFile, NoReplaceRefusesAnExistingFileAndLeavesItUntouched)
{
    auto target = folder.write("keep.txt", "original");
    EXPECT_EQ(errorOf([&] { writeFileAtomically(target, "intruder", { .replace = ReplaceMode::noReplace }); }), EEXIST);
    EXPECT_EQ(readFile(target), "original");
    EXPECT_EQ(entries(folder.path()), (std::vector<std::string> { "keep.txt" }));

    auto fresh = folder / "fresh.txt";
    // The same mode must still create a file when the name is free.
    writeFileAtomically(fresh, "first", { .replace = ReplaceMode::noReplace });
    EXPECT_EQ(readFile(fresh), "first");
}

TEST_F(AtomicFile, NoReplaceRefusesADanglingLinkToo)
{
    auto target = folder / "link";
    // fs::exists() follows links and would call this name free, so the refusal has to come from
    // the link's own presence. The last check shows that nothing was written through it either.
    fs::create_symlink(folder / "nowhere", target);
    EXPECT_EQ(errorOf([&] { writeFileAtomically(target, "x", { .replace = ReplaceMode::noReplace }); }), EEXIST);
    EXPECT_FALSE(fs::exists(folder / "nowhere"));
}

TEST_F(AtomicFile, AWriteThatFailsPartWayLeavesTheOldFileWhole)
{
    auto target = folder.write("doc.json", "old contents");
    int error;
    {
        // The payload is 1 << 20 = 1048576 bytes against a limit of 4096, so the failure comes
        // from the size of the data and not from opening the file. The limit object lives just for
        // this block, ending before the results are read.
        FileSizeLimit limit(4096);
        error = errorOf([&] { writeFileAtomically(target, std::string(1 << 20, 'n')); });
    }
    EXPECT_EQ(error, EFBIG);
    EXPECT_EQ(readFile(target), "old contents");
    EXPECT_EQ(entries(folder.path()), (std::vector<std::string> { "doc.json" }));
}

// One row of the failure table: prepare builds the obstacle under the given root and returns the
// path to write to, and error is the errno value expected from that write.
struct FailingTarget {
    const char* name;
    std::function<fs::path(const fs::path& root)> prepare;
    int error;
};

class AtomicFileFailure : public ::testing::TestWithParam<FailingTarget> { };

TEST_P(AtomicFileFailure, ThrowsTheCauseAndLeavesNoStagingFile)
{
    test::TemporaryFolder folder;
    auto target = GetParam().prepare(folder.path());
    // The listing is taken after prepare has run, so the obstacle's own files belong to the
    // expected state and just a staging file would make a difference.
    auto before = entries(folder.path());
    EXPECT_EQ(errorOf([&] { writeFileAtomically(target, "bytes"); }), GetParam().error);
    EXPECT_EQ(entries(folder.path()), before);
}

INSTANTIATE_TEST_SUITE_P(Cases, AtomicFileFailure,
    ::testing::Values(
        FailingTarget { "parentIsAFile",
            [](const fs::path& root) {
                // The temporary stream closes at the end of the statement, so the file is complete
                // before the path below it is used.
                std::ofstream(root / "file") << "x";
                return root / "file" / "target";
            },
            ENOTDIR },
        FailingTarget { "parentMissing", [](const fs::path& root) { return root / "missing" / "target"; }, ENOENT },
        FailingTarget { "targetIsAFolder",
            [](const fs::path& root) {
                fs::create_directory(root / "folder");
                // The file inside makes the folder non-empty, so replacing it would lose data.
                std::ofstream(root / "folder" / "inside") << "keep";
                return root / "folder";
            },
            EISDIR }),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(AtomicFile, StagingFilesAreHiddenUniqueAndPrivate)
{
    auto target = folder / "report.pdf";
    // Two calls for one target, with the first file still present, must give different names.
    auto first = makeStagingFile(target);
    auto second = makeStagingFile(target);
    EXPECT_NE(first, second);
    for (const auto& staging : { first, second }) {
        EXPECT_EQ(staging.parent_path(), folder.path());
        auto name = staging.filename().string();
        // rfind with position 0 can match just at the start, which makes this a prefix test.
        EXPECT_EQ(name.rfind(".report.pdf.", 0), 0u) << name;
        // The prefix has 12 characters and the random part 6, so the name has 18; the X's stand
        // for the length and not for the text.
        EXPECT_EQ(name.size(), std::string(".report.pdf.XXXXXX").size());
        EXPECT_TRUE(fs::is_regular_file(staging));
        EXPECT_EQ(fs::file_size(staging), 0u);
        EXPECT_EQ(modeOf(staging), 0600u);
    }
}

// A name of 255 bytes (the most a name may have) is written, replaced and kept
// out of the way as any other: its staging name is cut to fit, at a character.
TEST_F(AtomicFile, ANameOfTheLongestLengthIsWrittenAndReplaced)
{
    std::string name;
    // The loop stops at 250 bytes (125 characters), because another pair would make 252. With
    // ".txt" the name has 254 bytes.
    while (name.size() + 2 <= 251)
        name += "\xC3\xA9"; // é: two bytes, so a cut can fall inside one
    name += ".txt";
    ASSERT_LE(name.size(), 255u);
    const auto target = folder / name;
    writeFileAtomically(target, "first");
    writeFileAtomically(target, "second");
    EXPECT_EQ(readFile(target), "second");
    const auto staging = makeStagingFile(target);
    // Uncut, a leading dot, the 254 bytes, another dot and six random characters would make 262,
    // over the limit of 255.
    EXPECT_LE(staging.filename().string().size(), 255u);
    EXPECT_EQ(staging.filename().string().rfind(".\xC3\xA9", 0), 0u);
    // This staging file was made by the test itself, so it is removed before the listing that
    // checks what the two writes left.
    fs::remove(staging);
    EXPECT_EQ(entries(folder.path()), (std::vector<std::string> { name })) << "no staging file stays behind";
}

TEST_F(AtomicFile, MoveNoReplaceMovesAndRefusesAnExistingTarget)
{
    auto source = folder.write("a.txt", "A");
    auto target = folder / "b.txt";
    moveNoReplace(source, target);
    EXPECT_FALSE(fs::exists(source));
    EXPECT_EQ(readFile(target), "A");

    auto other = folder.write("c.txt", "C");
    // A refused move must leave both sides as they were, so source and target are read again.
    EXPECT_EQ(errorOf([&] { moveNoReplace(other, target); }), EEXIST);
    EXPECT_EQ(readFile(other), "C");
    EXPECT_EQ(readFile(target), "A");

    EXPECT_EQ(errorOf([&] { moveNoReplace(folder / "missing", folder / "d.txt"); }), ENOENT);
}

TEST_F(AtomicFile, MoveNoReplaceAcrossFileSystemsCopiesThenLinksIntoPlace)
{
    struct stat here {}, there {};
    // Different st_dev values mean different file systems, where a plain rename fails with EXDEV
    // and the move has to copy. The device numbers are compared after both stat calls have
    // succeeded.
    if (::stat(folder.path().c_str(), &here) != 0 || ::stat("/dev/shm", &there) != 0 || here.st_dev == there.st_dev)
        GTEST_SKIP() << "needs /dev/shm on another file system than the temporary folder";
    char pattern[] = "/dev/shm/kivo-test-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    fs::path elsewhere(pattern);

    std::string payload(300000, '\0');
    // The factor 31 is odd, so the pattern runs through all 256 byte values before repeating; a
    // lost or shifted byte then shows in the comparison.
    for (std::size_t i = 0; i < payload.size(); ++i)
        payload[i] = static_cast<char>(i * 31);
    auto source = elsewhere / "big.bin";
    std::ofstream(source, std::ios::binary) << payload;
    // 0640 differs from the 0600 that staging files get, so finding it on the target shows that
    // the source's rights were carried over.
    fs::permissions(source, fs::perms(0640));

    auto target = folder / "big.bin";
    moveNoReplace(source, target);
    EXPECT_FALSE(fs::exists(source));
    EXPECT_EQ(readFile(target), payload);
    EXPECT_EQ(modeOf(target), 0640u);
    EXPECT_EQ(entries(folder.path()), (std::vector<std::string> { "big.bin" }));

    auto second = elsewhere / "second.bin";
    std::ofstream(second) << "second";
    // The refusal must hold on the copying path too, with the source kept and no partial copy left
    // in the folder.
    EXPECT_EQ(errorOf([&] { moveNoReplace(second, target); }), EEXIST);
    EXPECT_EQ(readFile(second), "second");
    EXPECT_EQ(readFile(target), payload);
    EXPECT_EQ(entries(folder.path()), (std::vector<std::string> { "big.bin" }));
    // This folder lies outside the fixture's temporary folder, so the test removes it itself.
    fs::remove_all(elsewhere);
}

// A folder moved to another file system (archive extraction stages its
// folders in a private place that may be a tmpfs) arrives whole, never
// replaces, and a copy that cannot be made leaves the original whole.
TEST_F(AtomicFile, MoveNoReplaceMovesAFolderAcrossFileSystems)
{
    struct stat here {}, there {};
    // The device numbers are compared last, so they are read just when both stat calls filled them
    // in.
    const bool otherFileSystem = ::stat(folder.path().c_str(), &here) == 0 && ::stat("/dev/shm", &there) == 0 && here.st_dev != there.st_dev;
    SKIP_OR_FAIL_WITHOUT_PEER(otherFileSystem, "/dev/shm on another file system than the temporary folder");
    char pattern[] = "/dev/shm/kivo-test-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    const fs::path elsewhere(pattern);
    const fs::path source = elsewhere / "Photos";
    fs::create_directories(source / "Trip" / "Day 1");
    std::ofstream(source / "a.jpg", std::ios::binary) << std::string(70000, 'a');
    std::ofstream(source / "Trip" / "Day 1" / "b.txt") << "bee";
    fs::permissions(source / "a.jpg", fs::perms(0640));
    fs::permissions(source / "Trip", fs::perms(0750));
    // The link text is relative, so it still points at the moved a.jpg. Reading it back with
    // read_symlink below fails if the copy followed the link and made a regular file.
    fs::create_symlink("a.jpg", source / "latest");

    const fs::path target = folder / "Photos";
    moveNoReplace(source, target);
    EXPECT_FALSE(fs::exists(source));
    EXPECT_EQ(readFile(target / "a.jpg"), std::string(70000, 'a'));
    EXPECT_EQ(modeOf(target / "a.jpg"), 0640u);
    EXPECT_EQ(modeOf(target / "Trip"), 0750u);
    EXPECT_EQ(readFile(target / "Trip" / "Day 1" / "b.txt"), "bee");
    EXPECT_EQ(fs::read_symlink(target / "latest"), fs::path("a.jpg"));
    EXPECT_EQ(entries(folder.path()), (std::vector<std::string> { "Photos" })) << "no staging folder stays behind";

    // The name is taken: nothing is replaced and the folder stays where it was.
    const fs::path second = elsewhere / "Second";
    fs::create_directories(second);
    std::ofstream(second / "c.txt") << "sea";
    EXPECT_EQ(errorOf([&] { moveNoReplace(second, target); }), EEXIST);
    EXPECT_EQ(readFile(second / "c.txt"), "sea");
    // A merge into the existing folder would have put c.txt here, even without overwriting a file.
    EXPECT_FALSE(fs::exists(target / "c.txt"));
    EXPECT_EQ(entries(folder.path()), (std::vector<std::string> { "Photos" }));

    // A pipe cannot be carried over: the move fails and the original stays whole.
    ASSERT_EQ(::mkfifo((second / "pipe").c_str(), 0600), 0);
    // "Third" is a free name, so the error cannot come from a clash: EXDEV, the cause that ruled
    // out a rename, is what the caller sees.
    EXPECT_EQ(errorOf([&] { moveNoReplace(second, folder / "Third"); }), EXDEV);
    EXPECT_EQ(readFile(second / "c.txt"), "sea");
    EXPECT_EQ(entries(folder.path()), (std::vector<std::string> { "Photos" }));
    fs::remove_all(elsewhere);
}

TEST_F(AtomicFile, ExchangeSwapsTwoPathsInOneStep)
{
    auto first = folder.write("first", "1");
    // A file is swapped with a folder, so a result that merely copied contents could not pass: the
    // kinds have to change places too.
    fs::create_directory(folder / "second");
    folder.write("second/inside", "2");
    exchangePaths(first, folder / "second");
    EXPECT_TRUE(fs::is_directory(first));
    EXPECT_EQ(readFile(first / "inside"), "2");
    EXPECT_EQ(readFile(folder / "second"), "1");

    // An exchange needs both paths to exist; with one missing it fails and the other stays in
    // place.
    EXPECT_EQ(errorOf([&] { exchangePaths(folder / "second", folder / "missing"); }), ENOENT);
    EXPECT_EQ(readFile(folder / "second"), "1");
}
