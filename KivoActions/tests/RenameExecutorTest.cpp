/*
 * Drives the batch renamer directly, on real files, to pin down its two phases. Rows are checked
 * first; then each changed item moves to a hidden temporary name in its own folder, and from there
 * to its target. That detour is what makes swaps and rotations possible. The callbacks fire while
 * the batch is under way, so the tests use them to look at the folder, to plant a file in the way,
 * or to cancel at an exact step. Whatever stops a batch, the original names must come back, or the
 * error must say where an item was left.
 */
#include "KivoActions/Rename/RenameExecutor.h"
#include "KivoActions/tests/FileActionDisk.h"
#include "KivoCore/Jobs/CurrentTask.h"
#include "Platform/CancelledError.h"
#include "testsupport/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <QtCore/QRegularExpression>

namespace kivo {
namespace {

class RenameExecutorOnDisk : public ::testing::Test {
protected:
    // The target is a bare name, not a path: the item stays in the folder it is in.
    RenameRow row(const std::string& from, const std::string& to) const
    {
        return RenameRow { fileActionUrl(folder / from), to, std::nullopt, false };
    }
    // Names in the folder, hidden ones included.
    std::set<std::string> names() const
    {
        std::set<std::string> found;
        for (const auto& entry : std::filesystem::directory_iterator(folder.path()))
            found.insert(entry.path().filename().string());
        return found;
    }
    test::TemporaryFolder folder;
};

TEST_F(RenameExecutorOnDisk, SwapsAndRotationsSucceedKeepingContentModesAndAttributes)
{
    fileActionWrite(folder / "a.txt", "A");
    fileActionWrite(folder / "b.txt", "B");
    fileActionWrite(folder / "c.txt", "C");
    fileActionWrite(folder / "d.txt", "D");
    std::filesystem::permissions(folder / "a.txt", std::filesystem::perms(0640));
    const bool attrTools = test::fileActionHasAttrTools();
    if (attrTools)
        test::fileActionSetXattr(folder / "a.txt", "user.kivo.mark", "kept");

    std::vector<LocalURLRemapping> renamed;
    RenameExecutor::Callbacks callbacks;
    callbacks.onRenamed = [&renamed](const LocalURLRemapping& remapping) { renamed.push_back(remapping); };
    // Renaming a.txt straight to b.txt would hit the other source. An existing target is allowed
    // here because that item is itself moving away in the same batch.
    RenameExecutor::execute({ row("a.txt", "b.txt"), row("b.txt", "a.txt") }, callbacks);
    EXPECT_EQ(fileActionRead(folder / "a.txt"), "B");
    EXPECT_EQ(fileActionRead(folder / "b.txt"), "A");
    // The mode belongs to the file and not to the name, so 0640 has moved with content A from
    // a.txt to b.txt.
    EXPECT_EQ(test::fileActionMode(folder / "b.txt"), 0640u);
    EXPECT_EQ(renamed.size(), 2u);
    EXPECT_EQ(renamed[0].oldURL, fileActionUrl(folder / "a.txt"));
    EXPECT_EQ(renamed[0].newURL, fileActionUrl(folder / "b.txt"));

    // After the swap b.txt holds A, while c.txt and d.txt still hold C and D. The rotation b to c,
    // c to d, d to b therefore leaves A in c.txt, C in d.txt and D in b.txt.
    RenameExecutor::execute({ row("b.txt", "c.txt"), row("c.txt", "d.txt"), row("d.txt", "b.txt") }, {});
    EXPECT_EQ(fileActionRead(folder / "c.txt"), "A");
    EXPECT_EQ(fileActionRead(folder / "d.txt"), "C");
    EXPECT_EQ(fileActionRead(folder / "b.txt"), "D");
    EXPECT_EQ(names(), (std::set<std::string> { "a.txt", "b.txt", "c.txt", "d.txt" })) << "a temporary name was left behind";
    SKIP_OR_FAIL_WITHOUT_PEER(attrTools, "setfattr and getfattr (package attr)");
    EXPECT_EQ(test::fileActionGetXattr(folder / "c.txt", "user.kivo.mark"), "kept");
}

TEST_F(RenameExecutorOnDisk, CaseOnlyChangeAndUnchangedRows)
{
    fileActionWrite(folder / "A.txt", "a");
    std::vector<double> progress;
    RenameExecutor::Callbacks callbacks;
    callbacks.progress = [&progress](double fraction) { progress.push_back(fraction); };
    int renamedCount = 0;
    callbacks.onRenamed = [&renamedCount](const LocalURLRemapping&) { ++renamedCount; };

    // A row whose name stays the same is not renamed at all: no callback for it, just one final
    // progress report.
    RenameExecutor::execute({ row("A.txt", "A.txt") }, callbacks);
    EXPECT_EQ(progress, std::vector<double> { 1.0 });
    EXPECT_EQ(renamedCount, 0);

    RenameExecutor::execute({ row("A.txt", "a.txt") }, {});
    EXPECT_EQ(names(), std::set<std::string> { "a.txt" });
}

TEST_F(RenameExecutorOnDisk, ProgressOfThreeChangesAndHiddenTemporaryNamesBesideTheSources)
{
    for (const char* name : { "1", "2", "3" })
        fileActionWrite(folder / name, name);
    std::vector<double> progress;
    std::vector<std::set<std::string>> seen;
    RenameExecutor::Callbacks callbacks;
    callbacks.progress = [&](double fraction) {
        progress.push_back(fraction);
        // Takes a picture of the folder at each report, including the moments when the items have
        // neither their old nor their new names.
        seen.push_back(names());
    };
    RenameExecutor::execute({ row("1", "x"), row("2", "y"), row("3", "z") }, callbacks);
    ASSERT_EQ(progress.size(), 6u);
    // Three items in two phases make six steps, reported as 1/6, 2/6 and so on up to 1.
    for (int i = 0; i < 6; ++i)
        EXPECT_DOUBLE_EQ(progress[i], (i + 1) / 6.0);
    const QRegularExpression temporary("^\\.kivo-rename-[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$");
    int temporaries = 0;
    // Index 2 is the report after the third step, 3/6, when the first phase has just ended.
    for (const std::string& name : seen[2])
        temporaries += temporary.match(QString::fromStdString(name)).hasMatch() ? 1 : 0;
    EXPECT_EQ(temporaries, 3) << "after phase one every item waits under a hidden name in its own folder";
    EXPECT_EQ(names(), (std::set<std::string> { "x", "y", "z" }));
}

TEST_F(RenameExecutorOnDisk, ItemAppearingUnderATargetNameRollsEverythingBackUntouched)
{
    fileActionWrite(folder / "a.txt", "A");
    fileActionWrite(folder / "b.txt", "B");
    RenameExecutor::Callbacks callbacks;
    callbacks.progress = [this](double fraction) {
        // Two items make four steps, so 1/4 comes after the first move to a temporary name. The
        // target check has passed by then, and only a rename that refuses to replace can still
        // notice the newcomer. The exact comparison works because 1/4 has an exact binary form.
        if (fraction == 1.0 / 4)
            fileActionWrite(folder / "b-new.txt", "outsider");
    };
    try {
        RenameExecutor::execute({ row("a.txt", "a-new.txt"), row("b.txt", "b-new.txt") }, callbacks);
        FAIL() << "the outsider was replaced";
    } catch (const RenameError& error) {
        EXPECT_EQ(error.errorCase(), RenameError::Case::failed);
        EXPECT_NE(error.detail().find("File exists"), std::string::npos) << error.detail();
        // rfind with position 0 can match only at the start, so a result of 0 means the message
        // begins with this text.
        EXPECT_EQ(std::string(error.what()).rfind("Rename failed; original names were restored. ", 0), 0u);
    }
    EXPECT_EQ(fileActionRead(folder / "a.txt"), "A");
    EXPECT_EQ(fileActionRead(folder / "b.txt"), "B");
    EXPECT_EQ(fileActionRead(folder / "b-new.txt"), "outsider");
    // a-new.txt is absent: an item that had already reached its target is taken back as well.
    EXPECT_EQ(names(), (std::set<std::string> { "a.txt", "b.txt", "b-new.txt" }));
}

TEST_F(RenameExecutorOnDisk, FailedPutBackNamesWhereEachItemIsNow)
{
    fileActionWrite(folder / "a.txt", "A");
    fileActionWrite(folder / "b.txt", "B");
    RenameExecutor::Callbacks callbacks;
    // Once a.txt has its new name, outsiders take b's target and a's old name.
    callbacks.onRenamed = [this](const LocalURLRemapping&) {
        fileActionWrite(folder / "b-new.txt", "outsider at the target");
        fileActionWrite(folder / "a.txt", "outsider at the source");
    };
    std::optional<std::vector<LocalURLRemapping>> recovery;
    callbacks.onRecoveryLocations = [&recovery](const std::vector<LocalURLRemapping>& where) { recovery = where; };
    try {
        // a.txt reaches its target, then b.txt fails on the planted file. Going back, b.txt
        // regains its name, but a.txt is now occupied, so that item stays under its hidden name
        // instead of overwriting the stranger.
        RenameExecutor::execute({ row("a.txt", "a-new.txt"), row("b.txt", "b-new.txt") }, callbacks);
        FAIL() << "no failure";
    } catch (const RenameError& error) {
        ASSERT_EQ(error.errorCase(), RenameError::Case::rollbackFailed);
        ASSERT_EQ(error.recovery().size(), 1u);
        const std::string line = error.recovery()[0];
        EXPECT_EQ(line.rfind((folder / ".kivo-rename-").string(), 0), 0u) << line;
        // The line gives the present path, an arrow, the original path and then the reason, which
        // is what a user needs to put the item back by hand.
        EXPECT_NE(line.find(" \u2192 " + (folder / "a.txt").string() + ": "), std::string::npos) << line;
        EXPECT_EQ(std::string(error.what()).rfind("Rename failed: ", 0), 0u);
    }
    ASSERT_TRUE(recovery.has_value());
    ASSERT_EQ(recovery->size(), 1u);
    // The callback gets the same facts as URLs: the old one is the name the item lost, the new one
    // is where it can be found now.
    EXPECT_EQ((*recovery)[0].oldURL, fileActionUrl(folder / "a.txt"));
    EXPECT_EQ(fileActionRead((*recovery)[0].newURL.toLocalFile().toStdString()), "A");
    EXPECT_EQ(fileActionRead(folder / "b.txt"), "B");
    EXPECT_EQ(fileActionRead(folder / "a.txt"), "outsider at the source");
    EXPECT_EQ(fileActionRead(folder / "b-new.txt"), "outsider at the target");
}

TEST_F(RenameExecutorOnDisk, CancellationBeforeOrBetweenPhasesPutsEverythingBack)
{
    fileActionWrite(folder / "a.txt", "A");
    fileActionWrite(folder / "b.txt", "B");
    // 0.0 cancels before the batch starts. 0.5 is two of four steps, when both files wait under
    // hidden names and neither a.txt nor b.txt exists.
    for (double cancelAt : { 0.0, 0.5 }) {
        SCOPED_TRACE(cancelAt);
        CancellationToken token;
        if (cancelAt == 0.0)
            token.cancel();
        // The executor is not passed the token; it finds it through the current task, bound until
        // the end of this round.
        CurrentTask::Binding task(token);
        RenameExecutor::Callbacks callbacks;
        callbacks.progress = [&token, cancelAt](double fraction) {
            if (fraction == cancelAt)
                token.cancel();
        };
        EXPECT_THROW(RenameExecutor::execute({ row("a.txt", "b.txt"), row("b.txt", "a.txt") }, callbacks), CancelledError);
        EXPECT_EQ(fileActionRead(folder / "a.txt"), "A");
        EXPECT_EQ(fileActionRead(folder / "b.txt"), "B");
        EXPECT_EQ(names(), (std::set<std::string> { "a.txt", "b.txt" }));
    }
}

TEST_F(RenameExecutorOnDisk, InvalidRowsStopBeforeAnyRename)
{
    fileActionWrite(folder / "a.txt", "A");
    fileActionWrite(folder / "b.txt", "B");
    fileActionWrite(folder / "taken", "T");
    // 252 letters plus ".txt" make 256 bytes, one over the limit.
    const std::string tooLong = std::string(252, 'n') + ".txt";
    struct Case {
        std::vector<RenameRow> rows;
        std::string message;
    };
    // In the first case a.txt has a perfectly good target, yet it must not move because the other
    // row is refused. Unlike a target in a swap, "taken" is not a source in the batch, so its name
    // will not come free.
    const std::vector<Case> cases = {
        { { row("a.txt", "ok.txt"), row("b.txt", "taken") }, "Cannot rename: b.txt: A file or folder with this name already exists." },
        { { row("a.txt", tooLong) }, "Cannot rename: a.txt: Name is too long (maximum 255 UTF-8 bytes)." },
        { { row("gone.txt", "x") }, "Cannot rename: gone.txt: Source no longer exists." },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        try {
            RenameExecutor::execute(c.rows, {});
            // Unlike FAIL, this does not leave the test, so the folder is still checked and the
            // remaining cases still run.
            ADD_FAILURE() << "renamed";
        } catch (const RenameError& error) {
            EXPECT_EQ(error.errorCase(), RenameError::Case::invalid);
            EXPECT_EQ(std::string(error.what()), c.message);
        }
        EXPECT_EQ(names(), (std::set<std::string> { "a.txt", "b.txt", "taken" }));
    }
}

}
}
