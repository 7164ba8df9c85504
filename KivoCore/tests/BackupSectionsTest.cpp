/*
 * Checks the preferences and destinations sections of a backup: which values they refuse, and
 * whether the state comes back after a change. Validation runs through tables whose expected error
 * text is compared with what failureOf catches. The round trips export a section, take a
 * checkpoint, apply another value and roll back, then compare a new export with the first. The
 * last two tests follow the undo path, where stored bytes and access to folders must survive as
 * well. Settings live in memory, while the folders that must stay usable are real temporary ones.
 */
#include "KivoCore/Backup/BackupError.h"
#include "KivoCore/Backup/BackupService.h"
#include "KivoCore/Backup/DestinationsBackupSection.h"
#include "KivoCore/Backup/PreferencesBackupSection.h"
#include "KivoCore/Destinations/DestinationStore.h"
#include "KivoCore/Family/AppLanguage.h"

#include "Platform/Defaults.h"
#include "testsupport/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <limits>

namespace kivo {
namespace {

// Turns a BackupError into its detail and a normal return into an empty string, so one comparison
// covers valid and invalid cases. Other exceptions pass through and fail the test.
std::string failureOf(const std::function<void()>& action)
{
    try {
        action();
        return "";
    } catch (const BackupError& error) {
        return error.detail();
    }
}

TEST(PreferencesBackupSection, EveryValueFollowsItsKeysRule)
{
    struct Case {
        nlohmann::json value;
        std::string detail; // empty: valid
    };
    // Builds an object with a single key, so a failure can only come from that key's own rule.
    auto one = [](const char* key, nlohmann::json value) { return nlohmann::json { { key, value } }; };
    const double infinity = std::numeric_limits<double>::infinity();
    // An unknown key spoils the whole value, even beside a valid one, and gives the general
    // message; a bad value under a known key names that key. Limits are tried from both sides:
    // quality 0.01 and 1.0 pass, 0.005 and 1.5 fail. Some numbers are refused inside a plausible
    // range, such as 75 for clipboard.limit. Modifiers of 4294967296 are 2 to the 32nd, one more
    // than 32 unsigned bits can hold. Null is valid and stands for a key that is not set.
    const Case cases[] = {
        { nlohmann::json::object(), "" },
        { nlohmann::json::array(), "Invalid preferences." },
        { "text", "Invalid preferences." },
        { { { "kivo.unknownSetting", true }, { "kivo.playSoundWhenDone", true } }, "Invalid preferences." },
        { one("kivo.jpgQuality", 0.01), "" },
        { one("kivo.jpgQuality", 1.0), "" },
        { one("kivo.jpgQuality", 0.005), "Invalid preference: kivo.jpgQuality." },
        { one("kivo.jpgQuality", 1.5), "Invalid preference: kivo.jpgQuality." },
        { one("kivo.jpgQuality", infinity), "Invalid preference: kivo.jpgQuality." },
        { one("kivo.jpgQuality", true), "Invalid preference: kivo.jpgQuality." },
        { one("clipboard.limit", 75), "Invalid preference: clipboard.limit." },
        { one("clipboard.limit", 1000), "" },
        { one("clipboard.ageDays", 0), "" },
        { one("awake.lowBatteryThreshold", 25), "Invalid preference: awake.lowBatteryThreshold." },
        { one("clipboard.hotKey", { { "keyCode", 128 }, { "modifiers", 0 } }), "Invalid preference: clipboard.hotKey." },
        { one("clipboard.hotKey", { { "keyCode", 4.5 }, { "modifiers", 0 } }), "Invalid preference: clipboard.hotKey." },
        { one("clipboard.hotKey", { { "keyCode", 4 }, { "modifiers", 4294967296.0 } }), "Invalid preference: clipboard.hotKey." },
        { one("clipboard.hotKey", { { "keyCode", 4 } }), "Invalid preference: clipboard.hotKey." },
        { one("clipboard.hotKey", { { "keyCode", 4 }, { "modifiers", 256 }, { "extra", "x" } }), "" },
        { one("AppleLanguages", { "en", "vi" }), "Invalid preference: AppleLanguages." },
        { one("AppleLanguages", { "fr" }), "Invalid preference: AppleLanguages." },
        { one("AppleLanguages", nullptr), "" },
        { one("zendle.templates", nlohmann::json::array()), "" },
        { one("zendle.templates", { { { "id", "a" }, { "title", "t" }, { "fileExtension", "md" }, { "isEnabled", "yes" } } }), "Invalid preference: zendle.templates." },
        { one("zendle.templates", { { { "id", "a" }, { "title", "t" }, { "fileExtension", "md" }, { "isEnabled", true }, { "x", 1 } } }), "Invalid preference: zendle.templates." },
        { one("kivo.playSoundWhenDone", 1), "Invalid preference: kivo.playSoundWhenDone." },
        { one("kivo.saveLocation", "Downloads"), "Invalid preference: kivo.saveLocation." },
    };
    for (const Case& c : cases)
        EXPECT_EQ(failureOf([&] { PreferencesBackupSection::validate(normalizedBackupValue(c.value)); }), c.detail) << c.value.dump();
}

TEST(PreferencesBackupSection, ExportApplyAndCheckpointRoundTrip)
{
    auto defaults = Defaults::inMemory();
    PreferencesBackupSection section(defaults);
    defaults->setBool("kivo.playSoundWhenDone", true);
    defaults->setDouble("kivo.jpgQuality", 0.5);
    std::string hotKey = R"({"keyCode":9,"modifiers":768})";
    defaults->setData("clipboard.hotKey", { hotKey.begin(), hotKey.end() });
    applyAppLanguage(AppLanguage::english, *defaults);
    JSONValue exported = section.exportValue();
    // The export names every known key and writes null for those without a value, so its size does
    // not depend on what is set.
    EXPECT_EQ(exported.size(), PreferencesBackupSection::allKeys().size());
    EXPECT_EQ(exported.at("clipboard.hotKey").at("modifiers"), 768.0);
    EXPECT_EQ(exported.at("kivo.saveLocation"), nullptr);
    // Compared with the state it came from, every key falls into the third count and the first two
    // stay 0.
    EXPECT_EQ(section.preview(exported), (BackupChangeSummary { 0, 0, int(exported.size()), {} }));

    // Has to be taken before apply, because it holds the state that rollback returns to.
    BackupCheckpoint checkpoint = section.checkpoint();
    // Apply replaces the whole section. Only three keys are named here, so the sound setting
    // stored above must disappear, not keep its old value.
    section.apply(normalizedBackupValue({ { "kivo.saveLocation", "downloads" }, { "AppleLanguages", { "vi" } }, { "clipboard.limit", 200 } }));
    EXPECT_EQ(defaults->object("kivo.playSoundWhenDone"), std::nullopt) << "a key the backup does not name is removed";
    EXPECT_EQ(defaults->stringValue("kivo.saveLocation"), "downloads");
    EXPECT_EQ(currentAppLanguage(*defaults), AppLanguage::vietnamese);
    EXPECT_EQ(defaults->doubleValue("clipboard.limit"), 200.0);

    checkpoint.rollback();
    // Comparing whole exports also covers the keys that apply had removed.
    EXPECT_EQ(section.exportValue(), exported);
    EXPECT_EQ(currentAppLanguage(*defaults), AppLanguage::english);

    // A stored value that breaks its rule stops the export with the same message validation gives,
    // so it does not get into a backup.
    defaults->setString("kivo.compressPreset", "Huge");
    EXPECT_EQ(failureOf([&] { section.exportValue(); }), "Invalid preference: kivo.compressPreset.");
    defaults->setData("clipboard.hotKey", { 'x' });
    // The bad preset has to go first, or the export would throw again before showing what happens
    // to the hot key. Hot key data that is not JSON is exported as null instead of raising an
    // error.
    defaults->remove("kivo.compressPreset");
    EXPECT_EQ(section.exportValue().at("clipboard.hotKey"), nullptr);
}

TEST(DestinationsBackupSection, PathsAreCheckedAndTheListReplacedWhole)
{
    const char* id = "E621E1F8-C36C-495A-93FC-0C247A3E6E5F";
    auto entry = [&](const char* uuid, std::string path) {
        return nlohmann::json { { "id", uuid }, { "displayName", "Out" }, { "path", path }, { "isFavorite", false } };
    };
    struct Case {
        nlohmann::json value;
        std::string detail;
    };
    // An empty path passes, a relative one does not, and one id may not appear twice even with
    // different paths. The length 4 keeps the zero byte inside the string; without it the text
    // would end at "/a" and be valid. Lists of one go through json::array, because braces around a
    // single json value may be read as that value itself.
    const Case cases[] = {
        { nlohmann::json::array(), "" },
        { nlohmann::json::array({ entry(id, "/a") }), "" },
        { nlohmann::json::array({ entry(id, "") }), "" },
        { { entry(id, "/a"), entry(id, "/b") }, "Invalid destination paths." },
        { nlohmann::json::array({ entry(id, "Exports/Old") }), "Invalid destination paths." },
        { nlohmann::json::array({ entry(id, std::string("/a\0b", 4)) }), "Invalid destination paths." },
        { nlohmann::json::object(), "*" },
    };
    for (const Case& c : cases) {
        std::string detail = failureOf([&] { DestinationsBackupSection::readValue(normalizedBackupValue(c.value)); });
        // The star means that only the start of the message is fixed.
        if (c.detail == "*")
            EXPECT_TRUE(detail.starts_with("Invalid section data: ")) << detail;
        else
            EXPECT_EQ(detail, c.detail) << c.value.dump();
    }

    test::TemporaryFolder folder;
    std::filesystem::create_directories(folder / "kept");
    auto defaults = Defaults::inMemory();
    auto store = DestinationStore::shared(KivoPreferences(defaults));
    store->saveAuthorizedFolder(QUrl::fromLocalFile(QString::fromStdString((folder / "kept").string())));
    DestinationsBackupSection section(store);
    JSONValue exported = section.exportValue();
    BackupCheckpoint checkpoint = section.checkpoint();
    BackupChangeSummary summary = section.preview(normalizedBackupValue(nlohmann::json::array({ entry(id, "/restored") })));
    EXPECT_EQ(summary.replaced, 1);
    EXPECT_EQ(summary.notes, std::vector<std::string> { "Folder permissions do not travel. Re-allow access on first use." });
    section.apply(normalizedBackupValue(nlohmann::json::array({ entry(id, "/restored") })));
    ASSERT_EQ(store->records().size(), 1u);
    EXPECT_EQ(store->records()[0].displayPath, "/restored");
    checkpoint.rollback();
    EXPECT_EQ(section.exportValue(), exported);
    // Rollback must return access to the folder too, which the exported value alone does not show.
    EXPECT_TRUE(store->records()[0].unavailableReason == std::nullopt);
}

TEST(PreferencesBackupSection, HotKeyAndTemplatesKeepTheirIntegersThroughRestoreAndUndo)
{
    test::TemporaryFolder folder;
    auto defaults = Defaults::inMemory();
    // Returns the stored bytes as text, so 49.0 in place of 49, or fields in another order, would
    // fail the comparison.
    auto stored = [&](const char* key) {
        auto data = defaults->dataValue(key);
        return data ? std::string(data->begin(), data->end()) : "<none>";
    };
    auto store = [&](const char* key, const std::string& text) { defaults->setData(key, { text.begin(), text.end() }); };
    const std::string hotKey = R"({"keyCode":49,"modifiers":256})";
    const std::string templates = R"([{"fileExtension":"txt","id":"note","isEnabled":true,"title":"Note 2"}])";
    store("clipboard.hotKey", hotKey);
    store("zendle.templates", templates);
    BackupService service({ std::make_shared<PreferencesBackupSection>(defaults) }, "1");
    // Goes through make and read, so the numbers take the same way as in a backup file before they
    // are restored.
    BackupDocument document = service.read(service.make({ BackupSectionID::preferences }));

    const std::string otherKey = R"({"keyCode":0,"modifiers":768})";
    // Changes the hot key after the document was made. The restore then has something to replace,
    // and the undo has a different value to bring back.
    store("clipboard.hotKey", otherKey);
    service.restore(document, { BackupSectionID::preferences }, folder / "safety");
    EXPECT_EQ(stored("clipboard.hotKey"), hotKey);
    EXPECT_EQ(stored("zendle.templates"), templates);
    service.restorePrevious(folder / "safety");
    EXPECT_EQ(stored("clipboard.hotKey"), otherKey);
}

TEST(DestinationsBackupSection, UndoKeepsFoldersUsableWhileAFileRestoreAsksAgain)
{
    test::TemporaryFolder folder;
    std::filesystem::create_directories(folder / "kept");
    auto store = DestinationStore::shared(KivoPreferences(Defaults::inMemory()));
    QUuid id = store->saveAuthorizedFolder(QUrl::fromLocalFile(QString::fromStdString((folder / "kept").string())));
    DestinationsBackupSection section(store);
    JSONValue exported = section.exportValue();

    // The same exported value is used twice. Through apply it counts as coming from a file, so the
    // folder needs access again even though it exists on this machine.
    section.apply(exported);
    EXPECT_EQ(store->records().at(0).unavailableReason, "Re-allow access");
    section.restoreSnapshot(exported); // here a folder's path is its bookmark
    EXPECT_EQ(store->records().at(0).unavailableReason, std::nullopt);
    // Resolves by the id from the first save, so the snapshot has to keep ids as well as paths.
    EXPECT_EQ(store->resolve(id).url.toLocalFile().toStdString(), (folder / "kept").string());
}

}
}
