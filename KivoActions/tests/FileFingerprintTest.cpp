/*
 * Checks, on real files in a temporary folder, which changes alter a fingerprint and which leave
 * it equal. A fingerprint has two parts: identity, which tells whether it is still the same item
 * on disk, and digest, which covers the state of that item and of what a folder contains. Most
 * tests take one, change something and take another. Writing a file also moves its modification
 * time, so fingerprintTouch() pins the time wherever a test must show that something else caused
 * the difference. The remaining tests cover the JSON form, cancellation and items that cannot be
 * fingerprinted.
 */
#include "KivoActions/Undo/FileFingerprint.h"
#include "KivoActions/Undo/UndoError.h"
#include "KivoActions/tests/FileActionDisk.h"
#include "KivoCore/Jobs/CurrentTask.h"
#include "Platform/CancelledError.h"
#include "testsupport/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <functional>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kivo {
namespace {

FileFingerprint fingerprintOf(const std::filesystem::path& path)
{
    return FileFingerprint::take(fileActionUrl(path));
}

// Sets one of an item's two times and keeps the other. utimensat() takes both, so the current pair
// is read first and one slot replaced: 0 is access, 1 is modification. Neither call follows a
// link. A failed ASSERT here ends only this helper, not the calling test.
void fingerprintTouch(const std::filesystem::path& path, long seconds, long nanoseconds, bool accessOnly)
{
    struct stat info {};
    ::lstat(path.c_str(), &info);
    struct timespec times[2] = { info.st_atim, info.st_mtim };
    times[accessOnly ? 0 : 1] = { seconds, nanoseconds };
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
}

TEST(FileFingerprint, RenamingOrMovingTheRootKeepsItButRenamingAnEntryInsideChangesIt)
{
    test::TemporaryFolder folder;
    std::filesystem::create_directories(folder / "tree/inner");
    fileActionWrite(folder / "tree/inner/a.txt", "alpha");
    fileActionWrite(folder / "tree/b.txt", "beta");
    const FileFingerprint before = fingerprintOf(folder / "tree");

    std::filesystem::create_directory(folder / "elsewhere");
    // The rename stays inside one temporary folder, so the root keeps its file number. Equality
    // afterwards shows that the root's own name and place do not count.
    std::filesystem::rename(folder / "tree", folder / "elsewhere/renamed");
    EXPECT_EQ(fingerprintOf(folder / "elsewhere/renamed"), before);

    std::filesystem::rename(folder / "elsewhere/renamed/inner/a.txt", folder / "elsewhere/renamed/inner/c.txt");
    const FileFingerprint after = fingerprintOf(folder / "elsewhere/renamed");
    EXPECT_EQ(after.identity, before.identity);
    EXPECT_NE(after.digest, before.digest);
}

// Each change is made to a fresh copy of the same small tree; only what an
// undo must notice may change the digest.
TEST(FileFingerprint, DigestFollowsContentModeTimeAndAttributesButNotAccessTime)
{
    struct Case {
        const char* what;
        std::function<void(const std::filesystem::path& file)> change;
        bool changesDigest;
    };
    const bool attrTools = test::fileActionHasAttrTools();
    // Each file starts as "hello" with a modification time of 1700000000 s and 1 ns. The first
    // change moves only the nanoseconds, from 1 to 2. The size and content changes put the time
    // back to 1 ns, so the time cannot be what alters the digest; "HELLO" has the same 5 bytes in
    // length, so there only the content can.
    std::vector<Case> cases = {
        { "modification time (nanoseconds only)", [](const auto& file) { fingerprintTouch(file, 1700000000, 2, false); }, true },
        { "permissions", [](const auto& file) { std::filesystem::permissions(file, std::filesystem::perms::owner_read); }, true },
        { "size", [](const auto& file) { std::filesystem::resize_file(file, 3); fingerprintTouch(file, 1700000000, 1, false); }, true },
        { "same-size content", [](const auto& file) { fileActionWrite(file, "HELLO"); fingerprintTouch(file, 1700000000, 1, false); }, true },
        { "access time", [](const auto& file) { fingerprintTouch(file, 1600000000, 0, true); }, false },
    };
    if (attrTools) {
        // Setting an extended attribute leaves the modification time alone, so these two changes
        // need no touch afterwards.
        cases.push_back({ "an added extended attribute", [](const auto& file) { test::fileActionSetXattr(file, "user.kivo.tag", "red"); }, true });
        cases.push_back({ "a changed attribute value",
            [](const auto& file) { test::fileActionSetXattr(file, "user.kivo.base", "two"); }, true });
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::TemporaryFolder folder;
        const auto file = folder / "hello.txt";
        fileActionWrite(file, "hello");
        if (attrTools)
            test::fileActionSetXattr(file, "user.kivo.base", "one");
        // Comes after the write and the attribute, since a later write would move the time again.
        fingerprintTouch(file, 1700000000, 1, false);
        const FileFingerprint before = fingerprintOf(file);
        c.change(file);
        const FileFingerprint after = fingerprintOf(file);
        EXPECT_EQ(after != before, c.changesDigest);
    }
    // Stands after the loop so that the cases which need no attribute tools have already run when
    // they are absent.
    SKIP_OR_FAIL_WITHOUT_PEER(attrTools, "setfattr and getfattr (package attr)");
}

TEST(FileFingerprint, LinkCoversItsOwnTargetTextNotTheTargetAndMayDangle)
{
    test::TemporaryFolder folder;
    fileActionWrite(folder / "target.txt", "one");
    std::filesystem::create_symlink("target.txt", folder / "link");
    const FileFingerprint link = fingerprintOf(folder / "link");

    fileActionWrite(folder / "target.txt", "two, longer");
    EXPECT_EQ(fingerprintOf(folder / "link"), link) << "the target was read through the link";

    std::filesystem::remove(folder / "target.txt");
    EXPECT_EQ(fingerprintOf(folder / "link"), link) << "a dangling link must still be fingerprinted";

    std::filesystem::remove(folder / "link");
    std::filesystem::create_symlink("other.txt", folder / "link");
    // Compares the digest alone: the link was made anew, so its identity could differ even if the
    // target text were ignored.
    EXPECT_NE(fingerprintOf(folder / "link").digest, link.digest);
}

TEST(FileFingerprint, HiddenEntriesCountAndAnEmptyFileHasAStableDigest)
{
    test::TemporaryFolder folder;
    std::filesystem::create_directory(folder / "tree");
    fileActionWrite(folder / "tree/empty", "");
    fingerprintTouch(folder / "tree/empty", 1700000000, 0, false);
    const FileFingerprint empty = fingerprintOf(folder / "tree/empty");
    EXPECT_EQ(fingerprintOf(folder / "tree/empty"), empty);

    const FileFingerprint tree = fingerprintOf(folder / "tree");
    fileActionWrite(folder / "tree/.hidden", "");
    EXPECT_NE(fingerprintOf(folder / "tree").digest, tree.digest);
}

TEST(FileFingerprint, FifoAnywhereInATreeFailsWithItsPath)
{
    test::TemporaryFolder folder;
    std::filesystem::create_directories(folder / "tree/deep");
    fileActionWrite(folder / "tree/a.txt", "a");
    const auto fifo = folder / "tree/deep/pipe";
    // Opening a FIFO for reading waits until a writer appears, so the walk has to recognise it by
    // its type. The error names the pipe itself, not the tree that was asked for.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    try {
        fingerprintOf(folder / "tree");
        FAIL() << "a FIFO was fingerprinted";
    } catch (const UndoError& error) {
        EXPECT_EQ(error.message(), "Unsupported filesystem object: " + fifo.string());
    }
}

TEST(FileFingerprint, ReplacingTheItemWithAnIdenticalCopyIsNoticed)
{
    test::TemporaryFolder folder;
    fileActionWrite(folder / "a.txt", "same bytes");
    fingerprintTouch(folder / "a.txt", 1700000000, 0, false);
    const FileFingerprint before = fingerprintOf(folder / "a.txt");
    // The copy is made while a.txt still exists, so the two cannot share a file number. After the
    // rename, name, bytes and modification time are as before, which leaves the identity to show
    // the swap.
    std::filesystem::copy_file(folder / "a.txt", folder / "b.txt");
    fingerprintTouch(folder / "b.txt", 1700000000, 0, false);
    std::filesystem::rename(folder / "b.txt", folder / "a.txt");
    EXPECT_NE(fingerprintOf(folder / "a.txt"), before);
}

TEST(FileFingerprint, JsonRoundTripsAndBadFormsAreRefused)
{
    test::TemporaryFolder folder;
    fileActionWrite(folder / "a.txt", "a");
    const std::optional<std::vector<std::uint8_t>> data = FileFingerprint::undoData(fileActionUrl(folder / "a.txt"));
    ASSERT_TRUE(data.has_value());
    const nlohmann::json parsed = nlohmann::json::parse(data->begin(), data->end());
    // 44 characters are what base64 gives for 32 bytes: eleven groups of four, the last one
    // padded.
    EXPECT_EQ(parsed["digest"].get<std::string>().size(), 44u);
    EXPECT_EQ(FileFingerprint::fromJson(*data), fingerprintOf(folder / "a.txt"));

    const std::string digest = parsed["digest"];
    // Each text breaks one thing and is otherwise well formed, with the real digest where one is
    // needed: a missing member, a digest that is not base64 or is too short ("AAAA" is 3 bytes), a
    // number given as text, the wrong JSON type, no JSON at all.
    const std::vector<std::string> bad = {
        R"({"identity":{"volumeNumber":1,"fileNumber":2}})",
        R"({"digest":")" + digest + R"("})",
        R"({"identity":{"volumeNumber":1},"digest":")" + digest + R"("})",
        R"({"identity":{"volumeNumber":1,"fileNumber":2},"digest":"not base64!"})",
        R"({"identity":{"volumeNumber":1,"fileNumber":2},"digest":"AAAA"})",
        R"({"identity":{"volumeNumber":"1","fileNumber":2},"digest":")" + digest + R"("})",
        R"([1,2])",
        "not json",
    };
    for (const std::string& text : bad) {
        SCOPED_TRACE(text);
        EXPECT_THROW(FileFingerprint::fromJson(std::vector<std::uint8_t>(text.begin(), text.end())), FileFingerprintDecodingError);
    }
    const std::string reordered = R"({"digest":")" + digest + R"(","identity":{"fileNumber":2,"volumeNumber":1}})";
    EXPECT_EQ(FileFingerprint::fromJson(std::vector<std::uint8_t>(reordered.begin(), reordered.end())).identity,
        (LocalResourceIdentity { 1, 2 }));
    // For a missing item undoData() answers nothing, where take() throws.
    EXPECT_FALSE(FileFingerprint::undoData(fileActionUrl(folder / "missing")).has_value());
}

TEST(FileFingerprint, CancellationStopsOnlyAHonouringWalk)
{
    test::TemporaryFolder folder;
    fileActionWrite(folder / "a.txt", "a");
    CancellationToken token;
    token.cancel();
    // The token is already cancelled when it is bound as the current task, so a walk that honours
    // it must stop at once. undoData() below still has to answer in the same state.
    CurrentTask::Binding task(token);
    EXPECT_THROW(FileFingerprint::take(fileActionUrl(folder / "a.txt"), FileFingerprint::Cancellation::honoured), CancelledError);
    EXPECT_NO_THROW(FileFingerprint::take(fileActionUrl(folder / "a.txt"), FileFingerprint::Cancellation::ignored));
    EXPECT_TRUE(FileFingerprint::undoData(fileActionUrl(folder / "a.txt")).has_value());
}

TEST(FileFingerprint, MissingItemIsAFileError)
{
    test::TemporaryFolder folder;
    EXPECT_THROW(fingerprintOf(folder / "missing"), std::filesystem::filesystem_error);
}

}
}
