/*
 * Exercises UndoExecutor on real files in a temporary folder. The tests rename, copy or move
 * items, describe the result as LocalEffect values, record those under a job id, undo by receipt
 * id, and then compare the outcome, the disk, the Trash and the receipts still held. An effect
 * takes its identity and fingerprint from the disk when it is built, so it has to be built after
 * the item is placed and before the test disturbs anything. Hooks replace the Trash, the volume
 * lookup and the rename progress, which lets a test force a refusal or a restore across volumes
 * without special hardware.
 */
#include "KivoActions/Transfer/ItemCopy.h"
#include "KivoActions/Rename/RenameExecutor.h"
#include "KivoActions/Undo/UndoError.h"
#include "KivoActions/Undo/UndoExecutor.h"
#include "KivoActions/tests/FileActionDisk.h"
#include "KivoCore/Jobs/CurrentTask.h"
#include "Platform/CancelledError.h"
#include "testsupport/ScopedEnvironment.h"
#include "testsupport/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace kivo {
namespace {

namespace fs = std::filesystem;

// Compared as a whole string wherever an item's content no longer matches its fingerprint, so a
// change of wording in the executor has to be repeated here.
const std::string undoChanged = "File or directory changed after the action; Undo refused";

// What an action reports for an item it has just placed at `result`.
LocalEffect undoEffect(LocalEffect::Kind kind, const fs::path& original, const fs::path& result,
    LocalEffect::SourceDeletion deletion = LocalEffect::SourceDeletion::notRequested)
{
    LocalEffect effect;
    effect.id = QUuid::createUuid();
    effect.kind = kind;
    effect.originalURL = fileActionUrl(original);
    effect.resultingURL = fileActionUrl(result);
    effect.placement = LocalEffect::Placement::published;
    effect.sourceDeletion = deletion;
    // Identity and fingerprint both describe the result as it is at this moment. Called before the
    // item is placed, or after a test has edited it, the effect would describe the wrong state and
    // the undo would have no change to notice.
    effect.resourceIdentity = LocalResourceIdentity::capture(effect.resultingURL);
    effect.undoFingerprint = FileFingerprint::undoData(effect.resultingURL);
    // Only the parent is resolved, because after a rename or move the original itself is gone. The
    // parent must still exist, since canonical throws for a path that does not.
    effect.originalParentIdentity = LocalResourceIdentity::capture(fileActionUrl(fs::canonical(original.parent_path())));
    return effect;
}

// A Trash that keeps the order of what it was handed and can refuse.
struct UndoTestTrash {
    std::vector<fs::path> items;
    int refusals = 0;
    void operator()(const QUrl& url)
    {
        if (refusals > 0) {
            --refusals;
            throw std::runtime_error("the Trash is full");
        }
        // The path is noted before the item is removed, so the list gives the order of arrival.
        // Removing recursively lets a folder go the same way as a file, and the tests can then
        // check the disk for what has left.
        items.push_back(url.toLocalFile().toStdString());
        fs::remove_all(items.back());
    }
};

// Gives a test its own folder and Trash; googletest builds a new fixture for each test, so no
// files or trashed items carry over. Executors made here hold a pointer to the fixture through
// their Trash hook and must not outlive it.
class UndoExecutorOnDisk : public ::testing::Test {
protected:
    // Builds an executor whose Trash is the fixture's. Without an argument the volume hook stays
    // an empty function; a test passes one to make the parent folder appear to be on another
    // volume.
    UndoExecutor executor(std::function<std::uint64_t(const QUrl&)> parentVolume = {})
    {
        UndoHooks hooks;
        // Calls the fixture's member instead of holding a copy of it, since a copy would collect
        // the items where the test could not read them.
        hooks.trash = [this](const QUrl& url) { trash(url); };
        hooks.parentVolumeNumber = std::move(parentVolume);
        return UndoExecutor(hooks);
    }
    fs::path at(const std::string& relative) const { return folder / relative; }
    // Renames a batch as the rename action does and answers its effects.
    std::vector<LocalEffect> renameBatch(const std::vector<std::pair<std::string, std::string>>& pairs)
    {
        std::vector<RenameRow> rows;
        for (const auto& [from, to] : pairs)
            rows.push_back({ fileActionUrl(at(from)), to, std::nullopt, false });
        std::vector<LocalEffect> effects;
        RenameExecutor::Callbacks callbacks;
        // Effects come from what the rename reports as done, not from the requested pairs, so a
        // row that was not renamed gives no effect. Tests that pick effects by index count on the
        // reports arriving in row order.
        callbacks.onRenamed = [&effects](const LocalURLRemapping& done) {
            effects.push_back(undoEffect(LocalEffect::Kind::rename, done.oldURL.toLocalFile().toStdString(),
                done.newURL.toLocalFile().toStdString()));
        };
        RenameExecutor::execute(rows, callbacks);
        return effects;
    }
    // The source stays in place and its deletion is marked as not requested, so undoing this
    // effect means sending the copy to the Trash.
    LocalEffect copyInto(const std::string& from, const std::string& to)
    {
        ItemCopy::copy(at(from), at(to));
        return undoEffect(LocalEffect::Kind::copy, at(from), at(to));
    }
    // A plain rename keeps the same file on the same volume, and the effect says that the source
    // is gone. Since a rename can replace an existing file, callers use a free target name.
    LocalEffect moveSameVolume(const std::string& from, const std::string& to)
    {
        fs::rename(at(from), at(to));
        return undoEffect(LocalEffect::Kind::move, at(from), at(to), LocalEffect::SourceDeletion::deleted);
    }

    test::TemporaryFolder folder;
    UndoTestTrash trash;
};

TEST_F(UndoExecutorOnDisk, UnknownReceiptsAndEffectsThatCannotBeUndoneSafely)
{
    UndoExecutor undo = executor();
    // An id that was never recorded is answered with a failure instead of an exception. There is
    // no item to name, so the failure carries the word Undo as its file name.
    const UndoOutcome unknown = undo.undo(QUuid::createUuid());
    EXPECT_TRUE(unknown.applied.empty());
    ASSERT_EQ(unknown.failures.size(), 1u);
    EXPECT_EQ(unknown.failures[0], (JobFailure { "Undo", "Receipt is no longer available" }));
    EXPECT_FALSE(unknown.cancelled);

    fileActionWrite(at("a.txt"), "a");
    fs::create_directory(at("out"));
    const LocalEffect good = copyInto("a.txt", "out/a.txt");
    // Each variant spoils one property of an otherwise good effect, so each of the checks is
    // needed for the refusal below. If a single variant passed, record would return a receipt.
    std::vector<LocalEffect> unusable;
    LocalEffect notPublished = good;
    notPublished.placement = LocalEffect::Placement::notPlaced;
    LocalEffect noFingerprint = good;
    noFingerprint.undoFingerprint.reset();
    LocalEffect badFingerprint = good;
    // Present but holding only an empty pair of braces, which is a different case from the missing
    // fingerprint above.
    badFingerprint.undoFingerprint = std::vector<std::uint8_t> { '{', '}' };
    LocalEffect otherItem = good;
    // Same volume, different file: if the copy were file 500, this effect would claim 501. A
    // matching path is not enough when the identity disagrees.
    otherItem.resourceIdentity = LocalResourceIdentity { good.resourceIdentity->volumeNumber, good.resourceIdentity->fileNumber + 1 };
    LocalEffect noParent = good;
    noParent.originalParentIdentity.reset();
    EXPECT_FALSE(undo.record(QUuid::createUuid(), { notPublished, noFingerprint, badFingerprint, otherItem, noParent }).has_value());
    EXPECT_TRUE(undo.receipts().empty());

    // In a mixed list the unusable effect is dropped and the good one is kept, so a receipt may
    // hold fewer effects than were passed in. The one left is a copy, whose undo goes through the
    // Trash.
    const std::optional<UndoReceipt> receipt = undo.record(QUuid::createUuid(), { noParent, good });
    ASSERT_TRUE(receipt.has_value());
    EXPECT_EQ(receipt->effects, std::vector<LocalEffect> { good });
    EXPECT_TRUE(receipt->usesTrash());
}

TEST_F(UndoExecutorOnDisk, HistoryKeepsTheTwentyNewestAndDiscardsOnRequest)
{
    UndoExecutor undo = executor();
    fileActionWrite(at("a.txt"), "a");
    fs::create_directory(at("out"));
    const LocalEffect effect = copyInto("a.txt", "out/a.txt");
    std::vector<QUuid> jobs;
    // One more than the history holds. The receipt of jobs[0] falls out, so from here receipts[i]
    // belongs to jobs[i + 1], with jobs[1] first and jobs[20] last.
    for (int i = 0; i < 21; ++i) {
        jobs.push_back(QUuid::createUuid());
        ASSERT_TRUE(undo.record(jobs.back(), { effect }).has_value());
    }
    std::vector<UndoReceipt> receipts = undo.receipts();
    ASSERT_EQ(receipts.size(), 20u);
    EXPECT_EQ(receipts.front().jobID, jobs[1]);
    EXPECT_EQ(receipts.back().jobID, jobs[20]);

    // The single form takes a receipt id and the plural form takes job ids. receipts[5] belongs to
    // jobs[6], so it does not overlap with the two jobs below, and 20 - 1 - 2 leaves 17.
    undo.discardReceipt(receipts[5].id);
    undo.discardReceipts({ jobs[1], jobs[20] });
    receipts = undo.receipts();
    ASSERT_EQ(receipts.size(), 17u);
    EXPECT_EQ(receipts.front().jobID, jobs[2]);
    EXPECT_EQ(receipts.back().jobID, jobs[19]);
}

TEST_F(UndoExecutorOnDisk, RenamesIncludingASwapGoBackAsOneBatchThenCopiesGoToTheTrash)
{
    fileActionWrite(at("a.txt"), "A");
    fileActionWrite(at("b.txt"), "B");
    fileActionWrite(at("c.txt"), "C");
    // An uncommon mode, so a file that was recreated with default permissions on its way back
    // would be noticed.
    std::filesystem::permissions(at("a.txt"), fs::perms(0604));
    const bool attrTools = test::fileActionHasAttrTools();
    if (attrTools)
        test::fileActionSetXattr(at("a.txt"), "user.kivo.mark", "of a");
    fs::create_directory(at("out"));
    fileActionWrite(at("p.txt"), "P");
    fileActionWrite(at("q.txt"), "Q");

    // The first two rows swap names, so neither can be renamed straight to its target while the
    // other is still there. Afterwards b.txt holds A and a.txt holds B, and the undo meets the
    // same knot in reverse.
    std::vector<LocalEffect> effects = renameBatch({ { "a.txt", "b.txt" }, { "b.txt", "a.txt" }, { "c.txt", "see.txt" } });
    ASSERT_EQ(effects.size(), 3u);
    effects.push_back(copyInto("p.txt", "out/p.txt"));
    effects.push_back(copyInto("q.txt", "out/q.txt"));
    // Makes sure the swap really took place; otherwise the checks after the undo would pass on
    // files that had never moved.
    ASSERT_EQ(fileActionRead(at("b.txt")), "A");

    UndoExecutor undo = executor();
    const std::optional<UndoReceipt> receipt = undo.record(QUuid::createUuid(), effects);
    ASSERT_TRUE(receipt.has_value());
    const UndoOutcome outcome = undo.undo(receipt->id);
    EXPECT_TRUE(outcome.isComplete()) << (outcome.failures.empty() ? "" : outcome.failures[0].message);
    // The applied effects come back in the order they were recorded, the renames first and then
    // the copies.
    EXPECT_EQ(outcome.applied, effects);
    EXPECT_EQ(fileActionRead(at("a.txt")), "A");
    EXPECT_EQ(fileActionRead(at("b.txt")), "B");
    EXPECT_EQ(fileActionRead(at("c.txt")), "C");
    EXPECT_FALSE(fs::exists(at("see.txt")));
    EXPECT_EQ(test::fileActionMode(at("a.txt")), 0604u);
    EXPECT_EQ(trash.items, (std::vector<fs::path> { at("out/p.txt"), at("out/q.txt") }));
    EXPECT_EQ(fileActionRead(at("p.txt")), "P") << "the copy's source is never touched";
    EXPECT_TRUE(undo.receipts().empty());
    // A complete undo uses up its receipt, so a repeat gets the same answer as an unknown id
    // instead of renaming the files once more.
    EXPECT_EQ(undo.undo(receipt->id).failures[0].message, "Receipt is no longer available");
    // Asked for only at the end, so that the checks above have run even on a machine without the
    // attribute tools.
    SKIP_OR_FAIL_WITHOUT_PEER(attrTools, "setfattr and getfattr (package attr)");
    EXPECT_EQ(test::fileActionGetXattr(at("a.txt"), "user.kivo.mark"), "of a");
}

TEST_F(UndoExecutorOnDisk, OneEditedRenamedFileKeepsTheWholeBatchButCopiesStillGo)
{
    for (const char* name : { "a", "b", "c", "p" })
        fileActionWrite(at(name), name);
    fs::create_directory(at("out"));
    std::vector<LocalEffect> effects = renameBatch({ { "a", "a2" }, { "b", "b2" }, { "c", "c2" } });
    effects.push_back(copyInto("p", "out/p"));
    UndoExecutor undo = executor();
    const UndoReceipt receipt = *undo.record(QUuid::createUuid(), effects);

    // Done after recording, so the receipt holds the fingerprint of the unedited file and the undo
    // has to find the difference itself.
    fileActionWrite(at("b2"), "edited after the rename");
    const UndoOutcome outcome = undo.undo(receipt.id);
    // Only the edited file is named as changed, and first; the others say why
    // they were left.
    const std::string leftWithTheBatch = "Not renamed back, as other files renamed with it changed; Undo refused";
    // The edited file comes first although a2 was recorded before it; a2 and c2 follow in recorded
    // order. The renames stand or fall together, because putting back only some of a batch could
    // leave names mixed.
    EXPECT_EQ(outcome.failures,
        (std::vector<JobFailure> { { "b2", undoChanged }, { "a2", leftWithTheBatch }, { "c2", leftWithTheBatch } }));
    // effects[3] is the copy. Copies are judged one by one, so the refused renames do not hold it
    // back.
    EXPECT_EQ(outcome.applied, std::vector<LocalEffect> { effects[3] });
    for (const char* name : { "a2", "b2", "c2" })
        EXPECT_TRUE(fs::exists(at(name))) << name;
    EXPECT_EQ(trash.items, std::vector<fs::path> { at("out/p") });
    ASSERT_EQ(undo.receipts().size(), 1u);
    // The receipt shrinks to what is still to be undone: four effects less the applied copy leaves
    // three, with one fingerprint for each. Effects and fingerprints have to be cut down together.
    EXPECT_EQ(undo.receipts()[0].effects, (std::vector<LocalEffect> { effects[0], effects[1], effects[2] }));
    EXPECT_EQ(undo.receipts()[0].fingerprints.size(), 3u);
}

TEST_F(UndoExecutorOnDisk, MovesGoBackByExclusiveRenameAndRefuseAnOccupiedOrChangedPlace)
{
    fs::create_directories(at("src/tree/deep"));
    fs::create_directory(at("dst"));
    fileActionWrite(at("src/tree/deep/f.txt"), "deep");
    // A relative link, checked later by its stored text. An undo that followed it or rewrote it
    // would change that text or leave a regular file.
    fs::create_symlink("deep/f.txt", at("src/tree/link"));
    fileActionWrite(at("src/one.txt"), "one");
    fileActionWrite(at("src/kept.txt"), "kept");
    fileActionWrite(at("src/edited.txt"), "edited");
    std::filesystem::permissions(at("src/one.txt"), fs::perms(0600));

    const LocalEffect tree = moveSameVolume("src/tree", "dst/tree");
    const LocalEffect occupied = moveSameVolume("src/one.txt", "dst/one.txt");
    ItemCopy::copy(at("src/kept.txt"), at("dst/kept.txt"));
    // A move whose original stayed behind is in effect a copy. Its undo sends the result to the
    // Trash and leaves the source alone, so kept.txt is expected among the trashed items and not
    // among the renames.
    const LocalEffect keptSource = undoEffect(LocalEffect::Kind::move, at("src/kept.txt"), at("dst/kept.txt"),
        LocalEffect::SourceDeletion::originalKept);
    const LocalEffect edited = copyInto("src/edited.txt", "dst/edited.txt");
    // Both disturbances come before record, which accepts the effects all the same. It is the undo
    // that refuses an occupied place or an edited result, since the disk can change at any time up
    // to then.
    fileActionWrite(at("src/one.txt"), "someone else's");
    fileActionWrite(at("dst/edited.txt"), "changed");

    UndoExecutor undo = executor();
    const UndoReceipt receipt = *undo.record(QUuid::createUuid(), { tree, occupied, keptSource, edited });
    const UndoOutcome outcome = undo.undo(receipt.id);
    // Refusals do not stop the run: tree and keptSource are applied although occupied lies between
    // them, and each list keeps the recorded order.
    EXPECT_EQ(outcome.applied, (std::vector<LocalEffect> { tree, keptSource }));
    ASSERT_EQ(outcome.failures.size(), 2u);
    EXPECT_EQ(outcome.failures[0].fileName, "one.txt");
    // In the app's words, naming the item, without the system's paths.
    EXPECT_EQ(outcome.failures[0].message, "An item named \u201c\u2068one.txt\u2069\u201d is in its original place now; Undo refused");
    EXPECT_EQ(outcome.failures[1], (JobFailure { "edited.txt", undoChanged }));

    EXPECT_EQ(fileActionRead(at("src/tree/deep/f.txt")), "deep");
    EXPECT_EQ(fs::read_symlink(at("src/tree/link")), "deep/f.txt");
    EXPECT_FALSE(fs::exists(at("dst/tree")));
    EXPECT_EQ(fileActionRead(at("src/one.txt")), "someone else's") << "an existing item was replaced";
    EXPECT_EQ(fileActionRead(at("dst/one.txt")), "one");
    // The edited copy is absent here, because an item with changed content must not be thrown away
    // by an undo.
    EXPECT_EQ(trash.items, std::vector<fs::path> { at("dst/kept.txt") });
    EXPECT_EQ(fileActionRead(at("src/kept.txt")), "kept");
    EXPECT_EQ(fileActionRead(at("dst/edited.txt")), "changed");
    // What was refused remains in the receipt, so the user can clear the place and try again.
    EXPECT_EQ(undo.receipts()[0].effects, (std::vector<LocalEffect> { occupied, edited }));
}

TEST_F(UndoExecutorOnDisk, FolderThatReplacedTheOriginalFolderIsRefused)
{
    fs::create_directories(at("src"));
    fs::create_directories(at("dst"));
    fileActionWrite(at("src/a.txt"), "a");
    const LocalEffect moved = moveSameVolume("src/a.txt", "dst/a.txt");
    // The path src exists again afterwards, but it is a different folder. The parent identity in
    // the effect belongs to what is now src-old, so a check by path alone would put the file into
    // the wrong folder.
    fs::rename(at("src"), at("src-old"));
    fs::create_directory(at("src"));
    UndoExecutor undo = executor();
    const UndoOutcome outcome = undo.undo(undo.record(QUuid::createUuid(), { moved })->id);
    ASSERT_EQ(outcome.failures.size(), 1u);
    EXPECT_EQ(outcome.failures[0].message,
        "Original parent folder changed or is unavailable. Reconnect the original folder; Undo refused.");
    EXPECT_TRUE(fs::exists(at("dst/a.txt")));
    // The refusal comes before anything is written, so neither the item nor a staging folder
    // appears in the newcomer.
    EXPECT_TRUE(fs::is_empty(at("src")));
}

// The original on this volume, the result on a tmpfs: the undo copies the
// item back beside the original, verifies it, renames it into place and only
// then sends the result to the Trash.
TEST_F(UndoExecutorOnDisk, MoveAcrossFileSystemsComesBackWholeWithModeTimesAndAttributes)
{
    test::FileActionOtherVolume other;
    SKIP_OR_FAIL_WITHOUT_PEER(other.differsFrom(folder.path()), "a tmpfs at /dev/shm on another file system");
    const bool attrTools = test::fileActionHasAttrTools();
    fs::create_directories(at("src/album"));
    fileActionWrite(at("src/album/photo.raw"), std::string(70000, 'x'));
    std::filesystem::permissions(at("src/album/photo.raw"), fs::perms(0640));
    if (attrTools)
        test::fileActionSetXattr(at("src/album/photo.raw"), "user.kivo.rating", "5");
    // Read before the first copy, as the source is deleted further down. The comparison at the end
    // therefore covers two copies, the one to the other volume and the one back.
    struct stat before {};
    ::lstat(at("src/album/photo.raw").c_str(), &before);

    ItemCopy::copy(at("src/album"), other.path() / "album");
    fs::remove_all(at("src/album"));
    // The album is already gone from src by now; building the effect needs only its parent and the
    // result on the other volume.
    const LocalEffect moved = undoEffect(LocalEffect::Kind::move, at("src/album"), other.path() / "album",
        LocalEffect::SourceDeletion::deleted);

    UndoExecutor undo = executor();
    const UndoOutcome outcome = undo.undo(undo.record(QUuid::createUuid(), { moved })->id);
    EXPECT_TRUE(outcome.isComplete()) << (outcome.failures.empty() ? "" : outcome.failures[0].message);
    EXPECT_EQ(fileActionRead(at("src/album/photo.raw")), std::string(70000, 'x'));
    EXPECT_EQ(test::fileActionMode(at("src/album/photo.raw")), 0640u);
    struct stat after {};
    ::lstat(at("src/album/photo.raw").c_str(), &after);
    // Seconds and nanoseconds are both compared, because a copy that kept only whole seconds would
    // pass the first check alone.
    EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    // The result goes to the Trash as one item, the folder itself, and not file by file.
    EXPECT_EQ(trash.items, std::vector<fs::path> { other.path() / "album" });
    EXPECT_EQ(std::vector<fs::path>(fs::directory_iterator(at("src")), fs::directory_iterator()),
        std::vector<fs::path> { at("src/album") }) << "the staging folder was left behind";
    SKIP_OR_FAIL_WITHOUT_PEER(attrTools, "setfattr and getfattr (package attr)");
    EXPECT_EQ(test::fileActionGetXattr(at("src/album/photo.raw"), "user.kivo.rating"), "5");
}

// The volume hook makes one file system stand for two, so both paths of a
// restore across volumes can be driven without a second mount. The original
// is back whatever happens to the copy: a copy the Trash refuses is told once,
// by name with the reason, and left to the user; the receipt keeps nothing
// that a second Undo would fail on the same way.
TEST_F(UndoExecutorOnDisk, RestoreAcrossVolumesWhoseCopyCannotGoToTheTrashSaysWhyOnce)
{
    struct Case {
        const char* what;
        std::function<void()> refuse;
        std::string reason;
    };
    // Returns a function that throws later, when the Trash hook is called. The inner lambda keeps
    // the code by value because it outlives this call.
    auto systemError = [](std::errc code) {
        return [code] { throw fs::filesystem_error("The item could not be moved to the Trash.", "x1.txt", std::make_error_code(code)); };
    };
    // The first three reasons are worded by the app from the error code. The last exception
    // carries no code, so its own text is used unchanged.
    const Case cases[] = {
        { "folder not writable", systemError(std::errc::permission_denied), "you don\u2019t have permission to change its folder" },
        { "read-only volume", systemError(std::errc::read_only_file_system), "its volume is read only" },
        { "no Trash on the volume", systemError(std::errc::not_supported), "its volume has no Trash" },
        { "a Trash of its own words", [] { throw std::runtime_error("the Trash is full"); }, "the Trash is full" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Every case ends with the file in both places, so both folders are cleared before the
        // next one starts.
        fs::remove_all(at("src"));
        fs::remove_all(at("dst"));
        fs::create_directories(at("src"));
        fs::create_directories(at("dst"));
        fileActionWrite(at("src/x1.txt"), "one");
        const LocalEffect moved = moveSameVolume("src/x1.txt", "dst/x1.txt");
        UndoHooks hooks;
        hooks.trash = [&c](const QUrl&) { c.refuse(); };
        // Answers the same made-up number for any folder. It does not match the volume captured in
        // the effect, which sends the undo down the path that copies back instead of renaming.
        hooks.parentVolumeNumber = [](const QUrl&) { return std::uint64_t(0xfeed); };
        UndoExecutor undo(hooks);
        const UndoReceipt receipt = *undo.record(QUuid::createUuid(), { moved });

        const UndoOutcome outcome = undo.undo(receipt.id);
        // The effect counts as applied although there is also a failure: the original is back, and
        // only the leftover copy is reported. Success therefore cannot be read from an empty
        // failure list alone.
        EXPECT_EQ(outcome.applied, std::vector<LocalEffect> { moved });
        ASSERT_EQ(outcome.failures.size(), 1u);
        EXPECT_EQ(outcome.failures[0].message,
            "\u201c\u2068x1.txt\u2069\u201d is back in its place; its copy in \u201c\u2068dst\u2069\u201d could not be moved to the Trash: " + c.reason
                + ". Remove the copy yourself.");
        EXPECT_EQ(fileActionRead(at("src/x1.txt")), "one");
        EXPECT_EQ(fileActionRead(at("dst/x1.txt")), "one") << "the copy left whole";
        EXPECT_TRUE(undo.receipts().empty()) << "no Undo is offered that would fail the same way";
    }
}

TEST_F(UndoExecutorOnDisk, RestoreAcrossVolumesOntoAnOccupiedPlaceLeavesNoStagingAndTheResultWhole)
{
    fs::create_directories(at("src"));
    fs::create_directories(at("dst"));
    fileActionWrite(at("src/a.txt"), "a");
    const LocalEffect moved = moveSameVolume("src/a.txt", "dst/a.txt");
    // Takes the place after the effect is built, so the copy back can be staged but its final
    // rename finds a.txt there.
    fileActionWrite(at("src/a.txt"), "occupant");
    UndoExecutor undo = executor([](const QUrl&) { return std::uint64_t(0xfeed); });
    const UndoOutcome outcome = undo.undo(undo.record(QUuid::createUuid(), { moved })->id);
    ASSERT_EQ(outcome.failures.size(), 1u);
    EXPECT_EQ(outcome.failures[0].message, "An item named \u201c\u2068a.txt\u2069\u201d is in its original place now; Undo refused");
    EXPECT_TRUE(outcome.applied.empty());
    EXPECT_EQ(fileActionRead(at("src/a.txt")), "occupant");
    EXPECT_EQ(fileActionRead(at("dst/a.txt")), "a");
    EXPECT_EQ(std::vector<fs::path>(fs::directory_iterator(at("src")), fs::directory_iterator()),
        std::vector<fs::path> { at("src/a.txt") }) << "the staging folder was left behind";
    // The result may go to the Trash only after the original is in place. Here that step failed,
    // so the result is the only copy of the moved file and has to stay.
    EXPECT_TRUE(trash.items.empty());
}

TEST_F(UndoExecutorOnDisk, CancelledRunTouchesNothingAndKeepsTheReceipts)
{
    fileActionWrite(at("a"), "a");
    fileActionWrite(at("p"), "p");
    fs::create_directory(at("out"));
    std::vector<LocalEffect> renames = renameBatch({ { "a", "a2" } });
    const LocalEffect copy = copyInto("p", "out/p");
    UndoExecutor undo = executor();
    const UndoReceipt withRenames = *undo.record(QUuid::createUuid(), { renames[0], copy });
    const UndoReceipt copyOnly = *undo.record(QUuid::createUuid(), { copy });

    CancellationToken token;
    token.cancel();
    // Makes the token that of the current task for the rest of the test. It is cancelled already,
    // so both undo calls meet the cancellation before they touch an item.
    CurrentTask::Binding task(token);
    const UndoOutcome first = undo.undo(withRenames.id);
    EXPECT_TRUE(first.cancelled);
    // The rename is listed with the cancellation text, while the copy in the same receipt is not
    // listed at all.
    EXPECT_EQ(first.failures, (std::vector<JobFailure> { { "a2", CancelledError().message() } }));
    const UndoOutcome second = undo.undo(copyOnly.id);
    EXPECT_TRUE(second.cancelled);
    EXPECT_TRUE(second.failures.empty());
    // With no failures and nothing applied, only the cancelled flag shows that the work is not
    // done, so isComplete has to take it into account.
    EXPECT_FALSE(second.isComplete());
    EXPECT_TRUE(fs::exists(at("a2")));
    EXPECT_TRUE(fs::exists(at("out/p")));
    EXPECT_TRUE(trash.items.empty());
    const std::vector<UndoReceipt> receipts = undo.receipts();
    // Both receipts survive with their full effects, so the same undo can be asked for again
    // later.
    ASSERT_EQ(receipts.size(), 2u);
    EXPECT_EQ(receipts[0].effects, withRenames.effects);
    EXPECT_EQ(receipts[1].effects, copyOnly.effects);
}

TEST_F(UndoExecutorOnDisk, StandardHookSendsACopyToTheFreedesktopTrash)
{
    test::ScopedEnvironment environment;
    // The freedesktop Trash lives below this folder, so setting it keeps the test out of the
    // user's real Trash. It has to be set before the undo runs.
    environment.set("XDG_DATA_HOME", at("data").string());
    fs::create_directories(at("data"));
    fileActionWrite(at("a.txt"), "a");
    fs::create_directory(at("out"));
    const LocalEffect copy = copyInto("a.txt", "out/a.txt");
    UndoExecutor undo;
    const UndoOutcome outcome = undo.undo(undo.record(QUuid::createUuid(), { copy })->id);
    EXPECT_TRUE(outcome.isComplete()) << (outcome.failures.empty() ? "" : outcome.failures[0].message);
    EXPECT_FALSE(fs::exists(at("out/a.txt")));
    // The Trash keeps the item under files and a description of the same name under info; both are
    // needed for it to be restored by other programs.
    EXPECT_EQ(fileActionRead(at("data/Trash/files/a.txt")), "a");
    EXPECT_TRUE(fs::exists(at("data/Trash/info/a.txt.trashinfo")));
    // What the Trash does not say is read from the item's place: an item
    // that is gone is named so, not as a file that could not be saved.
    try {
        UndoHooks::standard().trash(fileActionUrl(at("out/gone.txt")));
        ADD_FAILURE() << "a missing item went to the Trash";
    } catch (const fs::filesystem_error& error) {
        EXPECT_EQ(error.code(), std::make_error_code(std::errc::no_such_file_or_directory));
    }
}

}
}

namespace kivo {
namespace {

// Outsiders take names mid-batch so that putting back fails too: the item
// left at its hidden name is reported where it is, stays in the receipt under
// that name, and the next undo brings it home from there.
TEST_F(UndoExecutorOnDisk, RenameLeftAwayByAFailedPutBackIsFollowedToWhereItIs)
{
    fileActionWrite(at("a"), "A");
    fileActionWrite(at("b"), "B");
    const std::vector<LocalEffect> effects = renameBatch({ { "a", "a2" }, { "b", "b2" } });
    UndoHooks hooks;
    hooks.trash = [this](const QUrl& url) { trash(url); };
    // Lets one executor and one hook serve both runs: the outsiders appear in the first undo and
    // stay away in the second.
    bool outsidersCome = true;
    hooks.renameProgress = [&](double fraction) {
        // The name b is where the second file has to go, and a2 is where the first would have to
        // return. With both taken, the batch can neither finish nor be fully put back.
        if (outsidersCome && fraction == 0.5) {
            fileActionWrite(at("b"), "outsider at b");
            fileActionWrite(at("a2"), "outsider at a2");
        }
    };
    UndoExecutor undo(hooks);
    const UndoReceipt receipt = *undo.record(QUuid::createUuid(), effects);

    const UndoOutcome first = undo.undo(receipt.id);
    ASSERT_EQ(first.failures.size(), 2u);
    EXPECT_EQ(first.failures[0].fileName, "a2");
    // Searching backwards from position 0 can match only at the start, so this tests for a prefix;
    // the rest of the message may vary.
    EXPECT_EQ(first.failures[0].message.rfind("Rename failed: ", 0), 0u) << first.failures[0].message;
    // One effect is reported as applied although the undo failed, because A did leave a2. Its
    // originalURL gives the hidden place where the file really is.
    ASSERT_EQ(first.applied.size(), 1u);
    const fs::path hidden = first.applied[0].originalURL.toLocalFile().toStdString();
    EXPECT_EQ(hidden.filename().string().rfind(".kivo-rename-", 0), 0u);
    EXPECT_EQ(fileActionRead(hidden), "A");
    // Nobody took b2, so this file could be put back under the name it had before the undo.
    EXPECT_EQ(fileActionRead(at("b2")), "B");
    ASSERT_EQ(undo.receipts().size(), 1u);
    // The receipt now starts from the hidden name but still aims at the first original, a. Had it
    // kept a2, the next undo would have met the outsider's file there.
    EXPECT_EQ(undo.receipts()[0].effects[0].resultingURL, fileActionUrl(hidden));
    EXPECT_EQ(undo.receipts()[0].effects[0].originalURL, effects[0].originalURL);

    outsidersCome = false;
    // Only b has to be freed. The outsider at a2 may stay, since no file needs that name any more,
    // and it is checked below to be untouched.
    fs::remove(at("b"));
    const UndoOutcome second = undo.undo(receipt.id);
    EXPECT_TRUE(second.isComplete()) << (second.failures.empty() ? "" : second.failures[0].message);
    EXPECT_EQ(fileActionRead(at("a")), "A");
    EXPECT_EQ(fileActionRead(at("b")), "B");
    EXPECT_EQ(fileActionRead(at("a2")), "outsider at a2");
    EXPECT_FALSE(fs::exists(hidden));
    EXPECT_TRUE(undo.receipts().empty());
}

}
}
