/*
 * Checks how user settings are stored, read back and moved through backups, with the feedback text
 * and share values tested alongside. A test that needs settings creates its own in-memory
 * Defaults, so no state passes between tests through a store. Many checks write raw values
 * straight into that store and read them through KivoPreferences, or go the other way, which fixes
 * both the key names and the stored spelling. The backup tests run a section through export,
 * preview, checkpoint, apply and rollback, and the checkpoint has to be taken before the changes
 * it should undo.
 */
#include "KivoCore/Backup/BackupError.h"
#include "KivoCore/Backup/PresetsBackupSection.h"
#include "KivoCore/Backup/WheelBackupSection.h"
#include "KivoCore/Family/AppLanguage.h"
#include "KivoCore/Family/FeedbackSystemInfo.h"
#include "KivoCore/Family/ShortcutMapping.h"
#include "KivoCore/Family/WheelCustomization.h"
#include "KivoCore/Family/WheelRecipeOperation.h"
#include "KivoCore/Jobs/ShareHosting.h"
#include "KivoCore/KivoCoreStrings.h"
#include "KivoCore/KivoPreferences.h"
#include "KivoCore/Recipes/RecipeError.h"
#include "KivoCore/Recipes/RecipeModel.h"

#include "PythonJson.h"
#include "Platform/Defaults.h"
#include "Platform/Localization.h"
#include "testsupport/ScopedEnvironment.h"
#include "testsupport/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <cmath>

namespace kivo {
namespace {

// Turns the outcome of an action into text, so that a table can hold accepted and rejected cases
// side by side. A BackupError gives its detail; other exception types than the two caught here
// escape and fail the test.
std::string backupFailure(const std::function<void()>& action)
{
    try {
        action();
        // Empty text means that nothing was thrown, which is how the tables mark a valid payload.
        return "";
    } catch (const BackupError& error) {
        return error.detail();
    } catch (const RecipeError& error) {
        // The prefix tells the two error types apart, so an expected text also fixes which type
        // was thrown.
        return "recipe: " + error.message();
    }
}

// An empty store gives the default readings first. Raw texts are then stored under the real keys,
// to show which spellings are accepted and which fall back to the default.
TEST(FamilyPreferences, ReadingsFallBackAndNeverRepair)
{
    auto defaults = Defaults::inMemory();
    KivoPreferences preferences(defaults);
    EXPECT_EQ(preferences.saveLocation(), KivoPreferences::SaveLocation::besideOriginal);
    EXPECT_EQ(preferences.compressPreset(), KivoPreferences::CompressPreset::medium);
    EXPECT_FALSE(preferences.playSoundWhenDone());
    EXPECT_EQ(preferences.templatesData(), std::nullopt);
    // Stored texts must match exactly. "Downloads" with a capital is not recognised and reads as
    // besideOriginal, although a downloads location exists; "askEachTime" matches and is taken.
    const std::pair<const char*, KivoPreferences::SaveLocation> locations[] = {
        { "Downloads", KivoPreferences::SaveLocation::besideOriginal }, { "askEachTime", KivoPreferences::SaveLocation::askEachTime } };
    for (auto [stored, expected] : locations) {
        defaults->setString("kivo.saveLocation", stored);
        EXPECT_EQ(preferences.saveLocation(), expected) << stored;
    }
    // "medium" is expected to read as medium, which is also what an empty store gives. "Small"
    // with its capital reads as small, so the spelling rule here differs from the one for save
    // locations.
    defaults->setString("kivo.compressPreset", "medium");
    EXPECT_EQ(preferences.compressPreset(), KivoPreferences::CompressPreset::medium);
    defaults->setString("kivo.compressPreset", "Small");
    EXPECT_EQ(preferences.compressPreset(), KivoPreferences::CompressPreset::small);
    preferences.setTemplatesData(KivoPreferences::Data { '[', ']' });
    preferences.setTemplatesData(std::nullopt);
    EXPECT_FALSE(defaults->contains("zendle.templates"));
    EXPECT_EQ(KivoPreferences::title(KivoPreferences::SaveLocation::downloads), "Always Downloads");

    applyAppLanguage(AppLanguage::english, *defaults);
    EXPECT_EQ(currentAppLanguage(*defaults), AppLanguage::english);
    // A list of two languages is not what choosing a single language leaves behind, so it counts
    // as no choice in the app and reads as system.
    defaults->set("AppleLanguages", nlohmann::json::array({ "en", "vi" }));
    EXPECT_EQ(currentAppLanguage(*defaults), AppLanguage::system);
    // Choosing system removes the key instead of storing a value, which hands the decision back to
    // the environment.
    applyAppLanguage(AppLanguage::system, *defaults);
    EXPECT_FALSE(defaults->contains("AppleLanguages"));
    EXPECT_EQ(appLanguageFromRawValue("English"), std::nullopt);
}

// The language chosen in the settings is the one the interface speaks after
// the next start, whatever the environment says; without a choice the
// environment's language holds.
TEST(AppLanguage, TheChosenLanguageIsTheInterfaceLanguage)
{
    // The language override outlives this test's objects, so a destructor resets it however the
    // test ends. Being declared before the environment object, it is destroyed after it.
    struct OverrideReset {
        ~OverrideReset() { setLanguageOverride(""); }
    } reset;
    test::ScopedEnvironment environment;
    // These variables also select a language on Linux. Clearing them leaves LANGUAGE, set in the
    // loop, as the one that varies, whatever the machine running the test uses.
    for (const char* variable : { "LC_ALL", "LC_MESSAGES", "LANG" })
        environment.unset(variable);
    auto defaults = Defaults::inMemory();
    struct Case {
        AppLanguage chosen;
        const char* environmentLanguage;
        const char* cancelled;
    };
    // In the first two rows the choice contradicts the environment and has to win. In the last two
    // there is no choice, so the text follows LANGUAGE, and en_GB gives the English text.
    const Case cases[] = {
        { AppLanguage::vietnamese, "en_US", "Đã hủy" },
        { AppLanguage::english, "vi", "Cancelled" },
        { AppLanguage::system, "vi", "Đã hủy" },
        { AppLanguage::system, "en_GB", "Cancelled" },
    };
    // The rows share one store, so the first system row also shows that the English choice of the
    // row before is gone.
    for (const Case& c : cases) {
        environment.set("LANGUAGE", c.environmentLanguage);
        // The choice is stored first because applyInterfaceLanguage reads it from the store. In
        // the opposite order a row would be checked against the language of the row before.
        applyAppLanguage(c.chosen, *defaults);
        applyInterfaceLanguage(*defaults);
        EXPECT_EQ(coreLocalized("Cancelled"), c.cancelled) << rawValue(c.chosen) << " under " << c.environmentLanguage;
    }
}

// Covers reading a stored mapping, changing one modifier at a time, and the texts made from a
// mapping. The default mapping is shift for convert and command for tools.
TEST(ShortcutMapping, StoredMappingRulesAndTexts)
{
    auto defaults = Defaults::inMemory();
    KivoPreferences preferences(defaults);
    int posted = 0;
    auto observer = KivoPreferences::observeShortcuts([&] { ++posted; });
    EXPECT_EQ(preferences.shortcuts(), ShortcutMapping::defaultMapping());
    // A mapping is taken whole or not at all. These rows fail because both roles use one key,
    // because "Shift" has a capital, because tools is missing, and because a modifier is a number.
    const nlohmann::json unreadable[] = {
        { { "convert", "option" }, { "tools", "option" } }, { { "convert", "Shift" }, { "tools", "command" } },
        { { "convert", "shift" } }, { { "convert", 1 }, { "tools", "command" } },
    };
    for (const auto& stored : unreadable) {
        defaults->set("kivo.shortcuts", stored);
        EXPECT_EQ(preferences.shortcuts(), ShortcutMapping::defaultMapping()) << stored.dump();
    }
    // Unknown keys such as "x" do not spoil a mapping whose two roles are readable.
    defaults->set("kivo.shortcuts", { { "convert", "command" }, { "tools", "shift" }, { "x", 1 } });
    EXPECT_EQ(preferences.shortcuts(), (ShortcutMapping { ShortcutModifier::command, ShortcutModifier::shift }));

    // With the key removed, changes start from the default. Command for convert is refused because
    // tools holds it. Shift for convert succeeds but changes nothing, so no notice is sent. Option
    // for tools is a real change and sends one.
    defaults->remove("kivo.shortcuts");
    EXPECT_FALSE(preferences.setModifier(ShortcutModifier::command, ShortcutRole::convert));
    EXPECT_TRUE(preferences.setModifier(ShortcutModifier::shift, ShortcutRole::convert));
    // The count also covers the values written directly into the store above, which do not notify
    // observers.
    EXPECT_EQ(posted, 0);
    EXPECT_TRUE(preferences.setModifier(ShortcutModifier::option, ShortcutRole::tools));
    EXPECT_EQ(posted, 1);
    // Both roles are written although only tools changed, since a mapping with one role missing
    // would read as the default.
    EXPECT_EQ(defaults->dictionaryValue("kivo.shortcuts"), (nlohmann::json { { "convert", "shift" }, { "tools", "option" } }));
    // The observer is registered through a static function and holds a reference to the local
    // counter, so it must be removed before the counter goes out of scope.
    KivoPreferences::removeShortcutsObserver(observer);

    ShortcutMapping mapping { ShortcutModifier::option, ShortcutModifier::shift };
    // Linux names the keys in words: Option is Alt, Command is Ctrl.
    EXPECT_EQ(mapping.hint(), "Drag files and tap Alt or Shift. Tap Shift again for file actions.");
    // Actions have no modifier of their own and share the tools key, here shift. In this label the
    // key follows the name, while the convert and tools labels put it first.
    EXPECT_EQ(mapping.label(OperationKind::action), "Actions Shift");
    EXPECT_EQ(ShortcutMapping::defaultMapping().convertLabel(), "Shift Convert");
    EXPECT_EQ(ShortcutMapping::defaultMapping().toolsLabel(), "Ctrl Tools");
    EXPECT_EQ(title(ShortcutModifier::option), "Alt");
    EXPECT_EQ(title(ShortcutModifier::command), "Ctrl");
}

// Covers the order of wheel entries, pinning, the choice of a group from the selected files, and
// the reading of an incomplete stored customization.
TEST(WheelCustomization, OrderingTable)
{
    struct Case {
        WheelCustomization customization;
        std::vector<std::string> available;
        bool includingHidden;
        std::vector<std::string> expected;
    };
    // The stored order comes first and the remaining available IDs follow in their own order. With
    // order c, x, a and a, b, c available, x is dropped as unavailable and b is appended, giving
    // c, a, b. Repeated IDs count once, in either list. Hidden IDs are left out unless asked for,
    // and then they keep their usual place.
    const Case cases[] = {
        { {}, { "a", "b", "c" }, false, { "a", "b", "c" } },
        { { { "c", "x", "a" }, {} }, { "a", "b", "c" }, false, { "c", "a", "b" } },
        { { { "b", "b", "a" }, {} }, { "a", "b" }, false, { "b", "a" } },
        { { {}, { "b" } }, { "a", "b", "c" }, false, { "a", "c" } },
        { { {}, { "b" } }, { "a", "b", "c" }, true, { "a", "b", "c" } },
        { { { "b" }, { "b" } }, { "a", "b" }, false, { "a" } },
        { { { "b" }, { "b" } }, { "a", "b" }, true, { "b", "a" } },
        { {}, { "a", "a", "b" }, false, { "a", "b" } },
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.customization.orderedIDs(c.available, c.includingHidden), c.expected);
    WheelCustomization customization { { "a", "b", "a", "c" }, { "a" } };
    // Unpinning takes out both copies of "a" from the order and also clears it from the hidden
    // list.
    customization.unpin("a");
    EXPECT_EQ(customization, (WheelCustomization { { "b", "c" }, {} }));
    // Pinning "b", which is already in the order, neither moves nor repeats it; "d" is new and
    // goes to the end.
    customization.pin("b");
    customization.pin("d");
    EXPECT_EQ(customization.order, (std::vector<std::string> { "b", "c", "d" }));

    std::vector<FileItem> documents { FileItem(QUrl::fromLocalFile("/a.md"), FileKind::document, 1) };
    // Documents have a convert group but no tool group, so the result is empty. Images mixed with
    // a video have no common convert group either, while actions need no files at all to find
    // theirs.
    EXPECT_EQ(wheelOperationGroup(OperationKind::tool, documents), std::nullopt);
    EXPECT_EQ(wheelOperationGroup(OperationKind::convert, documents), WheelOperationGroup::documentConvert);
    EXPECT_EQ(wheelOperationGroup(OperationKind::convert, { FileItem(QUrl::fromLocalFile("/a.png"), FileKind::image, 1), FileItem(QUrl::fromLocalFile("/b.mov"), FileKind::video, 1) }), std::nullopt);
    EXPECT_EQ(wheelOperationGroup(OperationKind::action, {}), WheelOperationGroup::actions);

    auto defaults = Defaults::inMemory();
    KivoPreferences preferences(defaults);
    // The "hidden" list is missing, so the whole value is dropped and an empty customization comes
    // back, not one that keeps "a" in its order.
    std::string partial = R"({"order":["a"]})";
    defaults->setData("kivo.wheel.imageTools", { partial.begin(), partial.end() });
    EXPECT_EQ(preferences.customization(WheelOperationGroup::imageTools), WheelCustomization {});
}

TEST(WheelRecipeOperation, CarriesARecipeButNeverRuns)
{
    QUuid id = QUuid::fromString(QStringLiteral("E621E1F8-C36C-495A-93FC-0C247A3E6E5F"));
    // The ID is written in upper case without braces. QUuid's own toString gives lower case in
    // braces, so that text would not match stored preset IDs.
    EXPECT_EQ(WheelRecipeOperation::presetID(id), "preset.E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
    // The icon depends on the exact ID: "repeat.last" gets the arrow, and the same text with a
    // capital R is treated as an ordinary pinned entry.
    WheelRecipeOperation repeat("repeat.last", "Again", OperationKind::tool, {}, "Compress");
    WheelRecipeOperation almost("Repeat.last", "Again", OperationKind::tool, {}, "Compress");
    EXPECT_EQ(repeat.descriptor().systemImage, "arrow.clockwise");
    EXPECT_EQ(almost.descriptor().systemImage, "pin");
    EXPECT_TRUE(repeat.isAvailable(FileItem(QUrl::fromLocalFile("/f"), FileKind::folder, std::nullopt)));
    // Running the operation has to throw. If it returned, FAIL would be reached, and the message
    // must name the operation's own ID.
    try {
        repeat.runResult({}, [](double) { });
        FAIL();
    } catch (const RecipeError& error) {
        EXPECT_EQ(error.message(), "Saved options unavailable for repeat.last.");
    }
}

// Follows the wheel section through a whole cycle: export from an empty store, rejection of bad
// values, apply, and rollback to the state at the checkpoint.
TEST(WheelBackupSection, ExportValidateRestoreAndRollBack)
{
    auto defaults = Defaults::inMemory();
    WheelBackupSection section(defaults);
    JSONValue empty = section.exportValue();
    // An export from an empty store still lists the groups and writes out the default shortcuts,
    // so a backup does not depend on which keys happen to be stored.
    EXPECT_EQ(empty.at("groups").size(), 10u);
    EXPECT_EQ(empty.at("shortcuts"), (JSONValue { { "convert", "shift" }, { "tools", "command" } }));
    EXPECT_EQ(section.preview(empty), (BackupChangeSummary { 0, 0, 1, {} }));

    // Wraps both parts in the normalized form that the section takes, so that a case spells out
    // just the part it varies.
    auto value = [](nlohmann::json groups, nlohmann::json shortcuts) { return normalizedBackupValue({ { "groups", groups }, { "shortcuts", shortcuts } }); };
    const nlohmann::json good = { { "convert", "option" }, { "tools", "command" } };
    // documentTools is not a wheel group. The next two cases use one key for both roles and a
    // modifier in the wrong case. In the store such shortcuts fall back to the default, but in a
    // backup they are an error.
    EXPECT_EQ(backupFailure([&] { section.preview(value({ { "documentTools", { { "order", nlohmann::json::array() }, { "hidden", nlohmann::json::array() } } } }, good)); }), "Invalid wheel or shortcut mapping.");
    EXPECT_EQ(backupFailure([&] { section.preview(value(nlohmann::json::object(), { { "convert", "shift" }, { "tools", "shift" } })); }), "Invalid wheel or shortcut mapping.");
    EXPECT_EQ(backupFailure([&] { section.preview(value(nlohmann::json::object(), { { "convert", "Shift" }, { "tools", "command" } })); }), "Invalid wheel or shortcut mapping.");
    // A missing part is reported as unreadable data, not as an invalid mapping. Just the start of
    // the message is compared, leaving the details after the colon open.
    EXPECT_TRUE(backupFailure([&] { section.preview(normalizedBackupValue({ { "groups", nlohmann::json::object() } })); }).starts_with("Invalid section data: "));

    KivoPreferences preferences(defaults);
    // This is set before the checkpoint, so it belongs to the state that rollback has to bring
    // back. The shortcuts are left unset on purpose, to test the return to an absent key.
    preferences.setCustomization({ { "image.compress" }, {} }, WheelOperationGroup::imageConvert);
    BackupCheckpoint checkpoint = section.checkpoint();
    int posted = 0;
    auto observer = KivoPreferences::observeShortcuts([&] { ++posted; });
    // No groups in the backup means empty wheels, so the customization set above is cleared.
    // Convert goes from shift to option, which sends a single notice. The observer is removed
    // before the rollback, whose notices are therefore not counted.
    section.apply(value(nlohmann::json::object(), good));
    KivoPreferences::removeShortcutsObserver(observer);
    EXPECT_EQ(posted, 1);
    EXPECT_EQ(preferences.customization(WheelOperationGroup::imageConvert), WheelCustomization {});
    EXPECT_EQ(preferences.shortcuts().convert, ShortcutModifier::option);
    checkpoint.rollback();
    EXPECT_EQ(preferences.customization(WheelOperationGroup::imageConvert).order, std::vector<std::string> { "image.compress" });
    // Rollback removes keys that were absent at the checkpoint instead of leaving default values
    // in them.
    EXPECT_FALSE(defaults->contains("kivo.shortcuts"));
    EXPECT_FALSE(defaults->contains("kivo.wheel.pdfTools"));
}

// Builds a record through SavedPreset and its own JSON writer, so tests use the stored form.
// Records are made before backupFailure runs, so make and toJson must accept invalid names and
// steps for the rejection to come from the section.
nlohmann::json presetRecord(const QUuid& id, const std::string& name, std::vector<OperationRecipe> steps = { { "pdf.merge", 1, { '{', '}' } } })
{
    return toJson(SavedPreset::make(id, name, { 1, std::move(steps), {} }, 1000, 1000.5));
}

// A complete payload that passes validation when its records and pins do. Tests then change or
// erase one part, so that a failure has a single cause.
nlohmann::json presetsPayload(nlohmann::json records, nlohmann::json pins = nlohmann::json::object())
{
    return { { "presets", { { "schemaVersion", 1 }, { "records", records } } },
        { "lastExecution", { { "schemaVersion", 1 }, { "records", nlohmann::json::array() } } }, { "seeded", true }, { "pins", pins } };
}

TEST(PresetsBackupSection, ValidationTable)
{
    PresetsBackupSection section(Defaults::inMemory());
    const QUuid a = QUuid::createUuid();
    const std::string pinA = "preset." + uuidText(a);
    struct Case {
        nlohmann::json payload;
        std::string failure;
    };
    // The index is a double so that a row can pass any number, including the negative one that
    // must be rejected.
    auto pin = [](std::string id, double index) { return nlohmann::json { { "id", id }, { "index", index }, { "hidden", false } }; };
    // A name may have 40 characters but not 41, and blanks alone do not count as a name. The
    // lower-case ID parses to the same QUuid as the first, so it is a duplicate. A workflow needs
    // a step, and a step needs an ID and a nonzero number after it. One preset may be pinned in
    // two groups, even without its record in the payload, but not twice in one group.
    const Case cases[] = {
        { presetsPayload(nlohmann::json::array({ presetRecord(a, std::string(40, 'n')) })), "" },
        { presetsPayload(nlohmann::json::array({ presetRecord(a, std::string(41, 'n')) })), "Invalid preset record." },
        { presetsPayload(nlohmann::json::array({ presetRecord(a, "   ") })), "Invalid preset record." },
        { presetsPayload({ presetRecord(a, "x"), presetRecord(QUuid::fromString(QString::fromStdString(uuidText(a)).toLower()), "y") }), "Invalid preset record." },
        { presetsPayload(nlohmann::json::array({ presetRecord(a, "x", {}) })), "Invalid workflow structure." },
        { presetsPayload(nlohmann::json::array({ presetRecord(a, "x", { { "", 1, {} } }) })), "Invalid workflow structure." },
        { presetsPayload(nlohmann::json::array({ presetRecord(a, "x", { { "pdf.merge", 0, {} } }) })), "Invalid workflow structure." },
        { presetsPayload(nlohmann::json::array(), { { "imageTools", { pin(pinA, 0) } }, { "actions", { pin(pinA, 2) } } }), "" },
        { presetsPayload(nlohmann::json::array(), { { "documentTools", nlohmann::json::array() } }), "Invalid preset wheel entries." },
        { presetsPayload(nlohmann::json::array(), { { "imageTools", { pin(pinA, -1) } } }), "Invalid preset wheel entries." },
        { presetsPayload(nlohmann::json::array(), { { "imageTools", { pin("image.compress", 0) } } }), "Invalid preset wheel entries." },
        { presetsPayload(nlohmann::json::array(), { { "imageTools", { pin(pinA, 0), pin(pinA, 1) } } }), "Invalid preset wheel entries." },
    };
    for (const Case& c : cases)
        EXPECT_EQ(backupFailure([&] { section.preview(normalizedBackupValue(c.payload)); }), c.failure) << c.payload.dump().substr(0, 200);

    nlohmann::json tooMany = presetsPayload(nlohmann::json::array());
    // One record more than the limit of 1,000. Each has a new ID, so a duplicate cannot be the
    // reason for the rejection.
    for (int i = 0; i < 1001; ++i)
        tooMany["presets"]["records"].push_back(presetRecord(QUuid::createUuid(), "p"));
    EXPECT_EQ(backupFailure([&] { section.preview(normalizedBackupValue(tooMany)); }), "Too many preset or repeat records (maximum 1,000).");
    nlohmann::json noSeeded = presetsPayload(nlohmann::json::array());
    noSeeded.erase("seeded");
    EXPECT_TRUE(backupFailure([&] { section.preview(normalizedBackupValue(noSeeded)); }).starts_with("Invalid section data: "));
    nlohmann::json newer = presetsPayload(nlohmann::json::array());
    // The version is refused with a RecipeError, not a BackupError, hence the "recipe: " prefix in
    // the expected text.
    newer["presets"]["schemaVersion"] = 2;
    EXPECT_EQ(backupFailure([&] { section.preview(normalizedBackupValue(newer)); }), "recipe: Settings version 2 must be edited with a newer Kivo.");
}

TEST(PresetsBackupSection, MergeKeepsOthersAndPinsReturnToTheirPlaces)
{
    auto defaults = Defaults::inMemory();
    KivoPreferences preferences(defaults);
    PresetsBackupSection section(defaults);
    const QUuid kept = QUuid::createUuid(), replaced = QUuid::createUuid(), added = QUuid::createUuid();
    // The "note" field is unknown to the preset format and has to survive a merge. The dumped text
    // is kept for a byte-for-byte comparison after the rollback.
    nlohmann::json stored = { { "schemaVersion", 1 }, { "note", "kept" }, { "records", { presetRecord(kept, "Kept"), presetRecord(replaced, "Old") } } };
    std::string text = stored.dump();
    defaults->setData("kivo.r3.presets", { text.begin(), text.end() });
    std::string presetX = "preset." + uuidText(kept), presetY = "preset." + uuidText(added);
    // The kept preset stands at position 1 and "repeat.last" at 3, where it is hidden as well. The
    // preset not yet stored is hidden without a place in the order.
    preferences.setCustomization({ { "op.a", presetX, "op.b", "repeat.last" }, { "repeat.last", presetY } }, WheelOperationGroup::imageTools);

    JSONValue exported = section.exportValue();
    EXPECT_EQ(section.preview(exported), (BackupChangeSummary { 0, 0, 2, { "Matching preset IDs are replaced; other presets are kept. Unknown operations remain unavailable." } }));
    // Just preset and repeat entries are exported as pins, with their position in the full order;
    // op.a and op.b are left out but still count towards it. An entry that is hidden but not
    // ordered gets the largest 32-bit integer as its index.
    const JSONValue& pins = exported.at("pins").at("imageTools");
    ASSERT_EQ(pins.size(), 3u);
    EXPECT_EQ(pins[0], normalizedBackupValue({ { "id", presetX }, { "index", 1 }, { "hidden", false } }));
    EXPECT_EQ(pins[1], normalizedBackupValue({ { "id", "repeat.last" }, { "index", 3 }, { "hidden", true } }));
    EXPECT_EQ(pins[2], normalizedBackupValue({ { "id", presetY }, { "index", 2147483647 }, { "hidden", true } }));

    BackupCheckpoint checkpoint = section.checkpoint();
    // Takes the pins away while the plain operations stay. Applying the export to op.a, op.b puts
    // the preset at 1 and "repeat.last" at 3, which gives the first order again; the unordered
    // preset returns to the hidden list alone.
    preferences.setCustomization({ { "op.a", "op.b" }, {} }, WheelOperationGroup::imageTools);
    section.apply(exported);
    EXPECT_EQ(preferences.customization(WheelOperationGroup::imageTools),
        (WheelCustomization { { "op.a", presetX, "op.b", "repeat.last" }, { "repeat.last", presetY } }));

    // Leaves out the kept preset, reuses the ID of "Old" under a new name and brings one new ID,
    // so one record is added and one replaced.
    JSONValue incoming = normalizedBackupValue(presetsPayload({ presetRecord(replaced, "New"), presetRecord(added, "Added") }));
    EXPECT_EQ(section.preview(incoming).added, 1);
    EXPECT_EQ(section.preview(incoming).replaced, 1);
    section.apply(incoming);
    auto data = defaults->dataValue("kivo.r3.presets");
    ASSERT_TRUE(data.has_value());
    // The kept record stays first, "New" takes the place of "Old" and the added one goes last. The
    // expected text is in Python's print format, with d as the parsed document.
    EXPECT_EQ(test::pythonReads(*data, "[r['name'] for r in d['records']], d['note'], d['schemaVersion']"), "['Kept', 'New', 'Added'] kept 1");
    EXPECT_EQ(preferences.customization(WheelOperationGroup::imageTools), (WheelCustomization { { "op.a", "op.b" }, {} })) << "no pins in the backup: none left";
    EXPECT_EQ(defaults->boolValue("kivo.samplePresetsSeeded"), true);

    // Unlike apply, restoring a snapshot does not merge: the kept preset is gone, because the
    // incoming payload lacks it.
    section.restoreSnapshot(incoming);
    EXPECT_EQ(test::pythonReads(*defaults->dataValue("kivo.r3.presets"), "[r['name'] for r in d['records']]"), "['New', 'Added']");
    // One rollback undoes both applies and the snapshot, down to the original bytes.
    checkpoint.rollback();
    EXPECT_EQ(defaults->dataValue("kivo.r3.presets"), std::optional<std::vector<std::uint8_t>>(std::vector<std::uint8_t>(text.begin(), text.end())));
}

TEST(FeedbackSystemInfo, TextBodyAndMailLink)
{
    test::TemporaryFolder folder;
    // The paths are passed in, so the results do not depend on the system that runs the test. The
    // line break at the end of the product name must not reach the model text.
    auto release = folder.write("os-release", "NAME=\"Debian GNU/Linux\"\nVERSION_ID=\"12\"\n");
    auto product = folder.write("product_name", "ThinkPad X1 Carbon\n");
    FeedbackSystemInfo info = FeedbackSystemInfo::current(std::string("2.1"), std::nullopt, release.string(), product.string());
    EXPECT_EQ(info.systemVersion, "Debian GNU/Linux 12");
    EXPECT_EQ(info.machineModel, "ThinkPad X1 Carbon");
    // Replaces the value taken from the running machine, so that the full text can be compared.
    // The missing build number appears as "Unknown".
    info.preferredLanguage = "en-US";
    EXPECT_EQ(info.text(), "App: Kivo 2.1 (Unknown)\nSystem: Debian GNU/Linux 12\nMachine model: ThinkPad X1 Carbon\nPreferred language: en-US");
    // The version is the distribution's own text, and its name goes with it.
    struct Release {
        const char* text;
        const char* expected;
    };
    // The text is built from NAME and VERSION_ID, so Ubuntu gives 22.04 and not the 22.04.3 LTS of
    // PRETTY_NAME. Values may be bare or in either kind of quotes, and inner quotes stay. 1.10 is
    // kept as text and does not become 1.1. Without a version the name stands alone; without a
    // name the result is "Unknown".
    const Release releases[] = {
        { "NAME=\"Ubuntu\"\nVERSION_ID=\"22.04\"\nPRETTY_NAME=\"Ubuntu 22.04.3 LTS\"\n", "Ubuntu 22.04" },
        { "NAME=Fedora\nVERSION_ID=40\n", "Fedora 40" },
        { "# rolling\nNAME=\"Arch Linux\"\nPRETTY_NAME=\"Arch Linux\"\nBUILD_ID=rolling\n", "Arch Linux" },
        { "NAME='Say \"hi\" OS'\nVERSION_ID=1.10\n", "Say \"hi\" OS 1.10" },
        { "ID=nothing-named\n", "Unknown" },
    };
    for (const Release& release : releases) {
        auto path = folder.write("os-release-case", release.text);
        EXPECT_EQ(FeedbackSystemInfo::current({}, {}, path.string(), product.string()).systemVersion, release.expected) << release.text;
    }
    EXPECT_EQ(FeedbackSystemInfo::current({}, {}, (folder / "none").string(), (folder / "none").string()).machineModel, "Unknown");
    EXPECT_EQ(FeedbackDraft::body("Hi", std::nullopt), "Hi");
    EXPECT_EQ(FeedbackDraft::body("Hi", info), "Hi\n\nSystem info\n" + info.text());

    // The line break becomes %0A and the accented letter its two UTF-8 bytes. The ampersand must
    // be escaped, since a bare one would end the body and begin another field of the link.
    auto url = FeedbackDraft::mailtoURL("team@example.org", "Vesk", "a\nb & \u00E9");
    ASSERT_TRUE(url.has_value());
    EXPECT_EQ(*url, "mailto:team@example.org?subject=Kivo%20Vesk%20feedback&body=a%0Ab%20%26%20%C3%A9");
    EXPECT_EQ(QUrl(QString::fromStdString(*url)).scheme(), "mailto");
    // An address with a question mark gives no link, because the text after it would be read as
    // further mail fields.
    EXPECT_EQ(FeedbackDraft::mailtoURL("x@y.org?cc=z@w.org", "Vesk", "b"), std::nullopt);
}

TEST(ShareHosting, ValuesCompareByEveryField)
{
    // Each unequal pair differs in one respect, the last number or the kind of event, so a
    // comparison that skipped it would fail here.
    EXPECT_NE(ShareHostingEvent::progress("v", "i", 1, 2), ShareHostingEvent::progress("v", "i", 1, 3));
    EXPECT_EQ(ShareHostingEvent::ended(), ShareHostingEvent::ended());
    EXPECT_NE(ShareHostingEvent::viewerJoined("a"), ShareHostingEvent::viewerLeft("a"));
    // NaN is not equal to itself, so options that hold one differ even from themselves when
    // compared field by field.
    ShareOptions notANumber { std::nan(""), 1, false, false };
    EXPECT_NE(notANumber, notANumber);
}

}
}
