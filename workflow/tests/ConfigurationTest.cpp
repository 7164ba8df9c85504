/*
 * Checks how upload settings, Filebin preferences and the secret are saved, imported and read
 * back. The settings live as one JSON row whose revision number guards against lost updates, while
 * the secret goes to a separate store. A save names the revision it was based on, and a legacy
 * import fills in what is still marked as pending. A second view over the same row adds a copy in
 * the app's own defaults, which wins on reading. The container and lock tests cover the folders
 * and the lock file these parts rest on.
 */
#include "WorkflowTestSupport.h"

#include "Platform/Defaults.h"
#include "testsupport/TemporaryFolder.h"
#include "workflow/MigrationLock.h"
#include "workflow/SharedUploadConfiguration.h"

#include <gtest/gtest.h>

#include <QString>

#include <future>
#include <sys/stat.h>

using namespace kivo;
using namespace kivo::test;

namespace {

// Members are built in declaration order: the folder must exist before the store opens its
// database in it, and the configuration needs both stores. Each test gets its own database file,
// so revisions start from 0.
class ConfigurationTest : public testing::Test {
protected:
    TemporaryFolder folder;
    std::shared_ptr<WorkflowStore> store = std::make_shared<WorkflowStore>(folder / "workflow.sqlite");
    std::shared_ptr<MemorySecrets> secrets = std::make_shared<MemorySecrets>();
    SharedUploadConfiguration configuration { store, secrets };
};

TEST_F(ConfigurationTest, EmptyStoreGivesTheDefaultsAndAFirstSaveStoresRevisionOne)
{
    auto s = configuration.snapshot();
    EXPECT_EQ(s.settings.region, "auto");
    // Revision 0 stands for an empty store and is also the number a first save must pass.
    EXPECT_EQ(s.revision, 0);
    EXPECT_TRUE(s.filebin.removeLocation && s.filebin.askBeforeUploading);
    UploadSettings settings;
    settings.bucket = "b";
    // The secret is trimmed at both ends before it is stored. The last argument is the revision
    // the caller last saw: 0 matches the empty store, so the save is accepted and the row becomes
    // revision 1.
    configuration.save(settings, "  secret \n", 0);
    EXPECT_EQ(secrets->value, "secret");
    auto saved = configuration.snapshot();
    EXPECT_EQ(saved.revision, 1);
    EXPECT_EQ(saved.legacySecretPending, false);
    EXPECT_FALSE(saved.legacyConfigurationPending);
    // Looks at the raw row, because an unset pending list must be left out of the JSON, which a
    // snapshot could not tell from a stored null.
    auto payload = store->execute("SELECT payload FROM configuration")[0][0];
    EXPECT_EQ(payload.find("legacyConfigurationPending"), std::string::npos);
}

TEST_F(ConfigurationTest, StaleSaveChangesNeitherRowNorSecret)
{
    configuration.save({}, "one", 0);
    configuration.save({}, "two", 1);
    try {
        // The row is at revision 2 by now, so a save based on 1 is refused. The secret lives
        // outside the row, hence the separate check that it is still "two".
        configuration.save({}, "three", 1);
        FAIL();
    } catch (const WorkflowError& error) {
        EXPECT_EQ(error.kind(), WorkflowError::Case::staleRevision);
    }
    EXPECT_EQ(secrets->value, "two");
    EXPECT_EQ(configuration.snapshot().revision, 2);
    // A secret of nothing but whitespace trims to empty and removes the stored one.
    configuration.save({}, " \n", 2);
    EXPECT_FALSE(secrets->value);
}

TEST_F(ConfigurationTest, LegacyImportKeepsWhatIsStillPending)
{
    // The last argument names the components this import settles. Upload is not among them, so it
    // stays pending, and the secret has its own flag because it is imported by a separate call.
    configuration.importLegacyConfiguration(std::nullopt, FilebinPreferences { false, true }, { MigrationComponent::filebin });
    auto s = configuration.snapshot();
    EXPECT_EQ(s.revision, 1);
    EXPECT_EQ(s.legacyConfigurationPending, std::vector<std::string> { "upload" });
    EXPECT_EQ(s.legacySecretPending, true);
    EXPECT_FALSE(s.filebin.removeLocation);
    bool asked = false;
    secrets->value = "kept";
    // A secret that is already stored wins: the legacy reader is not even called, yet the pending
    // flag is cleared. The revision stays 1, so an editor opened before this import can still
    // save.
    configuration.importLegacySecret([&] {
        asked = true;
        return std::optional<std::string>("legacy");
    });
    EXPECT_FALSE(asked);
    EXPECT_EQ(configuration.snapshot().legacySecretPending, false);
    EXPECT_EQ(configuration.snapshot().revision, 1);
    configuration.save({}, "s", 1);
    // The user's save has already moved the row to revision 2. A late import must leave it there,
    // or old values would replace the user's.
    configuration.importLegacyConfiguration(UploadSettings {}, std::nullopt, { MigrationComponent::upload });
    EXPECT_EQ(configuration.snapshot().revision, 2);
}

TEST_F(ConfigurationTest, DamagedRowFailsInsteadOfFallingBack)
{
    store->transaction([&] {
        // The JSON parses and its settings are complete, but the Filebin preferences are missing.
        // Reading defaults instead would hide the damage.
        store->execute("INSERT INTO configuration(id,payload) VALUES(1,?)",
            { R"({"settings":{"endpoint":"","bucket":"","accessKeyID":"","region":"auto","pathPrefix":"","publicURLBase":""},"revision":3})" });
    });
    EXPECT_ANY_THROW(configuration.snapshot());
}

TEST(SharedContainerTest, FoldersArePrivateAndTheIdentifierNamesOneFolder)
{
    TemporaryFolder folder;
    ::setenv("XDG_DATA_HOME", folder.path().c_str(), 1);
    // The container root is derived from XDG_DATA_HOME, so the variable has to be set before this
    // line.
    SharedContainer container("group.app.kivo.family");
    EXPECT_EQ(container.databaseURL(), folder / "group.app.kivo.family/workflow.sqlite");
    for (auto path : { container.root, container.stagingURL(), container.inboxURL() }) {
        // lstat does not follow links, so a link standing in for a folder would not pass as the
        // folder it points to.
        struct stat status {};
        ASSERT_EQ(::lstat(path.c_str(), &status), 0);
        EXPECT_EQ(status.st_mode & 0777, 0700u) << path;
    }
    // The identifier becomes one path component. An empty name, a parent reference or a slash
    // would lead to some other folder, so each is refused.
    for (const char* bad : { "", "..", "a/b" }) {
        try {
            SharedContainer c(bad);
            ADD_FAILURE() << bad;
        } catch (const WorkflowError& error) {
            EXPECT_EQ(error.kind(), WorkflowError::Case::containerUnavailable);
        }
    }
    // An empty identifier selects the private fallback, which also creates the missing parent
    // folders.
    auto fallback = WorkflowEnvironment::resolve("", folder / "deep/fallback");
    EXPECT_FALSE(fallback.isShared);
    EXPECT_TRUE(std::filesystem::is_directory(folder / "deep/fallback/inbox"));
    // A plain file where the staging folder belongs makes the setup fail, and no inbox is left
    // behind.
    folder.write("blocked/staging", "a file in the way");
    EXPECT_THROW(WorkflowEnvironment::resolve("", folder / "blocked"), std::filesystem::filesystem_error);
    EXPECT_FALSE(std::filesystem::exists(folder / "blocked/inbox"));
}

TEST(MigrationLockTest, SecondHolderWaitsForTheFirstAndErrorsReleaseIt)
{
    TemporaryFolder folder;
    auto container = SharedContainer::atRoot(folder.path());
    MigrationLock lock(container);
    // One-shot signals: the first tells that the lock is held, the second lets its holder finish.
    // Waiting for the first before starting the second thread fixes who gets the lock first.
    std::promise<void> inside, release;
    std::atomic<bool> secondRan { false };
    auto first = std::async(std::launch::async, [&] {
        lock.acquire([&] {
            inside.set_value();
            release.get_future().wait();
            EXPECT_FALSE(secondRan.load());
        });
    });
    inside.get_future().wait();
    auto second = std::async(std::launch::async, [&] { lock.acquire([&] { secondRan = true; }); });
    release.set_value();
    first.get();
    second.get();
    EXPECT_TRUE(secondRan);
    // The exception must reach the caller and still free the lock, otherwise the next acquire
    // would wait forever. That one also shows that the body's return value is passed through.
    EXPECT_THROW(lock.acquire([]() -> int { throw std::runtime_error("body"); }), std::runtime_error);
    EXPECT_EQ(lock.acquire([] { return 5; }), 5);
    // The file exists just to be locked; nothing is written into it.
    EXPECT_EQ(std::filesystem::file_size(folder / "migration.lock"), 0u);
    // The lock does not create its folder. Failing to open the file has to throw, since running
    // the body anyway would mean running it unlocked.
    MigrationLock missing(SharedContainer::atRoot(folder / "missing"));
    EXPECT_THROW(missing.acquire([] { }), std::system_error);
}

}

namespace {

// The private fallback keeps a copy of the settings in the app's own defaults and
// reads them back over the row.
class PrivateDefaultsMirror : public ConfigurationTest {
protected:
    std::shared_ptr<Defaults> defaults = Defaults::inMemory();
    // Uses the same store and secrets as the inherited configuration, so a test can compare this
    // view with the bare row.
    SharedUploadConfiguration mirrored { store, secrets, true, defaults };
};

TEST_F(PrivateDefaultsMirror, SavesAreMirroredAndReadBackOverTheRow)
{
    UploadSettings settings;
    settings.endpoint = "https://acct.r2.cloudflarestorage.com";
    settings.bucket = "b";
    mirrored.save(settings, "s", 0, FilebinPreferences { false, true });
    auto data = defaults->dataValue("uploadSettings");
    ASSERT_TRUE(data);
    // Compared byte for byte: the keys are sorted and slashes are written as \/.
    EXPECT_EQ(std::string(data->begin(), data->end()),
        R"({"accessKeyID":"","bucket":"b","endpoint":"https:\/\/acct.r2.cloudflarestorage.com","pathPrefix":"","publicURLBase":"","region":"auto"})");
    EXPECT_EQ(defaults->boolValue("filebin.removeLocation"), false);
    EXPECT_EQ(defaults->boolValue("filebin.askBeforeUploading"), true);

    mirrored.saveFilebin(FilebinPreferences { true, false }, 1);
    EXPECT_EQ(defaults->boolValue("filebin.removeLocation"), true);
    EXPECT_EQ(defaults->boolValue("filebin.askBeforeUploading"), false);

    // What the defaults hold wins over the row; revision and legacy fields stay the row's.
    UploadSettings other = settings;
    other.bucket = "from-defaults";
    std::string bytes = other.encode();
    defaults->setData("uploadSettings", Defaults::Data(bytes.begin(), bytes.end()));
    // Text is not a boolean, so the value counts as missing and reads as true, although the row
    // says false.
    defaults->setString("filebin.askBeforeUploading", "no");
    auto snapshot = mirrored.snapshot();
    EXPECT_EQ(snapshot.settings, other);
    EXPECT_TRUE(snapshot.filebin.askBeforeUploading);
    EXPECT_EQ(snapshot.revision, 2);
    EXPECT_EQ(configuration.snapshot().settings, settings); // the shared view reads only the row
}

TEST_F(PrivateDefaultsMirror, LegacyImportIsNotMirroredAndDamagedDataFailsTheRead)
{
    UploadSettings legacy;
    legacy.bucket = "legacy";
    mirrored.importLegacyConfiguration(legacy, FilebinPreferences { false, false },
        { MigrationComponent::upload, MigrationComponent::filebin });
    EXPECT_FALSE(defaults->contains("uploadSettings"));
    EXPECT_FALSE(defaults->contains("filebin.removeLocation"));
    EXPECT_EQ(mirrored.snapshot().filebin, (FilebinPreferences { true, true })); // missing keys read as true

    // Valid JSON, but without the required fields. Both reading and saving must throw, and the
    // failed save must leave the row at revision 1.
    defaults->setData("uploadSettings", Defaults::Data { '{', '}' });
    EXPECT_THROW(mirrored.snapshot(), std::exception);
    EXPECT_THROW(mirrored.save(legacy, "s", 1), std::exception);
    EXPECT_EQ(configuration.snapshot().revision, 1); // rolled back
}

}
