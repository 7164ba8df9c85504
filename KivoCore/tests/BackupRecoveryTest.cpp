// A settings restore killed at its every step, and the recovery that follows
// (itself killed once): the settings come back exactly as they were, saved
// destinations with their folders.
#include "KivoCore/Backup/BackupService.h"
#include "KivoCore/Backup/DestinationsBackupSection.h"
#include "KivoCore/Backup/PreferencesBackupSection.h"
#include "KivoCore/Destinations/DestinationStore.h"

#include "ChildTestProcess.h"
#include "TestFileUrl.h"
#include "Platform/Defaults.h"
#include "testsupport/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace kivo {
namespace {

// These two variables carry the fixture's folder and the chosen step into the child process. With
// either one unset, the child test skips, so an ordinary run of the whole test binary never kills
// itself.
constexpr const char* recoveryRootVariable = "KIVO_RECOVERY_ROOT";
constexpr const char* recoveryKillVariable = "KIVO_RECOVERY_KILL_AT";

std::shared_ptr<Defaults> recoveryPreferences(const std::filesystem::path& root)
{
    return Defaults::atPath(root / "prefs.json");
}

// Both sections sit on one Defaults object, so preferences and destinations land in the same
// prefs.json and one comparison of that file covers both. Preferences come first in the list; the
// "applied preferences" case needs the kill to fall before destinations change.
BackupService recoveryService(const std::filesystem::path& root)
{
    auto defaults = recoveryPreferences(root);
    return BackupService({ std::make_shared<PreferencesBackupSection>(defaults),
                             std::make_shared<DestinationsBackupSection>(DestinationStore::shared(KivoPreferences(defaults))) },
        "1");
}

// Reads the file itself instead of asking Defaults, so the tests compare what survived on disk. A
// missing or half-written file makes parse throw, which fails the test.
nlohmann::json recoveryFileContent(const std::filesystem::path& root)
{
    std::ifstream in(root / "prefs.json");
    std::stringstream text;
    text << in.rdbuf();
    return nlohmann::json::parse(text.str());
}

// Runs only as the child of the tests below: a restore (or, told so, only the
// recovery) that dies by SIGKILL at the named step.
TEST(BackupRecoveryChildProcess, DiesAtItsStep)
{
    const char* root = std::getenv(recoveryRootVariable);
    const char* killAt = std::getenv(recoveryKillVariable);
    if (!root || !killAt)
        GTEST_SKIP() << "runs as a child process only";
    const std::string step(killAt);
    auto defaults = recoveryPreferences(root);
    BackupService service = recoveryService(root);
    // SIGKILL cannot be caught: no destructor and no rollback runs, and the disk stays exactly as
    // it was at that step.
    service.setStepHookForTesting([step](const std::string& name) {
        if (name == step)
            std::raise(SIGKILL);
    });
    // Between two keys of one section's writes.
    defaults->observe([step](const std::string& key) {
        if ((step == "while applying preferences" && key == "kivo.jpgQuality") || (step == "while recovering" && key == "kivo.saveLocation"))
            std::raise(SIGKILL);
    });
    // Needs the journal left by an earlier child. If recovery finishes without being killed, exit
    // code 3 tells the parent that the step never came.
    if (step == "while recovering") {
        service.recoverInterruptedRestore(std::filesystem::path(root) / "safety");
        std::_Exit(3);
    }
    // One new entry stands against the fixture's two folders, so undoing the restore has to bring
    // back a replaced list, not just an edited field.
    nlohmann::json destination = { { "id", "0B7E1D52-5C1F-4D8E-9A4B-3C2D1E0F9A8B" }, { "displayName", "Elsewhere" }, { "path", "/elsewhere" }, { "isFavorite", true } };
    BackupDocument document("1", std::chrono::system_clock::now(), {
        { "preferences", normalizedBackupValue({ { "kivo.saveLocation", "downloads" }, { "kivo.jpgQuality", 0.5 } }) },
        { "destinations", normalizedBackupValue(nlohmann::json::array({ destination })) } });
    service.restore(document, { BackupSectionID::preferences, BackupSectionID::destinations }, std::filesystem::path(root) / "safety");
    std::_Exit(3); // only when the step never came
}

struct RecoveryFixture {
    test::TemporaryFolder root;
    nlohmann::json before;

    RecoveryFixture()
    {
        auto defaults = recoveryPreferences(root.path());
        // Must differ from the child's "downloads": the kill during recovery waits for a change of
        // this key as it goes back.
        defaults->setString("kivo.saveLocation", "askEachTime");
        defaults->setBool("kivo.playSoundWhenDone", true);
        std::string hotKey = R"({"keyCode":49,"modifiers":256})";
        defaults->setData("clipboard.hotKey", { hotKey.begin(), hotKey.end() });
        auto store = DestinationStore::shared(KivoPreferences(defaults));
        for (const char* name : { "Exports", "Archive" }) {
            std::filesystem::create_directories(root / name);
            QUuid id = store->saveAuthorizedFolder(test::pathUrl(root / name));
            store->setFavorite(id, true);
        }
        // Taken last, so that it includes the two favourite destinations as well as the
        // preferences.
        before = recoveryFileContent(root.path());
    }

    // The child's wait status.
    int runChild(const std::string& killAt) const
    {
        pid_t child = test::startChildTest("BackupRecoveryChildProcess.DiesAtItsStep",
            { std::string(recoveryRootVariable) + "=" + root.path().string(), std::string(recoveryKillVariable) + "=" + killAt });
        // A child that could not start gives -1. Its low seven bits are 127, which WIFSIGNALED
        // does not count as death by a signal, so the caller's assertion fails.
        return child > 0 ? test::waitForChildTest(child) : -1;
    }

    bool journalExists() const { return std::filesystem::exists(root / "safety" / BackupService::journalName); }
};

// WTERMSIG means something only once WIFSIGNALED holds, hence the order. A child that exits with 3
// gives false here.
bool killedBySigkill(int status)
{
    return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}

TEST(BackupRecovery, RestoreKilledAtAnyStepComesBackWhole)
{
    struct Case {
        std::string killAt;
        bool settingsChanged; // the kill came after the first change reached the file
    };
    const Case cases[] = {
        { "journal written", false },
        { "while applying preferences", true },
        { "applied preferences", true }, // before the destinations section
        { "applied destinations", true },
        { "all applied", true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.killAt);
        RecoveryFixture fixture;
        ASSERT_TRUE(killedBySigkill(fixture.runChild(c.killAt)));
        ASSERT_TRUE(fixture.journalExists());
        // Proves that the kill fell where the case says: nothing on disk has changed yet at
        // "journal written", and something has in the other cases, so recovery has real work to
        // do.
        EXPECT_EQ(recoveryFileContent(fixture.root.path()) != fixture.before, c.settingsChanged);

        std::optional<BackupRestoreResult> recovery = recoveryService(fixture.root.path()).recoverInterruptedRestore(fixture.root / "safety");
        ASSERT_TRUE(recovery.has_value());
        // The message after << is evaluated only on failure, so front() is not called on an empty
        // list.
        EXPECT_TRUE(recovery->warnings.empty()) << recovery->warnings.front();
        EXPECT_EQ(recoveryFileContent(fixture.root.path()), fixture.before) << "every key as it was, destinations byte for byte";
        EXPECT_FALSE(fixture.journalExists());
        // An equal file does not show that the folders still open, so a store is asked whether
        // each record is usable. The count is asserted first, since a loop over no records would
        // pass.
        auto records = DestinationStore::shared(KivoPreferences(recoveryPreferences(fixture.root.path())))->records();
        ASSERT_EQ(records.size(), 2u);
        for (const auto& record : records)
            EXPECT_EQ(record.unavailableReason, std::nullopt) << record.displayName << " lost its folder";
    }
}

// The first child leaves a fully applied restore, the second dies while putting the settings back,
// and the parent's recovery starts from that mixture.
TEST(BackupRecovery, RecoveryKilledHalfwayIsFinishedByTheNext)
{
    RecoveryFixture fixture;
    ASSERT_TRUE(killedBySigkill(fixture.runChild("applied destinations")));
    ASSERT_TRUE(killedBySigkill(fixture.runChild("while recovering")));
    // The journal has to outlive a recovery that did not finish; without it the next one would
    // find nothing to do.
    ASSERT_TRUE(fixture.journalExists());
    // Still different, so the second child died with part of the settings not yet put back.
    EXPECT_NE(recoveryFileContent(fixture.root.path()), fixture.before);
    ASSERT_TRUE(recoveryService(fixture.root.path()).recoverInterruptedRestore(fixture.root / "safety").has_value());
    EXPECT_EQ(recoveryFileContent(fixture.root.path()), fixture.before);
    EXPECT_FALSE(fixture.journalExists());
}

}
}
