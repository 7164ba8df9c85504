#include "KivoActions/FileActionError.h"
#include "KivoActions/Undo/FileFingerprint.h"
#include "KivoActions/Transfer/TransferToActions.h"

#include "KivoCore/Destinations/DestinationStore.h"
#include "KivoCore/Jobs/JobExecutionContext.h"
#include "Platform/Defaults.h"

#include "FileActionDisk.h"
#include "testsupport/HelperProcess.h"
#include "testsupport/PrivateMounts.h"
#include "testsupport/TemporaryFolder.h"

#include "Platform/Localization.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace kivo {
namespace {

namespace fs = std::filesystem;

FileItem transferTestItem(const fs::path& path)
{
    return FileItem(fileActionUrl(path));
}

std::vector<std::string> transferTestNames(const fs::path& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

struct TransferTestBed {
    test::TemporaryFolder root;
    std::shared_ptr<Defaults> defaults = Defaults::inMemory();
    KivoPreferences preferences { defaults };
    std::shared_ptr<DestinationStore> store = DestinationStore::shared(preferences);
    fs::path source = root / "source";
    fs::path destination = root / "destination";
    int pickerCalls = 0;

    TransferTestBed()
    {
        fs::create_directories(source);
        fs::create_directories(destination);
    }
    TransferToAction::DestinationPicker picker(std::optional<fs::path> answer)
    {
        return [this, answer]() -> std::optional<QUrl> {
            ++pickerCalls;
            return answer ? std::optional<QUrl>(fileActionUrl(*answer)) : std::nullopt;
        };
    }
};

TEST(TransferToActions, CopyPlacesItemsWithTheirContentsRecordsEffectsAndRemembersTheFolder)
{
    TransferTestBed bed;
    fileActionWrite(bed.source / "a.txt", "alpha");
    fs::create_directories(bed.source / "folder/inner");
    fileActionWrite(bed.source / "folder/inner/b.bin", std::string("\0\1\2", 3));
    ::chmod((bed.source / "a.txt").c_str(), 0640);
    CopyToAction action(bed.picker(bed.destination), bed.store);
    std::vector<double> progress;
    JobResult result = action.perform({ { transferTestItem(bed.source / "a.txt"), transferTestItem(bed.source / "folder") } },
        [&](double value) { progress.push_back(value); });

    EXPECT_EQ(result.message, "Copied");
    EXPECT_EQ(result.successfulItemCount, 2);
    EXPECT_TRUE(result.failures.empty());
    EXPECT_TRUE(result.outputs.empty());
    EXPECT_EQ(progress, (std::vector<double> { 0.5, 1.0 }));
    EXPECT_EQ(fileActionRead(bed.destination / "a.txt"), "alpha");
    EXPECT_EQ(test::fileActionMode(bed.destination / "a.txt"), 0640u);
    EXPECT_EQ(fileActionRead(bed.destination / "folder/inner/b.bin"), std::string("\0\1\2", 3));
    EXPECT_EQ(fileActionRead(bed.source / "a.txt"), "alpha");
    EXPECT_EQ(transferTestNames(bed.destination), (std::vector<std::string> { "a.txt", "folder" }));
    ASSERT_EQ(result.effects.size(), 2u);
    for (const LocalEffect& effect : result.effects) {
        EXPECT_EQ(effect.kind, LocalEffect::Kind::copy);
        EXPECT_EQ(effect.sourceDeletion, LocalEffect::SourceDeletion::notRequested);
        EXPECT_EQ(effect.placement, LocalEffect::Placement::published);
        EXPECT_EQ(effect.resourceIdentity, LocalResourceIdentity::capture(effect.resultingURL));
        EXPECT_EQ(effect.originalResourceIdentity, LocalResourceIdentity::capture(effect.originalURL));
        EXPECT_EQ(effect.originalParentIdentity, LocalResourceIdentity::capture(fileActionUrl(bed.source)));
        ASSERT_TRUE(effect.undoFingerprint.has_value());
        EXPECT_EQ(FileFingerprint::fromJson(*effect.undoFingerprint), FileFingerprint::take(effect.resultingURL));
        EXPECT_EQ(effect.scopeLease, result.effects.front().scopeLease);
    }
    EXPECT_EQ(result.effects[1].resultingURL, fileActionUrl(bed.destination / "folder"));
    std::vector<DestinationRecord> saved = bed.store->records();
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_TRUE(saved.front().lastSuccessfulUse.has_value());
}

TEST(TransferToActions, TakenNamesGetTheNextFreeNumberAndLongNamesStayWithinTheLimit)
{
    const std::string longName = std::string(251, 'n') + ".txt"; // 255 bytes: " 2" needs a shorter base
    struct Case {
        std::string name;
        std::vector<std::string> taken;
        std::string placed;
    };
    const Case cases[] = {
        { "a.txt", { "a.txt" }, "a 2.txt" },
        { "a.txt", { "a.txt", "a 2.txt" }, "a 3.txt" },
        { "backup.tar.gz", { "backup.tar.gz" }, "backup 2.tar.gz" },
        { "README", { "README" }, "README 2" },
        { longName, { longName }, std::string(249, 'n') + " 2.txt" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.placed);
        TransferTestBed bed;
        fileActionWrite(bed.source / c.name, "new");
        for (const std::string& taken : c.taken)
            fileActionWrite(bed.destination / taken, "old");
        CopyToAction action(bed.picker(bed.destination), nullptr);
        JobResult result = action.perform({ { transferTestItem(bed.source / c.name) } }, {});
        ASSERT_EQ(result.effects.size(), 1u) << (result.failures.empty() ? "" : result.failures.front().message);
        EXPECT_EQ(result.effects.front().resultingURL, fileActionUrl(bed.destination / c.placed));
        EXPECT_EQ(fileActionRead(bed.destination / c.placed), "new");
        for (const std::string& taken : c.taken)
            EXPECT_EQ(fileActionRead(bed.destination / taken), "old");
    }
}

TEST(TransferToActions, MoveAcrossFileSystemsKeepsBytesModesAndAttributesAndRemovesTheOriginal)
{
    test::FileActionOtherVolume other;
    TransferTestBed bed;
    SKIP_OR_FAIL_WITHOUT_PEER(other.differsFrom(bed.root.path()) && test::fileActionHasAttrTools(), "a tmpfs at /dev/shm and setfattr");
    fileActionWrite(other.path() / "photo.jpg", "jpeg bytes");
    ::chmod((other.path() / "photo.jpg").c_str(), 0604);
    test::fileActionSetXattr(other.path() / "photo.jpg", "user.kivo.tag", "blue");
    MoveToAction action(bed.picker(bed.destination), nullptr);
    JobResult result = action.perform({ { transferTestItem(other.path() / "photo.jpg") } }, {});
    EXPECT_EQ(result.message, "Moved");
    EXPECT_FALSE(fs::exists(other.path() / "photo.jpg"));
    EXPECT_EQ(fileActionRead(bed.destination / "photo.jpg"), "jpeg bytes");
    EXPECT_EQ(test::fileActionMode(bed.destination / "photo.jpg"), 0604u);
    EXPECT_EQ(test::fileActionGetXattr(bed.destination / "photo.jpg", "user.kivo.tag"), "blue");
    ASSERT_EQ(result.effects.size(), 1u);
    EXPECT_EQ(result.effects.front().kind, LocalEffect::Kind::move);
    EXPECT_EQ(result.effects.front().sourceDeletion, LocalEffect::SourceDeletion::deleted);
}

// Why an original cannot be removed: its folder denies writing (what a user
// meets; root is not held back by it), or the file is immutable (chattr +i,
// which holds root back too, but only root may set).
enum class TransferLock { readOnlyFolder, immutableFile };

struct TransferLockedOriginal {
    fs::path path;
    TransferLock lock;
    bool set = false;
    std::string notHere; // why this lock cannot show the fault to this user
    TransferLockedOriginal(fs::path file, TransferLock how) : path(std::move(file)), lock(how)
    {
        const bool root = ::geteuid() == 0;
        if (lock == TransferLock::readOnlyFolder) {
            if (root) {
                notHere = "root removes files from a folder that denies writing; the immutable file shows the fault to root";
                return;
            }
            set = ::chmod(path.parent_path().c_str(), 0555) == 0;
        } else {
            if (!root) {
                notHere = "only root may make a file immutable (chattr +i); the read-only folder shows the fault to a user";
                return;
            }
            set = test::runHelperProcess("chattr", { "+i", QFile::decodeName(path.c_str()) }).succeeded;
        }
    }
    ~TransferLockedOriginal()
    {
        if (!set)
            return;
        if (lock == TransferLock::readOnlyFolder)
            ::chmod(path.parent_path().c_str(), 0755);
        else
            test::runHelperProcess("chattr", { "-i", QFile::decodeName(path.c_str()) });
    }
};

class TransferToActionsOriginalKept : public ::testing::TestWithParam<TransferLock> { };

TEST_P(TransferToActionsOriginalKept, AMoveWhoseOriginalCannotBeRemovedKeepsItAndSaysSo)
{
    TransferTestBed bed;
    fs::create_directories(bed.source / "held");
    fileActionWrite(bed.source / "held/locked.txt", "keep me");
    fileActionWrite(bed.source / "free.txt", "free");
    TransferLockedOriginal locked(bed.source / "held/locked.txt", GetParam());
    if (!locked.notHere.empty())
        GTEST_SKIP() << locked.notHere;
    SKIP_OR_FAIL_WITHOUT_PEER(locked.set, GetParam() == TransferLock::immutableFile ? "chattr +i on the temporary folder" : "chmod on the temporary folder");
    MoveToAction action(bed.picker(bed.destination), nullptr);
    JobResult result = action.perform({ { transferTestItem(bed.source / "held/locked.txt"), transferTestItem(bed.source / "free.txt") } }, {});
    EXPECT_EQ(result.message, "Copied, original kept (no permission)");
    EXPECT_EQ(result.successfulItemCount, 2);
    ASSERT_EQ(result.failures.size(), 1u);
    EXPECT_EQ(result.failures.front().fileName, "locked.txt");
    EXPECT_EQ(result.failures.front().message, "Copied \"\u2068locked.txt\u2069\", original kept: no permission");
    EXPECT_EQ(fileActionRead(bed.source / "held/locked.txt"), "keep me");
    EXPECT_EQ(fileActionRead(bed.destination / "locked.txt"), "keep me");
    EXPECT_FALSE(fs::exists(bed.source / "free.txt"));
    ASSERT_EQ(result.effects.size(), 2u);
    EXPECT_EQ(result.effects[0].sourceDeletion, LocalEffect::SourceDeletion::originalKept);
    EXPECT_EQ(result.effects[0].kind, LocalEffect::Kind::move);
    EXPECT_EQ(result.effects[1].sourceDeletion, LocalEffect::SourceDeletion::deleted);
}

INSTANTIATE_TEST_SUITE_P(Locks, TransferToActionsOriginalKept,
    ::testing::Values(TransferLock::readOnlyFolder, TransferLock::immutableFile),
    [](const ::testing::TestParamInfo<TransferLock>& info) {
        return std::string(info.param == TransferLock::readOnlyFolder ? "ReadOnlyFolder" : "ImmutableFile");
    });

TEST(TransferToActions, AFolderNeverGoesIntoItselfButASiblingWithALongerNameIsFine)
{
    TransferTestBed bed;
    fs::create_directories(bed.root / "b/inner");
    fs::create_directories(bed.root / "bc");
    fileActionWrite(bed.root / "b/file", "x");
    struct Case {
        fs::path destination;
        bool inside;
    };
    const Case cases[] = { { bed.root / "b/inner", true }, { bed.root / "bc", false } };
    for (const Case& c : cases) {
        CopyToAction action(bed.picker(c.destination), nullptr);
        JobResult result = action.perform({ { transferTestItem(bed.root / "b") } }, {});
        if (c.inside) {
            ASSERT_EQ(result.failures.size(), 1u);
            EXPECT_EQ(result.failures.front().message, FileActionError::destinationInsideSource("b").message());
            EXPECT_EQ(result.message, "Copy failed");
            EXPECT_EQ(transferTestNames(c.destination), std::vector<std::string> {});
        } else {
            EXPECT_EQ(result.message, "Copied");
            EXPECT_EQ(fileActionRead(c.destination / "b/file"), "x");
        }
    }
}

TEST(TransferToActions, CountsWhatWasPlacedWhenSomeItemsFailAndSkipsItemsAlreadyThere)
{
    TransferTestBed bed;
    fileActionWrite(bed.source / "one", "1");
    fileActionWrite(bed.source / "two", "2");
    ASSERT_EQ(::mkfifo((bed.source / "pipe").c_str(), 0600), 0);
    fileActionWrite(bed.destination / "here", "h");
    struct Case {
        std::vector<const char*> names;
        const char* message;
        int placed;
    };
    const Case cases[] = {
        { { "one", "pipe", "two" }, "Copied 2 of 3 items", 2 },
        { { "pipe", "missing" }, "Copy failed", 0 },
    };
    for (const Case& c : cases) {
        std::vector<FileItem> items;
        for (const char* name : c.names)
            items.push_back(FileItem(fileActionUrl(bed.source / name), FileKind::other, std::nullopt));
        CopyToAction action(bed.picker(bed.root / "out"), bed.store);
        fs::create_directories(bed.root / "out");
        JobResult result = action.perform({ items }, {});
        EXPECT_EQ(result.message, c.message);
        EXPECT_EQ(result.successfulItemCount, c.placed);
        for (const auto& name : transferTestNames(bed.root / "out"))
            EXPECT_FALSE(name.starts_with(".kivo-transfer-")) << name;
        fs::remove_all(bed.root / "out");
    }
    // Files whose folder already is the destination stay as they are; when
    // that is all of them, nothing was copied or moved and the job says so.
    fileActionWrite(bed.destination / "also", "a");
    std::size_t savedBefore = bed.store->records().size();
    for (const bool move : { false, true }) {
        SCOPED_TRACE(move ? "move" : "copy");
        std::unique_ptr<TransferToAction> alreadyThere = move
            ? std::unique_ptr<TransferToAction>(std::make_unique<MoveToAction>(bed.picker(bed.destination), bed.store))
            : std::unique_ptr<TransferToAction>(std::make_unique<CopyToAction>(bed.picker(bed.destination), bed.store));
        JobResult skipped = alreadyThere->perform({ { transferTestItem(bed.destination / "here"), transferTestItem(bed.destination / "also") } }, {});
        EXPECT_EQ(skipped.message, "Already in \u201c\u2068destination\u2069\u201d");
        EXPECT_EQ(skipped.successfulItemCount, 0);
        EXPECT_TRUE(skipped.effects.empty());
        EXPECT_EQ(fileActionRead(bed.destination / "here"), "h");
        EXPECT_EQ(bed.store->records().size(), savedBefore);
    }
    // One of two already there, the other moved: the move is reported.
    MoveToAction mixed(bed.picker(bed.destination), bed.store);
    JobResult moved = mixed.perform({ { transferTestItem(bed.destination / "here"), transferTestItem(bed.source / "one") } }, {});
    EXPECT_EQ(moved.message, "Moved");
    EXPECT_EQ(moved.successfulItemCount, 1);
}

// A destination that cannot take the file is said in the app's words, naming
// the file and the folder, whether it refuses at once (read only) or runs out
// of room while the bytes are written; nothing is left there and a move
// keeps its original. Runs on tiny tmpfs volumes of a private mount namespace.
TEST(TransferToActions, ADestinationThatCannotTakeTheFileIsSaidNamingFileAndFolder)
{
    if (!test::inPrivateMountNamespace())
        return test::runInPrivateMountNamespace();
    TransferTestBed bed;
    const fs::path recording = bed.source / "B\u1ea3n ghi \u00e2m.wav";
    fileActionWrite(recording, std::string(300 * 1024, 'x'));
    struct Case {
        const char* folder;
        bool readOnly;
        const char* reason;
        const char* vietnamese;
    };
    const Case cases[] = {
        { "\u0110\u1ea7y", false, "there isn\u2019t enough space in \u201c\u2068\u0110\u1ea7y\u2069\u201d",
            "kh\u00f4ng \u0111\u1ee7 dung l\u01b0\u1ee3ng trong \u201c\u2068\u0110\u1ea7y\u2069\u201d" },
        { "Ch\u1ec9 \u0111\u1ecdc", true, "the volume of \u201c\u2068Ch\u1ec9 \u0111\u1ecdc\u2069\u201d is read only",
            "\u1ed5 \u0111\u0129a c\u1ee7a \u201c\u2068Ch\u1ec9 \u0111\u1ecdc\u2069\u201d ch\u1ec9 cho ph\u00e9p \u0111\u1ecdc" },
    };
    struct LanguageReset {
        ~LanguageReset() { setLanguageOverride(""); }
    } reset;
    for (const Case& c : cases) {
        const fs::path folder = bed.root / c.folder;
        fs::create_directory(folder);
        const test::ScopedPrivateTmpfs mounted(folder, 64 * 1024, c.readOnly);
        for (const bool vietnamese : { false, true }) {
            setLanguageOverride(vietnamese ? "vi" : "en");
            for (const bool move : { false, true }) {
                SCOPED_TRACE(std::string(c.folder) + (move ? " move" : " copy") + (vietnamese ? " vi" : ""));
                std::unique_ptr<TransferToAction> action = move
                    ? std::unique_ptr<TransferToAction>(std::make_unique<MoveToAction>(bed.picker(folder), nullptr))
                    : std::unique_ptr<TransferToAction>(std::make_unique<CopyToAction>(bed.picker(folder), nullptr));
                const JobResult result = action->perform({ { transferTestItem(recording) } }, {});
                ASSERT_EQ(result.failures.size(), 1u);
                if (vietnamese) {
                    EXPECT_EQ(result.failures.front().message,
                        std::string(move ? "Kh\u00f4ng th\u1ec3 di chuy\u1ec3n" : "Kh\u00f4ng th\u1ec3 sao ch\u00e9p")
                            + " \"\u2068B\u1ea3n ghi \u00e2m.wav\u2069\": " + c.vietnamese);
                } else {
                    EXPECT_EQ(result.message, move ? "Move failed" : "Copy failed");
                    EXPECT_EQ(result.failures.front().message,
                        std::string(move ? "Could not move" : "Could not copy") + " \"\u2068B\u1ea3n ghi \u00e2m.wav\u2069\": " + c.reason);
                }
                EXPECT_TRUE(transferTestNames(folder).empty());
                EXPECT_EQ(fs::file_size(recording), 300u * 1024);
            }
        }
    }
}

TEST(TransferToActions, DismissedChooserCancellationAndRunsThatMayNotAskTheUser)
{
    TransferTestBed bed;
    fileActionWrite(bed.source / "a", "a");
    fileActionWrite(bed.source / "b", "b");
    fileActionWrite(bed.source / "c", "c");
    std::vector<FileItem> items { transferTestItem(bed.source / "a"), transferTestItem(bed.source / "b"), transferTestItem(bed.source / "c") };

    JobResult empty = CopyToAction(bed.picker(bed.destination), bed.store).perform({}, {});
    EXPECT_EQ(bed.pickerCalls, 0);
    EXPECT_EQ(empty.total, 0);

    JobResult dismissed = MoveToAction(bed.picker(std::nullopt), bed.store).perform({ items }, {});
    EXPECT_EQ(dismissed.message, "Cancelled");
    EXPECT_TRUE(dismissed.cancelled);
    EXPECT_EQ(dismissed.total, 3);
    EXPECT_TRUE(dismissed.failures.empty());

    {
        JobExecutionContext::Binding quiet(JobExecutionContext(JobExecutionContext::InteractionPolicy::nonInteractive, [] {}, [] {}));
        EXPECT_THROW(CopyToAction(bed.picker(bed.destination), bed.store).perform({ items }, {}), InteractionNotAllowedError);
    }

    CancellationToken token;
    CurrentTask::Binding bound(token);
    JobResult cancelled = CopyToAction(bed.picker(bed.destination), bed.store).perform({ items }, [&](double) { token.cancel(); });
    EXPECT_TRUE(cancelled.cancelled);
    EXPECT_EQ(cancelled.message, "Copied 1 of 3 items");
    EXPECT_EQ(cancelled.effects.size(), 1u);
    EXPECT_EQ(transferTestNames(bed.destination), std::vector<std::string> { "a" });
}

TEST(TransferToActions, DescribesItselfAsCopyOrMoveWithItsPresetFolder)
{
    TransferTestBed bed;
    DestinationLease lease { QUuid::createUuid(), fileActionUrl(bed.destination), nullptr };
    struct Case {
        std::shared_ptr<TransferToAction> action;
        const char* id;
        const char* summary;
    };
    const Case cases[] = {
        { std::make_shared<CopyToAction>(bed.picker(std::nullopt), nullptr), "action.copy", "Copy · Choose destination" },
        { std::make_shared<MoveToAction>(bed.picker(std::nullopt), nullptr), "action.move", "Move · Choose destination" },
        { std::make_shared<CopyToAction>(lease, nullptr), "action.copy", "Copy · destination" },
        { std::make_shared<MoveToAction>(lease, nullptr), "action.move", "Move · destination" },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.action->descriptor().id, c.id);
        EXPECT_TRUE(c.action->descriptor().supportsCancellation);
        EXPECT_EQ(c.action->recipeSummary(), c.summary);
        EXPECT_EQ(c.action->recipeCapabilities().rawValue, 0x048);
        auto restored = std::dynamic_pointer_cast<TransferToAction>(c.action->configured({ '{', '}' }, 1));
        ASSERT_TRUE(restored);
        EXPECT_EQ(restored->recipeSummary(), c.summary);
    }
}

}
}
