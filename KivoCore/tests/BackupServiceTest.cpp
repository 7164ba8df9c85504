/*
 * Drives BackupService through restore, undo, recovery and the purge of safety backups. Most tests
 * use sections that hold one JSON value and write each call into a shared log, so the order of
 * calls can be compared as a list. A restore previews the content, takes checkpoints, then applies
 * section by section; the tests break that path at chosen points and look at the states and the
 * safety folder. The last two tests belong together: one runs as a child process and is killed
 * inside a restore, and the other starts it and then recovers from its files.
 */
#include "KivoCore/Backup/BackupError.h"
#include "KivoCore/Backup/BackupService.h"
#include "KivoCore/Backup/PreferencesBackupSection.h"

#include "Platform/Defaults.h"
#include "Platform/DefaultsBackend.h"
#include "testsupport/HelperProcess.h"
#include "testsupport/TemporaryFolder.h"

#include <QtCore/QCoreApplication>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>

namespace kivo {
namespace {

// A section of the tests' own: its state is one JSON value; it logs calls.
class RecordingSection : public BackupSection {
public:
    RecordingSection(BackupSectionID id, JSONValue state, std::shared_ptr<std::vector<std::string>> log)
        : m_id(id), state(std::move(state)), m_log(std::move(log)) { }
    BackupSectionID id() const override { return m_id; }
    JSONValue exportValue() const override { return state; }
    BackupChangeSummary preview(const JSONValue& value) const override
    {
        m_log->push_back("preview " + name());
        // Preview is where content is refused, before a section has been changed. The string
        // "invalid" is the tests' way to trigger that.
        if (value.is_string() && value == "invalid")
            throw BackupError::corrupted("Invalid section data: test");
        return { 0, 1, 0, {} };
    }
    void apply(const JSONValue& value) override
    {
        // Logged before the failure, so the log shows the attempt; a failing apply leaves the
        // state as it was.
        m_log->push_back("apply " + name());
        if (failApply)
            throw BackupError::corrupted("apply failed");
        state = value;
    }
    // Does the same as apply but logs another word, so the log can tell putting back a snapshot
    // from applying a file.
    void restoreSnapshot(const JSONValue& value) override
    {
        m_log->push_back("snapshot " + name());
        state = value;
    }
    BackupCheckpoint checkpoint() const override
    {
        m_log->push_back("checkpoint " + name());
        // Taking a checkpoint is const, yet its rollback has to write. The cast is allowed because
        // the sections in these tests are not created const. The closure holds a plain pointer, so
        // the section must outlive the checkpoint, while the saved state is a copy that later
        // changes do not touch.
        auto self = const_cast<RecordingSection*>(this);
        JSONValue saved = state;
        auto log = m_log;
        std::string own = name();
        return { [self, saved, log, own] { log->push_back("rollback " + own); self->state = saved; } };
    }
    // The id's raw value is also the key of the section in a document, for example "wheel".
    std::string name() const { return std::string(rawValue(m_id)); }

    BackupSectionID m_id;
    JSONValue state;
    bool failApply = false;
    std::shared_ptr<std::vector<std::string>> m_log;
};

// The order of the members matters, since each is built from earlier ones: the folder before the
// safety path, the log before the sections, the sections before the service. Tests and service
// share the section objects, so a test can read a state directly after a call.
struct ServiceFixture {
    test::TemporaryFolder folder;
    std::filesystem::path safety = folder / "safety";
    std::shared_ptr<std::vector<std::string>> log = std::make_shared<std::vector<std::string>>();
    std::shared_ptr<RecordingSection> presets = std::make_shared<RecordingSection>(BackupSectionID::presets, "old presets", log);
    std::shared_ptr<RecordingSection> wheel = std::make_shared<RecordingSection>(BackupSectionID::wheel, "old wheel", log);
    std::shared_ptr<RecordingSection> destinations = std::make_shared<RecordingSection>(BackupSectionID::destinations, "old destinations", log);
    BackupService service { { presets, wheel, destinations }, "9.9 (current)" };

    // The suffix marks where a value came from: "round 5" gives "round 5 wheel". The version
    // differs from the service's own, so a test can tell which of them a safety backup carries.
    BackupDocument document(const std::string& suffix = "new") const
    {
        return BackupDocument("1.0 (restored)", std::chrono::system_clock::now(),
            { { "presets", JSONValue(suffix + " presets") }, { "wheel", JSONValue(suffix + " wheel") }, { "destinations", JSONValue(suffix + " destinations") } });
    }
};

const std::set<BackupSectionID> allThree { BackupSectionID::presets, BackupSectionID::wheel, BackupSectionID::destinations };

TEST(BackupService, FailingSectionRollsBackTheTouchedOnesInReverse)
{
    ServiceFixture fixture;
    fixture.wheel->failApply = true;
    EXPECT_THROW(fixture.service.restore(fixture.document(), allThree, fixture.safety), BackupError);
    // The wheel section is rolled back although its own apply failed, because a failing apply may
    // already have changed something. Destinations had a checkpoint but was never applied, so it
    // is left alone.
    EXPECT_EQ(*fixture.log, (std::vector<std::string> { "preview presets", "preview wheel", "preview destinations",
        "checkpoint presets", "checkpoint wheel", "checkpoint destinations", "apply presets", "apply wheel", "rollback wheel", "rollback presets" }));
    EXPECT_EQ(fixture.presets->state, "old presets");
    EXPECT_EQ(fixture.destinations->state, "old destinations");
    EXPECT_EQ(BackupService::safetyBackups(fixture.safety).size(), 1u) << "the safety backup stays";
    // The rollback finished, so no journal may stay behind to start a recovery later.
    EXPECT_FALSE(std::filesystem::exists(fixture.safety / BackupService::journalName));
}

TEST(BackupService, InvalidContentChangesNothingAndWritesNothing)
{
    ServiceFixture fixture;
    BackupDocument document = fixture.document();
    // Only presets are chosen below, yet the bad destinations section still stops the restore: the
    // whole document is checked, not just the chosen part.
    document.sections["destinations"] = "invalid";
    EXPECT_THROW(fixture.service.restore(document, { BackupSectionID::presets }, fixture.safety), BackupError);
    EXPECT_FALSE(std::filesystem::exists(fixture.safety));
    EXPECT_EQ(fixture.presets->state, "old presets");
    // Choosing no sections is not an error; it returns without warnings and does not even create
    // the safety folder.
    EXPECT_EQ(fixture.service.restore(fixture.document(), {}, fixture.safety).warnings.size(), 0u);
    EXPECT_FALSE(std::filesystem::exists(fixture.safety));
}

TEST(BackupService, SafetyBackupsAreLabelledWithWhatTheyHoldAndPrunedToFive)
{
    ServiceFixture fixture;
    // A folder with the backup extension and an unrelated file must neither count as safety
    // backups nor be pruned.
    std::filesystem::create_directories(fixture.safety / "folder.kivobackup");
    fixture.folder.write("safety/keep-this.txt", "x");
    // Each restore first saves the state it is about to replace. Round 0 saves the old values and
    // round 6 saves those of round 5, so seven are written, five stay, and the last in the list
    // holds "round 5 wheel".
    for (int i = 0; i < 7; ++i)
        fixture.service.restore(fixture.document("round " + std::to_string(i)), allThree, fixture.safety);
    auto backups = BackupService::safetyBackups(fixture.safety);
    ASSERT_EQ(backups.size(), 5u);
    BackupDocument newest = fixture.service.readFile(backups.back());
    EXPECT_EQ(newest.appVersion, "9.9 (current)") << "labelled by the app that holds the state, not the restored file's";
    EXPECT_EQ(newest.sections.at("wheel"), "round 5 wheel");
    EXPECT_TRUE(std::filesystem::is_directory(fixture.safety / "folder.kivobackup"));
    EXPECT_TRUE(std::filesystem::exists(fixture.safety / "keep-this.txt"));
}

TEST(BackupService, TwoUndosBringBackWhatTheFirstReplaced)
{
    ServiceFixture fixture;
    try {
        fixture.service.restorePrevious(fixture.safety);
        FAIL();
    } catch (const BackupError& error) {
        EXPECT_EQ(error.message(), "This backup could not be restored. No previous state is available.");
    }
    fixture.service.restore(fixture.document(), allThree, fixture.safety);
    EXPECT_EQ(fixture.wheel->state, "new wheel");
    fixture.service.restorePrevious(fixture.safety);
    EXPECT_EQ(fixture.wheel->state, "old wheel");
    // An undo is itself a restore and saves the current state first, so the second undo returns to
    // what the first replaced. One restore and two undos leave three safety backups.
    fixture.service.restorePrevious(fixture.safety);
    EXPECT_EQ(fixture.wheel->state, "new wheel");
    EXPECT_EQ(BackupService::safetyBackups(fixture.safety).size(), 3u);
}

TEST(BackupService, AJournalThatCannotBeCarriedOutIsSetAsideInsteadOfBlocking)
{
    // Two ways to fail: a readable journal that points to a missing file, and text that cannot be
    // parsed at all.
    const std::string journals[] = {
        // Names a safety backup that is gone (an older journal, without checkpoints).
        R"({"safetyBackup":"1700000000.000000-0B7E1D52-5C1F-4D8E-9A4B-3C2D1E0F9A8B.kivobackup","sections":["wheel"]})",
        "not a journal",
    };
    for (const std::string& journal : journals) {
        SCOPED_TRACE(journal);
        ServiceFixture fixture;
        fixture.folder.write(std::string("safety/") + BackupService::journalName, journal);
        // Restore deals with the leftover journal before its own work. The failure becomes a
        // warning, and the journal is renamed so that the next call does not meet it again.
        BackupRestoreResult result = fixture.service.restore(fixture.document(), allThree, fixture.safety);
        ASSERT_EQ(result.warnings.size(), 1u);
        EXPECT_TRUE(result.warnings[0].starts_with("An interrupted restore could not be undone: ")) << result.warnings[0];
        EXPECT_EQ(fixture.wheel->state, "new wheel") << "the restore itself went ahead";
        EXPECT_FALSE(std::filesystem::exists(fixture.safety / BackupService::journalName));
        EXPECT_EQ(fixture.folder.read(std::string("safety/") + BackupService::journalName + ".failed"), journal) << "kept aside for a look";
        EXPECT_TRUE(fixture.service.restorePrevious(fixture.safety).warnings.empty());
        EXPECT_EQ(fixture.wheel->state, "old wheel");
    }
}

TEST(BackupService, PurgeRemovesOnlyItsOwnFilesWithClipboardHistory)
{
    ServiceFixture fixture;
    auto clipboard = std::make_shared<RecordingSection>(BackupSectionID::clipboardHistory, JSONValue::array(), fixture.log);
    BackupService service({ fixture.presets, clipboard }, "1");
    BackupDocument document("1", std::chrono::system_clock::now(), { { "presets", "p" }, { "clipboardHistory", JSONValue::array() } });
    // A safety backup holds the sections chosen for that restore. The first therefore has presets
    // only, and just the second contains clipboard history and has to be purged.
    service.restore(document, { BackupSectionID::presets }, fixture.safety);
    service.restore(document, { BackupSectionID::clipboardHistory }, fixture.safety);
    auto written = BackupService::safetyBackups(fixture.safety);
    ASSERT_EQ(written.size(), 2u);
    // A folder and a link with the extension, and a foreign file holding clipboard history.
    std::filesystem::create_directories(fixture.safety / "trap.kivobackup/inner");
    fixture.folder.write("safety/trap.kivobackup/inner/precious", "keep");
    // The link carries a name of the service's own pattern and leads to a backup with clipboard
    // history, so neither name nor content rules it out. The copy after it has the content but a
    // foreign name, and the last file has the right name but cannot be read.
    std::filesystem::create_symlink(written[1], fixture.safety / "0000000000000.000000-00000000-0000-0000-0000-000000000000.kivobackup");
    std::filesystem::copy_file(written[1], fixture.safety / "user copy.kivobackup");
    fixture.folder.write("safety/0000000000001.000000-00000000-0000-0000-0000-000000000001.kivobackup", "not json");

    try {
        service.removeClipboardHistorySafetyBackups(fixture.safety);
        FAIL() << "the unreadable one is reported";
    } catch (const BackupSafetyCleanupError& error) {
        // Only the unreadable file counts as a failure; the folder, the link and the foreign copy
        // are passed over silently. The error does not stop the purge, as the second backup is
        // gone all the same.
        EXPECT_EQ(error.failures().size(), 1u);
        EXPECT_TRUE(error.message().starts_with("0000000000001.000000-00000000-0000-0000-0000-000000000001.kivobackup: "));
    }
    EXPECT_TRUE(std::filesystem::exists(written[0]));
    EXPECT_FALSE(std::filesystem::exists(written[1]));
    EXPECT_EQ(fixture.folder.read("safety/trap.kivobackup/inner/precious"), "keep");
    EXPECT_TRUE(std::filesystem::exists(fixture.safety / "user copy.kivobackup"));
}

// The restore the child process runs until a section kills it.
class KillingSection : public RecordingSection {
public:
    using RecordingSection::RecordingSection;
    // Preview and checkpoint are inherited and work normally, so the service gets as far as
    // applying before the process dies.
    void apply(const JSONValue&) override { std::raise(SIGKILL); }
};

constexpr const char* crashFolderVariable = "KIVO_BACKUP_CRASH_FOLDER";

TEST(BackupCrash, ChildRestoresUntilKilled)
{
    const char* folder = std::getenv(crashFolderVariable);
    // Without the variable this test does nothing, so a normal run of all tests survives it.
    if (!folder)
        GTEST_SKIP() << "run by BackupCrash.KilledRestoreIsRolledBackAtNextStart in a child process";
    std::filesystem::path root(folder);
    auto defaults = Defaults::atPath(root / "prefs.json");
    auto log = std::make_shared<std::vector<std::string>>();
    // Preferences come before the killing section, so their change is already made when the
    // process dies. They are kept in a file because the parent has to find that change afterwards.
    BackupService service({ std::make_shared<PreferencesBackupSection>(defaults), std::make_shared<KillingSection>(BackupSectionID::wheel, "w", log) }, "1");
    BackupDocument document("1", std::chrono::system_clock::now(), {
        { "preferences", { { "kivo.saveLocation", "downloads" }, { "kivo.jpgQuality", 0.5 } } }, { "wheel", "new" } });
    service.restore(document, { BackupSectionID::preferences, BackupSectionID::wheel }, root / "safety");
    std::_Exit(3); // never reached: the wheel section kills the process
}

TEST(BackupCrash, KilledRestoreIsRolledBackAtNextStart)
{
    test::TemporaryFolder folder;
    {
        // The inner scope lets go of this handle before the child opens the same file.
        auto defaults = Defaults::atPath(folder / "prefs.json");
        defaults->setString("kivo.saveLocation", "askEachTime");
        defaults->setBool("kivo.playSoundWhenDone", true);
    }
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(crashFolderVariable, QString::fromStdString(folder.path().string()));
    // The child is this same test binary, limited to one test. applicationFilePath needs a living
    // QCoreApplication, so the program's main has to create one.
    test::HelperRun child = test::runHelperProcess(QCoreApplication::applicationFilePath(),
        { "--gtest_filter=BackupCrash.ChildRestoresUntilKilled" }, environment);
    ASSERT_FALSE(child.succeeded) << child.output;
    // A skipped run also ends with this line and exit code 0, so its absence shows that the child
    // did not just skip.
    EXPECT_EQ(child.output.find("[  PASSED  ]"), std::string::npos) << "the child died inside the restore";

    // The first section's change reached the disk before the process died.
    auto reopened = Defaults::atPath(folder / "prefs.json");
    // A second reader straight on the file, so these checks see the disk and not something the
    // reopened object may hold.
    auto onDisk = Defaults(makeFileDefaultsBackend(folder / "prefs.json"));
    ASSERT_EQ(onDisk.stringValue("kivo.saveLocation"), "downloads");
    // The child's document did not name this key, so the restore removed it; recovery has to bring
    // it back.
    EXPECT_EQ(onDisk.boolValue("kivo.playSoundWhenDone"), std::nullopt);
    ASSERT_TRUE(std::filesystem::exists(folder / "safety" / BackupService::journalName));

    auto log = std::make_shared<std::vector<std::string>>();
    auto wheel = std::make_shared<RecordingSection>(BackupSectionID::wheel, "w", log);
    BackupService service({ std::make_shared<PreferencesBackupSection>(reopened), wheel }, "1");
    // Recovery gets new section objects, as after a real restart, and has only the files in the
    // safety folder to work from.
    EXPECT_TRUE(service.recoverInterruptedRestore(folder / "safety"));
    auto after = Defaults(makeFileDefaultsBackend(folder / "prefs.json"));
    EXPECT_EQ(after.stringValue("kivo.saveLocation"), "askEachTime");
    EXPECT_EQ(after.boolValue("kivo.playSoundWhenDone"), true);
    // The quality had no value before the restore, so recovery must remove it again, not leave the
    // child's 0.5.
    EXPECT_EQ(after.doubleValue("kivo.jpgQuality"), std::nullopt);
    EXPECT_EQ(wheel->state, "w");
    EXPECT_FALSE(std::filesystem::exists(folder / "safety" / BackupService::journalName));
    // With the journal gone there is nothing to recover, so a second call returns an empty result.
    EXPECT_FALSE(service.recoverInterruptedRestore(folder / "safety"));
}

}
}
