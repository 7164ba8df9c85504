/*
 * Pins down what recipes look like when stored and how the store treats data it cannot use. Most
 * tests put bytes into in-memory Defaults, open a RecipeStore over them, save or remove presets,
 * and then read the raw bytes back through KivoPreferences, which shares the same Defaults.
 * Python's json module reads some of the results, so the format is not judged only by the code
 * that wrote it. Other tests cover error messages, the decoding of output policies and the search
 * for destination ids inside stored records.
 */
#include "KivoCore/Recipes/OperationRegistry.h"
#include "KivoCore/Recipes/RecipeError.h"
#include "KivoCore/Recipes/RecipeModel.h"
#include "KivoCore/Recipes/RecipeStore.h"
#include "KivoCore/Recipes/VersionedRecords.h"

#include "PythonJson.h"
#include "RecipeTestOperations.h"
#include "Platform/Defaults.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace kivo {
namespace {

using test::pythonReads;

std::string bytesText(const std::optional<std::vector<std::uint8_t>>& data)
{
    return data ? std::string(data->begin(), data->end()) : std::string("<none>");
}

TEST(RecipeError, MessagesCarryTheirPayloads)
{
    // Step indexes count from zero in code and from one in the text, so index 0 reads "Step 1".
    // The counts 0 and 9 lie just outside the allowed range of one to eight and share one message.
    const std::pair<RecipeError, std::string> cases[] = {
        { RecipeError::unknownOperation("x.y"), "Operation unavailable: x.y." },
        { RecipeError::unavailableCodec("x.y"), "Saved options unavailable for x.y." },
        { RecipeError::unsupportedOptionsVersion("x.y", 2), "Options version 2 is unavailable for x.y." },
        { RecipeError::invalidOptions("x.y", "bad"), "Invalid options for x.y: bad" },
        { RecipeError::unsupportedSchema(3), "Workflow version 3 is unavailable." },
        { RecipeError::invalidStepCount(0), "A workflow must contain one to eight steps." },
        { RecipeError::invalidStepCount(9), "A workflow must contain one to eight steps." },
        { RecipeError::incompatibleStep(0, "pdf.merge"), "Step 1 (pdf.merge) does not support the selection." },
        { RecipeError::ineligibleChainStep("x.y"), "x.y cannot be used in an image chain." },
        { RecipeError::unknownOutputType("x.y"), "The output type for x.y is unavailable." },
        { RecipeError::unsupportedStoreVersion(2), "Settings version 2 must be edited with a newer Kivo." },
        { RecipeError::emptySelection(), "Select files to act." },
        { RecipeError::invalidPresetName(), "Use a preset name of 1\u20134" "0 characters." },
        { RecipeError::unreadableStore(), "Saved settings could not be read; the original data has been preserved." },
    };
    for (const auto& [error, message] : cases)
        EXPECT_EQ(error.message(), message);
}

TEST(RecipeOutputPolicy, DecodesExactlyOneCase)
{
    const QUuid id = QUuid::fromString(QStringLiteral("E621E1F8-C36C-495A-93FC-0C247A3E6E5F"));
    struct Case {
        const char* json;
        std::optional<RecipeOutputPolicy> expected; // none: fails
    };
    // Exactly one known key must be present. Unknown keys beside it do not count, and neither does
    // what stands inside "preferences", but both known keys together fail, as does an id that
    // cannot be parsed.
    const Case cases[] = {
        { R"({"preferences":{}})", RecipeOutputPolicy::preferences() },
        { R"({"preferences":{"x":1}})", RecipeOutputPolicy::preferences() },
        { R"({"preferences":{},"other":2})", RecipeOutputPolicy::preferences() },
        { R"({"destination":{"_0":"e621e1f8-c36c-495a-93fc-0c247a3e6e5f"}})", RecipeOutputPolicy::destinationWith(id) },
        { R"({})", std::nullopt },
        { R"({"preferences":{},"destination":{"_0":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F"}})", std::nullopt },
        { R"({"destination":{"_0":"not-a-uuid"}})", std::nullopt },
    };
    for (const Case& c : cases) {
        auto json = nlohmann::json::parse(c.json);
        if (c.expected) {
            EXPECT_EQ(outputPolicyFromJson(json), *c.expected) << c.json;
        } else {
            EXPECT_THROW(outputPolicyFromJson(json), RecordDecodingError) << c.json;
        }
    }
    // The loop above already requires an empty object to throw, so this block needs to check only
    // the wording.
    try {
        outputPolicyFromJson(nlohmann::json::object());
    } catch (const RecordDecodingError& error) {
        EXPECT_STREQ(error.what(), "Invalid number of keys found, expected one.");
    }
    // Ids are read in either letter case but written in capitals.
    EXPECT_EQ(toJson(RecipeOutputPolicy::destinationWith(id)).dump(), R"({"destination":{"_0":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F"}})");
}

TEST(RecipeStore, StoredPresetBytesAreExactAndReadByPython)
{
    auto defaults = Defaults::inMemory();
    // The store and the KivoPreferences made further down are separate objects over the same
    // defaults, which is how the test sees what the store wrote.
    RecipeStore store(KivoPreferences(defaults), test::recipeTestRegistry());
    EXPECT_TRUE(store.presets().empty());
    EXPECT_EQ(store.storageError(), std::nullopt);
    const QUuid id = QUuid::fromString(QStringLiteral("e621e1f8-c36c-495a-93fc-0c247a3e6e5f"));
    // The options are the two raw bytes "{}", which appear in the stored JSON as the base64 text
    // "e30=".
    WorkflowRecipe workflow { 1, { { "pdf.merge", 1, { '{', '}' } } }, RecipeOutputPolicy::preferences() };
    // Blanks and line breaks around the name are trimmed, while the double space inside it stays.
    // The times end in .25 and .75, which a double holds exactly, so neither the stored digits nor
    // the difference of 0.5 suffers from rounding.
    store.save(SavedPreset::make(id, "  Merge  all/PDFs \n", workflow, 700000000.25, 700000000.75));

    std::string stored = bytesText(KivoPreferences(defaults).data(KivoPreferences::R3StorageKey::presets));
    // The comparison is byte for byte: keys are sorted, there is no white space between them, and
    // the slash in the name is written as "\/".
    EXPECT_EQ(stored, R"({"records":[{"createdAt":700000000.25,"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","modifiedAt":700000000.75,)"
                      R"("name":"Merge  all\/PDFs","workflow":{"outputPolicy":{"preferences":{}},"schemaVersion":1,)"
                      R"("steps":[{"operationID":"pdf.merge","optionsData":"e30=","optionsVersion":1}]}}],"schemaVersion":1})");
    EXPECT_EQ(pythonReads(stored, "d['records'][0]['name'], d['records'][0]['modifiedAt'] - d['records'][0]['createdAt'], d['schemaVersion']"),
        "Merge  all/PDFs 0.5 1");
    ASSERT_EQ(store.presets().size(), 1u);
    EXPECT_EQ(store.presets()[0].name, "Merge  all/PDFs");
    EXPECT_EQ(store.presets()[0].workflow, workflow);
}

TEST(RecipeStore, KeepsWhatItCannotReadAndNeverOverwritesAnUnreadableList)
{
    struct Case {
        const char* stored;
        const char* error;
    };
    // A newer version is reported as such only if the list is otherwise well formed. Without
    // "records", version 2 counts as unreadable, just like an array or plain text.
    const Case cases[] = {
        { R"({"schemaVersion":2,"records":[]})", "Settings version 2 must be edited with a newer Kivo." },
        { R"({"schemaVersion":2})", "Saved settings could not be read; the original data has been preserved." },
        { R"([1,2])", "Saved settings could not be read; the original data has been preserved." },
        { "not json", "Saved settings could not be read; the original data has been preserved." },
    };
    for (const Case& c : cases) {
        auto defaults = Defaults::inMemory();
        KivoPreferences preferences(defaults);
        std::string text = c.stored;
        preferences.setData({ text.begin(), text.end() }, KivoPreferences::R3StorageKey::presets);
        RecipeStore store(preferences, test::recipeTestRegistry());
        EXPECT_EQ(store.storageError(), c.error) << c.stored;
        // Saving must fail loudly, because writing a new list would destroy the stored one.
        EXPECT_THROW(store.save(SavedPreset::make(QUuid::createUuid(), "New", {}, 0, 0)), RecipeError) << c.stored;
        // Removing does not throw here; it leaves the bytes as they are, which the next line
        // checks.
        store.removePreset(QUuid::createUuid());
        EXPECT_EQ(bytesText(preferences.data(KivoPreferences::R3StorageKey::presets)), text) << c.stored;
    }

    auto defaults = Defaults::inMemory();
    KivoPreferences preferences(defaults);
    const QUuid kept = QUuid::createUuid();
    nlohmann::json good = toJson(SavedPreset::make(kept, "Good", { 1, {}, {} }, 1, 2));
    // Three of the five records are the same valid preset, so three are listed and two, the junk
    // object and the number 42, are counted as unavailable. The unknown "extra" key must survive
    // later saves.
    nlohmann::json envelope = { { "schemaVersion", 1 }, { "extra", { { "from", "a newer app" } } },
        { "records", { good, { { "id", "junk" } }, 42, good, good } } };
    std::string text = envelope.dump();
    preferences.setData({ text.begin(), text.end() }, KivoPreferences::R3StorageKey::presets);
    RecipeStore store(preferences, test::recipeTestRegistry());
    EXPECT_EQ(store.presets().size(), 3u);
    EXPECT_EQ(store.unavailablePresetCount(), 2);

    store.save(SavedPreset::make(kept, "Renamed", { 1, {}, {} }, 1, 3)); // replaces the first with this id, in place
    // Forty characters is the longest name allowed, and forty-one is refused below.
    store.save(SavedPreset::make(QUuid::createUuid(), std::string(40, 'x'), {}, 0, 0));
    store.save(SavedPreset::make(QUuid::createUuid(), "\U0001F600\U0001F600", {}, 0, 0));
    EXPECT_THROW(store.save(SavedPreset::make(QUuid::createUuid(), std::string(41, 'x'), {}, 0, 0)), RecipeError);
    // The name is trimmed before its length is checked, so blanks alone count as empty.
    EXPECT_THROW(store.save(SavedPreset::make(QUuid::createUuid(), " \n ", {}, 0, 0)), RecipeError);
    std::string after = bytesText(preferences.data(KivoPreferences::R3StorageKey::presets));
    // Prints a record's name, or the whole record if it has none. The order shows that the first
    // "Good" was replaced where it stood, the unusable records kept their places and new presets
    // went to the end.
    EXPECT_EQ(pythonReads(after, "[r.get('name', r) if isinstance(r, dict) else r for r in d['records']], d['extra']['from']"),
        "['Renamed', {'id': 'junk'}, 42, 'Good', 'Good', 'xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx', '\U0001F600\U0001F600'] a newer app");
    EXPECT_EQ(store.unavailablePresetCount(), 2);

    // "Renamed" and the two remaining copies of "Good" share this id, so only the forty-character
    // name and the emoji name are left.
    store.removePreset(kept);
    EXPECT_EQ(store.presets().size(), 2u) << "every record with the id goes";
}

TEST(RecipeStore, AForeignRecordNestedTooDeeplyIsSkippedAndKeptAsItWasStored)
{
    auto defaults = Defaults::inMemory();
    KivoPreferences preferences(defaults);
    const QUuid kept = QUuid::createUuid();
    // The innermost string holds a comma and closing brackets. Code that finds the end of a record
    // by counting brackets must skip strings, or it would cut this record too early.
    std::string deep = R"({"id":"foreign","payload":)" + std::string(70, '[') + R"("x , ] }")" + std::string(70, ']') + "}";
    std::string text = R"({"records":[ )" + toJson(SavedPreset::make(kept, "Good", { 1, {}, {} }, 1, 2)).dump() + " , " + deep
        + R"(,{"id":"junk"}],"schemaVersion":1})";
    preferences.setData({ text.begin(), text.end() }, KivoPreferences::R3StorageKey::presets);
    RecipeStore store(preferences, test::recipeTestRegistry());
    EXPECT_EQ(store.storageError(), std::nullopt);
    ASSERT_EQ(store.presets().size(), 1u);
    EXPECT_EQ(store.presets()[0].name, "Good");
    EXPECT_EQ(store.unavailablePresetCount(), 2);

    store.save(SavedPreset::make(QUuid::createUuid(), "Added", { 1, {}, {} }, 3, 4));
    std::string after = bytesText(preferences.data(KivoPreferences::R3StorageKey::presets));
    // The blanks around the separating commas may go, but the record's own bytes, including the
    // blanks inside its string, must not change.
    EXPECT_NE(after.find("," + deep + ","), std::string::npos) << "the deep record stays where it was, byte for byte";
    EXPECT_EQ(store.presets().size(), 2u);
    EXPECT_EQ(store.unavailablePresetCount(), 2);
}

TEST(RecipeStore, RecordsOneUsableLastExecutionInJobOrder)
{
    auto defaults = Defaults::inMemory();
    KivoPreferences preferences(defaults);
    OperationRegistry registry = test::recipeTestRegistry();
    RecipeStore store(preferences, registry);
    ValidatedWorkflow workflow = registry.validateTopology({ 1, { { "pdf.merge", 1, { '{', '}' } } }, {} });

    // Neither a cancelled job nor one where both of its two items failed counts as usable, so
    // nothing is recorded.
    store.recordCompletion(1, workflow, JobResult::make({ .total = 2, .cancelled = true }));
    store.recordCompletion(1, workflow, JobResult::make({ .failures = { { "a", "m" }, { "b", "m" } }, .total = 2 }));
    EXPECT_EQ(store.lastExecution(), std::nullopt);

    // Five items with two failures still count, and the summary then states the 3 that were
    // completed.
    store.recordCompletion(7, workflow, JobResult::make({ .failures = { { "a", "m" }, { "b", "m" } }, .total = 5 }));
    ASSERT_TRUE(store.lastExecution().has_value());
    EXPECT_EQ(store.lastExecution()->summary, "Merge PDFs · 3 of 5 completed");
    // Job 5 reports after job 7 but has the lower number, so it must not replace the newer record.
    store.recordCompletion(5, workflow, JobResult::make({ .total = 1 }));
    EXPECT_EQ(store.latestSuccessfulSequence(), 7u);
    // With no failures the summary is the workflow's name alone. The new record replaces the old
    // one, so the stored list still has length 1.
    store.recordCompletion(8, workflow, JobResult::make({ .total = 1 }));
    EXPECT_EQ(store.lastExecution()->summary, "Merge PDFs");

    std::string stored = bytesText(preferences.data(KivoPreferences::R3StorageKey::lastExecution));
    EXPECT_EQ(pythonReads(stored, "len(d['records']), d['records'][0]['summary'], d['records'][0]['workflow']['steps'][0]['operationID']"),
        "1 Merge PDFs pdf.merge");
    // The last execution comes back from storage, but the sequence number does not: a new store
    // starts without one.
    RecipeStore reopened(preferences, registry);
    EXPECT_EQ(reopened.lastExecution(), store.lastExecution());
    EXPECT_EQ(reopened.latestSuccessfulSequence(), std::nullopt);
}

TEST(VersionedRecords, DestinationReferencesInsideOutputPolicies)
{
    const QUuid a = QUuid::createUuid(), b = QUuid::createUuid(), c = QUuid::createUuid();
    // Ids count only beneath an "outputPolicy" key, at whatever depth it is found. The second is
    // collected although it sits in an array under an unknown policy key, while the third is a
    // valid id outside a policy and must be ignored.
    nlohmann::json records = nlohmann::json::array({
        toJson(SavedPreset::make(QUuid::createUuid(), "p", { 1, {}, RecipeOutputPolicy::destinationWith(a) }, 0, 0)),
        { { "deep", { { "outputPolicy", { { "x", { uuidText(b), 3 } } } } } } },
        { { "notAPolicy", uuidText(c) } },
    });
    std::set<QUuid> found;
    collectDestinationReferences(records, found);
    EXPECT_EQ(found, (std::set<QUuid> { a, b }));
}

}
}
