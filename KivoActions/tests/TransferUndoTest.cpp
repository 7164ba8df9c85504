#include "KivoActions/Transfer/TransferToActions.h"
#include "KivoActions/Undo/UndoExecutor.h"
#include "KivoActions/tests/FileActionDisk.h"
#include "testsupport/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace kivo {
namespace {

namespace fs = std::filesystem;

// Copy-to and move-to report effects that the undo executor takes back
// exactly: what the actions left is what undo checks and reverses.
class TransferUndoOnDisk : public ::testing::Test {
protected:
    JobResult transfer(bool move, const fs::path& destination, const std::vector<fs::path>& items)
    {
        TransferToAction::DestinationPicker picker = [destination]() -> std::optional<QUrl> { return fileActionUrl(destination); };
        OperationRequest request;
        for (const fs::path& item : items)
            request.items.push_back(FileItem(fileActionUrl(item)));
        if (move)
            return MoveToAction(picker, nullptr).perform(request, {});
        return CopyToAction(picker, nullptr).perform(request, {});
    }
    UndoExecutor undoer()
    {
        UndoHooks hooks;
        hooks.trash = [this](const QUrl& url) {
            trashed.push_back(url.toLocalFile().toStdString());
            fs::remove_all(trashed.back());
        };
        return UndoExecutor(hooks);
    }

    test::TemporaryFolder folder;
    std::vector<fs::path> trashed;
};

TEST_F(TransferUndoOnDisk, MoveToAnotherFileSystemAndBackKeepsBytesModeAndAttributes)
{
    test::FileActionOtherVolume other;
    SKIP_OR_FAIL_WITHOUT_PEER(other.differsFrom(folder.path()), "a tmpfs at /dev/shm on another file system");
    const bool attrTools = test::fileActionHasAttrTools();
    fs::create_directories(folder / "docs/report");
    fileActionWrite(folder / "docs/report/body.txt", "report body");
    fs::create_symlink("body.txt", folder / "docs/report/latest");
    ::chmod((folder / "docs/report/body.txt").c_str(), 0604);
    if (attrTools)
        test::fileActionSetXattr(folder / "docs/report/body.txt", "user.kivo.origin", "scanner");

    const JobResult moved = transfer(true, other.path(), { folder / "docs/report" });
    ASSERT_EQ(moved.effects.size(), 1u) << (moved.failures.empty() ? "" : moved.failures[0].message);
    ASSERT_FALSE(fs::exists(folder / "docs/report"));

    UndoExecutor undo = undoer();
    const std::optional<UndoReceipt> receipt = undo.record(QUuid::createUuid(), moved.effects);
    ASSERT_TRUE(receipt.has_value()) << "the move's effect cannot be undone";
    const UndoOutcome outcome = undo.undo(receipt->id);
    EXPECT_TRUE(outcome.isComplete()) << (outcome.failures.empty() ? "" : outcome.failures[0].message);
    EXPECT_EQ(fileActionRead(folder / "docs/report/body.txt"), "report body");
    EXPECT_EQ(fs::read_symlink(folder / "docs/report/latest"), "body.txt");
    EXPECT_EQ(test::fileActionMode(folder / "docs/report/body.txt"), 0604u);
    EXPECT_EQ(trashed, std::vector<fs::path> { moved.effects[0].resultingURL.toLocalFile().toStdString() });
    EXPECT_TRUE(fs::is_empty(other.path()));
    SKIP_OR_FAIL_WITHOUT_PEER(attrTools, "setfattr and getfattr (package attr)");
    EXPECT_EQ(test::fileActionGetXattr(folder / "docs/report/body.txt", "user.kivo.origin"), "scanner");
}

TEST_F(TransferUndoOnDisk, CopiesGoToTheTrashUnlessChangedAndMovesComeBackByRename)
{
    fs::create_directories(folder / "in");
    fs::create_directories(folder / "out");
    fileActionWrite(folder / "in/a.txt", "a");
    fileActionWrite(folder / "in/b.txt", "b");
    fileActionWrite(folder / "in/m.txt", "m");
    const JobResult copied = transfer(false, folder / "out", { folder / "in/a.txt", folder / "in/b.txt" });
    const JobResult moved = transfer(true, folder / "out", { folder / "in/m.txt" });
    ASSERT_EQ(copied.effects.size(), 2u);
    ASSERT_EQ(moved.effects.size(), 1u);
    struct stat placed {};
    ASSERT_EQ(::stat((folder / "out/m.txt").c_str(), &placed), 0);

    fileActionWrite(folder / "out/b.txt", "edited after the copy");
    UndoExecutor undo = undoer();
    const UndoOutcome copyOutcome = undo.undo(undo.record(QUuid::createUuid(), copied.effects)->id);
    ASSERT_EQ(copyOutcome.failures.size(), 1u);
    EXPECT_EQ(copyOutcome.failures[0], (JobFailure { "b.txt", "File or directory changed after the action; Undo refused" }));
    EXPECT_EQ(trashed, std::vector<fs::path> { folder / "out/a.txt" });
    EXPECT_EQ(fileActionRead(folder / "out/b.txt"), "edited after the copy");
    EXPECT_EQ(fileActionRead(folder / "in/a.txt"), "a");

    const UndoOutcome moveOutcome = undo.undo(undo.record(QUuid::createUuid(), moved.effects)->id);
    EXPECT_TRUE(moveOutcome.isComplete()) << (moveOutcome.failures.empty() ? "" : moveOutcome.failures[0].message);
    struct stat back {};
    ASSERT_EQ(::stat((folder / "in/m.txt").c_str(), &back), 0);
    EXPECT_EQ(back.st_ino, placed.st_ino) << "a move on one file system must come back by rename, not by a copy";
    EXPECT_FALSE(fs::exists(folder / "out/m.txt"));
}

}
}
