/*
 * Checks the move of upload settings, Filebin preferences, the secret and the Vesk preferences out
 * of a legacy defaults domain. The migrator writes the first three through the shared
 * configuration, exports the Vesk values to a property list under the container root, and sets a
 * marker in the shared defaults for each component that is done. Components fail one by one:
 * failures are returned, listed under an issue key and tried again by the next run. Failing to get
 * the migration lock, in contrast, stops the run before anything changes.
 */
#include "testsupport/FileContents.h"
#include "testsupport/PythonInterpreter.h"
#include "LoopbackPeers.h"
#include "testsupport/TemporaryFolder.h"
#include "workflow/PropertyList.h"
#include "workflow/VeskCutoverMigrator.h"
#include "workflow/VeskMigrationPayload.h"

#include <gtest/gtest.h>

#include <QString>

#include <nlohmann/json.hpp>

#include <sys/stat.h>

using namespace kivo;
using namespace kivo::test;
using json = nlohmann::json;

namespace {

// Keeps the secret in memory and can play a secret service that is out of reach. It throws in that
// case, because an empty answer would mean that no secret is stored and would invite an import.
class CutoverSecrets final : public WorkflowSecretStore {
public:
    std::optional<std::string> read() override
    {
        if (failReads)
            throw std::runtime_error("secret service unavailable");
        return value;
    }
    void replace(const std::string& secret) override
    {
        // Trims before storing, and text that trims to nothing clears the secret, so an empty
        // string is never kept.
        auto trimmed = QString::fromStdString(secret).trimmed().toStdString();
        value = trimmed.empty() ? std::nullopt : std::optional(trimmed);
    }
    std::optional<std::string> value;
    bool failReads = false;
};

// Settings are kept in the defaults as raw data, not as text. A JSON binary value builds that
// type; a plain string would be taken as damaged.
json::binary_t dataOf(const std::string& text)
{
    return json::binary_t(std::vector<std::uint8_t>(text.begin(), text.end()));
}

class CutoverMigration : public testing::Test {
protected:
    CutoverMigration()
    {
        // The second argument is a model whose attributes are copied, not the parent folder. The
        // permissions are then set outright, so they do not depend on the model.
        std::filesystem::create_directory(root, folder.path());
        std::filesystem::permissions(root, std::filesystem::perms::owner_all);
        // An empty notifier replaces the announcement that would follow each commit.
        store->setChangeNotifier([] {});
        legacySettings.endpoint = "https://acct.r2.cloudflarestorage.com";
        legacySettings.bucket = "shots";
        legacySettings.accessKeyID = "AKID";
        legacySettings.pathPrefix = "team/";
        legacySettings.publicURLBase = "https://cdn.example/";
        legacy->set("uploadSettings", dataOf(legacySettings.encode()));
        legacy->setBool("filebin.removeLocation", false);
        legacy->setBool("filebin.askBeforeUploading", true);
        // The five vesk values from here to the tool styles cover text, integer, real, list and
        // nested object, and become the exported preferences. The bookmark and the enabled flag go
        // to payload fields of their own, and the unrelated key must not be carried over.
        legacy->setString("vesk.defaultFormat", "webp");
        legacy->setInteger("vesk.jpegQuality", 85);
        legacy->setDouble("vesk.scale", 1.5);
        legacy->set("vesk.recentColors", json::array({ "#ff0000", "#00ff00" }));
        legacy->set("vesk.toolStyles", { { "arrow", { { "width", 4 } } } });
        legacy->setData("vesk.quickSaveBookmark", { '/', 's', 'h', 'o', 't', 's' });
        legacy->setBool("module.vesk.enabled", true);
        legacy->setString("unrelated.key", "stays behind");
    }

    // Builds a new migrator from the current members on each call, so a test that swaps the shared
    // defaults or the configuration gets them in its next run. The resolver puts a home folder
    // before the bookmark's bytes: "/shots" becomes "/home/user/shots".
    VeskCutoverMigrator migrator()
    {
        return { root, shared, legacy, configuration,
            [this]() -> std::optional<std::string> {
                ++legacySecretCalls;
                return legacySecret;
            },
            [](const Defaults::Data& bookmark) { return "/home/user" + std::string(bookmark.begin(), bookmark.end()); } };
    }
    // A marker that was never written counts as not done.
    bool marker(MigrationComponent c) const { return shared->boolValue(VeskCutoverMigrator::markerKey(c)).value_or(false); }
    // The same order in which the migrator reports failures.
    std::vector<MigrationComponent> all() const
    {
        return { MigrationComponent::upload, MigrationComponent::filebin, MigrationComponent::secret,
            MigrationComponent::veskPayload };
    }
    std::filesystem::path payloadFile() const { return VeskCutoverMigrator::payloadURL(root); }

    TemporaryFolder folder;
    std::filesystem::path root = folder / "container";
    std::shared_ptr<WorkflowStore> store = std::make_shared<WorkflowStore>(folder / "workflow.sqlite");
    std::shared_ptr<CutoverSecrets> secrets = std::make_shared<CutoverSecrets>();
    std::shared_ptr<SharedUploadConfiguration> configuration = std::make_shared<SharedUploadConfiguration>(store, secrets);
    // Backed by a file so that a test can read the markers from disk; the legacy domain needs no
    // file.
    std::shared_ptr<Defaults> shared = Defaults::atPath(folder / "shared.json");
    std::shared_ptr<Defaults> legacy = Defaults::inMemory();
    UploadSettings legacySettings;
    std::optional<std::string> legacySecret = "legacy-secret";
    int legacySecretCalls = 0;
};

TEST_F(CutoverMigration, FirstRunCarriesEverythingOver)
{
    // A default result holds no failures, so this comparison means that every component went
    // through.
    EXPECT_EQ(migrator().migrate(), MigrationResult {});

    auto snapshot = configuration->snapshot();
    EXPECT_EQ(snapshot.revision, 1);
    EXPECT_EQ(snapshot.settings, legacySettings);
    EXPECT_EQ(snapshot.filebin, (FilebinPreferences { false, true }));
    // The list is present but empty after an import, whereas a user's save leaves it unset.
    EXPECT_EQ(snapshot.legacyConfigurationPending, std::vector<std::string> {});
    EXPECT_EQ(snapshot.legacySecretPending, false);
    EXPECT_EQ(secrets->value, "legacy-secret");
    for (auto c : all())
        EXPECT_TRUE(marker(c)) << rawValue(c);
    EXPECT_FALSE(shared->contains(VeskCutoverMigrator::issueKey));
    // The markers are on disk for the family's other processes.
    auto onDisk = json::parse(readFile(folder / "shared.json"));
    EXPECT_EQ(onDisk.at("migration.veskPayload.v1"), true);

    struct stat status {};
    ASSERT_EQ(::stat(payloadFile().c_str(), &status), 0);
    // The payload and its folder are open to the user alone.
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(payloadFile().parent_path().c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0700u);
    auto payload = VeskMigrationPayload::decode(readFile(payloadFile()));
    EXPECT_EQ(payload.version, 1);
    EXPECT_TRUE(payload.wasEnabled);
    EXPECT_EQ(payload.outputFolderPath, "/home/user/shots");
    // Format, quality, scale, colours and tool styles make five. A bookmark, enabled flag or
    // unrelated key that slipped in would raise the count.
    EXPECT_EQ(payload.preferences.size(), 5u);
    EXPECT_EQ(payload.preferences.at("vesk.scale"), PlistValue(1.5));
    EXPECT_EQ(payload.preferences.at("vesk.toolStyles").propertyListObject(), legacy->object("vesk.toolStyles"));

    // Another reader of the file sees the same payload.
    auto output = runHelper(pythonInterpreter(), { "-c", R"(
import json, plistlib, sys
with open(sys.argv[1], "rb") as f: print(json.dumps(plistlib.load(f), sort_keys=True), end="")
)", QString::fromStdString(payloadFile().string()) });
    // Sorted keys make the text independent of the order in the file. The output also shows that
    // the types survive: 85 stays an integer, 1.5 a real number and the flag a boolean.
    EXPECT_EQ(output,
        R"({"outputFolderPath": "/home/user/shots", "preferences": {"vesk.defaultFormat": "webp", "vesk.jpegQuality": 85, )"
        R"("vesk.recentColors": ["#ff0000", "#00ff00"], "vesk.scale": 1.5, "vesk.toolStyles": {"arrow": {"width": 4}}}, )"
        R"("version": 1, "wasEnabled": true})");
}

TEST_F(CutoverMigration, SecondRunLeavesConfigurationSecretAndPayloadAlone)
{
    migrator().migrate();
    const std::string firstPayload = readFile(payloadFile());
    // Whatever the legacy domain holds now is never read again for done components.
    legacy->setString("uploadSettings", "not data any more");
    // An integer here would fail the Filebin component if it were read again, so a result without
    // failures proves that it was skipped.
    legacy->setInteger("filebin.removeLocation", 1);
    legacy->setString("vesk.defaultFormat", "png");
    legacySecret = "changed";

    EXPECT_EQ(migrator().migrate(), MigrationResult {});
    EXPECT_EQ(configuration->snapshot().revision, 1);
    // The one call comes from the first run.
    EXPECT_EQ(legacySecretCalls, 1);
    EXPECT_EQ(secrets->value, "legacy-secret");
    EXPECT_EQ(readFile(payloadFile()), firstPayload);
}

TEST_F(CutoverMigration, AfterAUserSaveNothingIsImportedAndComponentsCountAsDone)
{
    UploadSettings mine;
    mine.bucket = "mine";
    // A user's save leaves nothing pending. The migration therefore imports no settings and does
    // not ask for the legacy secret, but it still sets the markers so that later runs have nothing
    // to do.
    configuration->save(mine, "user-secret", 0);

    EXPECT_EQ(migrator().migrate(), MigrationResult {});
    auto snapshot = configuration->snapshot();
    EXPECT_EQ(snapshot.revision, 1);
    EXPECT_EQ(snapshot.settings, mine);
    EXPECT_EQ(secrets->value, "user-secret");
    EXPECT_EQ(legacySecretCalls, 0);
    for (auto c : all())
        EXPECT_TRUE(marker(c)) << rawValue(c);
}

TEST_F(CutoverMigration, AWrongTypedFilebinValueFailsOnlyFilebinUntilItIsFixed)
{
    // The number 1 is not accepted as a boolean. The upload settings are still imported in the
    // same run, which leaves Filebin as the one pending entry.
    legacy->setInteger("filebin.removeLocation", 1);
    EXPECT_EQ(migrator().migrate().failures, std::vector { MigrationComponent::filebin });
    EXPECT_EQ(shared->stringValue(VeskCutoverMigrator::issueKey), "filebin");
    auto snapshot = configuration->snapshot();
    EXPECT_EQ(snapshot.settings, legacySettings);
    EXPECT_EQ(snapshot.legacyConfigurationPending, std::vector<std::string> { "filebin" });
    EXPECT_TRUE(marker(MigrationComponent::upload));
    EXPECT_FALSE(marker(MigrationComponent::filebin));

    legacy->setBool("filebin.removeLocation", false);
    // The second run imports just the repaired component, which moves the row from revision 1 to
    // 2, and removes the issue key because nothing is failing any more.
    EXPECT_EQ(migrator().migrate(), MigrationResult {});
    EXPECT_FALSE(shared->contains(VeskCutoverMigrator::issueKey));
    snapshot = configuration->snapshot();
    EXPECT_EQ(snapshot.revision, 2);
    EXPECT_FALSE(snapshot.filebin.removeLocation);
    EXPECT_EQ(snapshot.legacyConfigurationPending, std::vector<std::string> {});
}

TEST_F(CutoverMigration, LegacyUploadSettingsMissingOrDamaged)
{
    // Missing settings are not an error: the defaults are stored and the component counts as done.
    // Values that are present but unreadable, as below, must fail instead.
    legacy->remove("uploadSettings");
    EXPECT_EQ(migrator().migrate(), MigrationResult {});
    auto snapshot = configuration->snapshot();
    EXPECT_EQ(snapshot.settings, UploadSettings {});
    EXPECT_EQ(snapshot.revision, 1);
    EXPECT_EQ(snapshot.legacyConfigurationPending, std::vector<std::string> {});
    EXPECT_TRUE(marker(MigrationComponent::upload));

    // The first value has the wrong type; the second is data whose JSON lacks required fields.
    for (const json& damaged : { json("text, not data"), json(dataOf(R"({"endpoint":"x"})")) }) {
        SCOPED_TRACE(damaged.dump());
        TemporaryFolder other;
        // Each round needs a new store and new shared defaults, because the upload component is
        // already done in the old ones and would be skipped.
        auto otherStore = std::make_shared<WorkflowStore>(other / "workflow.sqlite");
        otherStore->setChangeNotifier([] {});
        configuration = std::make_shared<SharedUploadConfiguration>(otherStore, secrets);
        shared = Defaults::inMemory();
        legacy->set("uploadSettings", damaged);
        EXPECT_EQ(migrator().migrate().failures, std::vector { MigrationComponent::upload });
        EXPECT_EQ(configuration->snapshot().legacyConfigurationPending, std::vector<std::string> { "upload" });
        EXPECT_TRUE(marker(MigrationComponent::filebin));
    }
}

TEST_F(CutoverMigration, UnreadablePendingListFailsBothConfigurationComponents)
{
    // With this row unreadable, the migrator cannot tell what is still pending, so the three
    // components that depend on it fail. The payload does not use the row and still succeeds.
    store->execute("INSERT INTO configuration(id,payload) VALUES(1,'not json')");
    EXPECT_EQ(migrator().migrate().failures,
        (std::vector { MigrationComponent::upload, MigrationComponent::filebin, MigrationComponent::secret }));
    EXPECT_EQ(shared->stringValue(VeskCutoverMigrator::issueKey), "upload,filebin,secret");
    EXPECT_FALSE(marker(MigrationComponent::upload));
    EXPECT_TRUE(marker(MigrationComponent::veskPayload));
}

TEST_F(CutoverMigration, PayloadOfAnotherVersionFailsEveryRunAndStays)
{
    VeskMigrationPayload future({}, std::nullopt, false);
    // A version this code does not know must be neither accepted nor overwritten, as it may hold
    // values that cannot be rebuilt here.
    future.version = 2;
    std::filesystem::create_directory(root / "migration");
    const std::string bytes = future.encode();
    folder.write("container/migration/vesk-v1.plist", bytes);
    // The second round shows that a failure does not mark the component as done and does not touch
    // the file.
    for (int run = 0; run < 2; ++run) {
        EXPECT_EQ(migrator().migrate().failures, std::vector { MigrationComponent::veskPayload });
        EXPECT_EQ(readFile(payloadFile()), bytes);
    }
    EXPECT_FALSE(marker(MigrationComponent::veskPayload));
}

TEST_F(CutoverMigration, FailingSecretAndPayloadAreRecordedInOrder)
{
    // While the stored secret cannot be read, the migrator cannot know whether one exists, so it
    // must not import the legacy one over it.
    secrets->failReads = true;
    // A plain file blocks the path of the payload folder. The two failures are independent, and
    // the configuration is migrated despite both.
    folder.write("container/migration", "a file where the folder belongs");
    EXPECT_EQ(migrator().migrate().failures, (std::vector { MigrationComponent::secret, MigrationComponent::veskPayload }));
    EXPECT_EQ(shared->stringValue(VeskCutoverMigrator::issueKey), "secret,veskPayload");
    EXPECT_TRUE(marker(MigrationComponent::upload));
    EXPECT_FALSE(marker(MigrationComponent::secret));
}

TEST_F(CutoverMigration, PayloadExportRefusesWhatItCannotTrust)
{
    // A value with no property-list form fails the export; nothing is written.
    legacy->set("vesk.list", json::array({ 1, nullptr }));
    // One bad value fails the whole export instead of being dropped, since a payload without it
    // would look complete.
    EXPECT_EQ(migrator().migrate().failures, std::vector { MigrationComponent::veskPayload });
    EXPECT_FALSE(std::filesystem::exists(payloadFile()));

    // A link in place of the payload is not followed, and its target stays as it is.
    legacy->remove("vesk.list");
    // The target is a valid payload, so the failure can come only from the link itself.
    auto target = folder.write("elsewhere.plist", VeskMigrationPayload({}, std::nullopt, true).encode());
    std::filesystem::create_directory(root / "migration");
    std::filesystem::create_symlink(target, payloadFile());
    EXPECT_EQ(migrator().migrate().failures, std::vector { MigrationComponent::veskPayload });

    // A damaged file is reported, not replaced.
    std::filesystem::remove(payloadFile());
    // Begins like a binary property list but cannot be decoded. The bytes have to stay as they
    // were, because replacing them would destroy what might still be recovered.
    folder.write("container/migration/vesk-v1.plist", "bplist00 damaged");
    EXPECT_EQ(migrator().migrate().failures, std::vector { MigrationComponent::veskPayload });
    EXPECT_EQ(readFile(payloadFile()), "bplist00 damaged");
}

TEST_F(CutoverMigration, UnresolvableBookmarkLeavesTheFolderOut)
{
    auto m = migrator();
    // A bookmark that cannot be resolved is not a failure: the path is left out and the other
    // values are still exported.
    m.resolveBookmark = [](const Defaults::Data&) -> std::string { throw std::runtime_error("stale bookmark"); };
    EXPECT_EQ(m.migrate(), MigrationResult {});
    auto payload = VeskMigrationPayload::decode(readFile(payloadFile()));
    EXPECT_FALSE(payload.outputFolderPath);
    EXPECT_TRUE(payload.wasEnabled);
}

TEST_F(CutoverMigration, LockThatCannotBeOpenedFailsTheRunAndChangesNothing)
{
    // An issue left by an earlier run. It must survive, because this run stops before it has any
    // result to report.
    shared->setString(VeskCutoverMigrator::issueKey, "upload");
    // Opening a folder as the lock file fails with EISDIR, whatever rights the user running the
    // test has.
    std::filesystem::create_directory(root / "migration.lock");
    try {
        migrator().migrate();
        FAIL() << "ran without the lock";
    } catch (const std::system_error& error) {
        EXPECT_EQ(error.code().value(), EISDIR);
    }
    EXPECT_EQ(shared->stringValue(VeskCutoverMigrator::issueKey), "upload");
    // Tests for the key rather than its value, since even a stored false would mean that the run
    // had written something.
    for (auto c : all())
        EXPECT_FALSE(shared->contains(VeskCutoverMigrator::markerKey(c)));
    EXPECT_EQ(configuration->snapshot().revision, 0);
}

TEST(MigrationComponentText, RawValuesAndMarkerKeys)
{
    // Marker keys are stored on disk. If their text changed, finished migrations would no longer
    // be recognised as done.
    EXPECT_EQ(VeskCutoverMigrator::markerKey(MigrationComponent::veskPayload), "migration.veskPayload.v1");
    EXPECT_EQ(migrationComponentFromRaw("filebin"), MigrationComponent::filebin);
    // Raw values are matched with case, and unknown text gives an empty result rather than an
    // error.
    EXPECT_FALSE(migrationComponentFromRaw("Filebin"));
    EXPECT_EQ(VeskCutoverMigrator::payloadURL("/c"), "/c/migration/vesk-v1.plist");
}

}
