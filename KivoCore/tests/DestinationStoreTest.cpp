/*
 * Exercises a store of saved folders over in-memory preferences and real temporary folders. Tests
 * act through the store and then check two views of the outcome: the records it lists and the JSON
 * text it has stored. Some write that JSON directly, to set up states that the store's own calls
 * would not readily produce, such as an order at the numeric limit or a later schema version.
 * Folders are removed or replaced on disk between calls, to show which answers follow the file
 * system.
 */
#include "KivoCore/Destinations/DestinationStore.h"
#include "KivoCore/Recipes/RecipeModel.h"
#include "KivoCore/Recipes/VersionedRecords.h"

#include "PythonJson.h"
#include "TestFileUrl.h"
#include "Platform/Defaults.h"
#include "testsupport/TemporaryFolder.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <limits>

namespace kivo {
namespace {

using test::pathUrl;

// Members are initialised in the order declared, so defaults must come before preferences, and
// preferences before the store.
struct DestinationFixture {
    test::TemporaryFolder root;
    std::shared_ptr<Defaults> defaults = Defaults::inMemory();
    KivoPreferences preferences { defaults };
    std::shared_ptr<DestinationStore> store = DestinationStore::shared(preferences);

    // Creates the folder if it is absent, so merely naming a removed folder through this call
    // brings it back.
    QUrl folder(const std::string& name) const
    {
        std::filesystem::create_directories(root / name);
        return pathUrl(root / name);
    }
    std::string storedText() const
    {
        auto data = preferences.data(KivoPreferences::R3StorageKey::destinations);
        return data ? std::string(data->begin(), data->end()) : "<none>";
    }
    std::vector<std::string> names()
    {
        std::vector<std::string> result;
        for (const auto& record : store->records())
            result.push_back(record.displayName);
        return result;
    }
};

// Returns the case of the DestinationError that the action throws. If nothing is thrown the test
// is already marked as failed, and the value returned at the end only satisfies the signature.
// Other exceptions pass through.
DestinationError::Case failure(const std::function<void()>& action)
{
    try {
        action();
    } catch (const DestinationError& error) {
        return error.errorCase();
    }
    ADD_FAILURE() << "no DestinationError";
    return DestinationError::Case::notDirectory;
}

TEST(DestinationStore, AddingRecognisesTheSameFolderUnderAnyPath)
{
    DestinationFixture fixture;
    EXPECT_TRUE(fixture.store->records().empty());
    QUuid first = fixture.store->saveAuthorizedFolder(fixture.folder("Photos"));
    EXPECT_EQ(test::pythonReads(fixture.storedText(), "len(d['records']), d['schemaVersion']"), "1 1");
    // A link and a path with a detour both lead to Photos, so each save returns the existing id
    // and the count stays at one.
    std::filesystem::create_directory_symlink(fixture.root / "Photos", fixture.root / "link");
    EXPECT_EQ(fixture.store->saveAuthorizedFolder(pathUrl(fixture.root / "link")), first);
    EXPECT_EQ(fixture.store->saveAuthorizedFolder(pathUrl(fixture.root / "Photos/../Photos")), first);
    EXPECT_EQ(fixture.store->records().size(), 1u);

    fixture.root.write("file.txt", "x");
    // Taken before the refused saves, to show that neither a plain file nor a web address changes
    // the stored text.
    std::string before = fixture.storedText();
    EXPECT_EQ(failure([&] { fixture.store->saveAuthorizedFolder(pathUrl(fixture.root / "file.txt")); }), DestinationError::Case::notDirectory);
    EXPECT_EQ(failure([&] { fixture.store->saveAuthorizedFolder(QUrl("https://example.org/folder")); }), DestinationError::Case::notDirectory);
    EXPECT_EQ(fixture.storedText(), before);
    EXPECT_EQ(DestinationStore::shared(fixture.preferences), fixture.store) << "one store per preferences";
}

TEST(DestinationStore, PruningKeepsFiveRecentFavouritesAndPresetTargets)
{
    DestinationFixture fixture;
    std::vector<QUuid> ids;
    for (int i = 0; i < 6; ++i) {
        // Not begun with a literal: GCC 12 at -O3 warns of a copy of
        // impossible size in a string that a literal begins.
        std::string name = "d";
        name += std::to_string(i);
        ids.push_back(fixture.store->saveAuthorizedFolder(fixture.folder(name)));
    }
    EXPECT_EQ(fixture.store->records().size(), 6u) << "adding does not prune";

    // The five folders that were never marked as used. Ids are random, so the one expected to go
    // has to be worked out: among the unused, the greatest id text is dropped.
    std::vector<QUuid> neverUsed(ids.begin() + 1, ids.end());
    std::sort(neverUsed.begin(), neverUsed.end(), [](const QUuid& a, const QUuid& b) { return uuidText(a) < uuidText(b); });
    // Marking a use is what prunes: six records become five, the used one first and four of the
    // five unused ones after it.
    fixture.store->markSuccessfulUse(ids[0]);
    auto records = fixture.store->records();
    ASSERT_EQ(records.size(), 5u);
    EXPECT_EQ(records[0].id, ids[0]);
    for (const auto& record : records)
        EXPECT_NE(record.id, neverUsed.back());

    // A favourite and a preset's destination survive any pruning.
    QUuid favourite = fixture.store->saveAuthorizedFolder(fixture.folder("fav"));
    fixture.store->setFavorite(favourite, true);
    QUuid named = fixture.store->saveAuthorizedFolder(fixture.folder("named"));
    // The preset's output policy names this destination, and that reference alone protects it, as
    // it is neither a favourite nor ever marked as used.
    nlohmann::json presets = { { "schemaVersion", 1 }, { "records", { toJson(SavedPreset::make(QUuid::createUuid(), "p", { 1, {}, RecipeOutputPolicy::destinationWith(named) }, 0, 0)) } } };
    std::string text = presets.dump();
    fixture.preferences.setData({ text.begin(), text.end() }, KivoPreferences::R3StorageKey::presets);
    // Seven more uses, each followed by pruning, push out the older ordinary records.
    for (int i = 0; i < 7; ++i)
        fixture.store->markSuccessfulUse(fixture.store->saveAuthorizedFolder(fixture.folder("more" + std::to_string(i))));
    records = fixture.store->records();
    // Five recent ones plus the favourite and the preset's target, which do not count towards the
    // five.
    EXPECT_EQ(records.size(), 7u);
    EXPECT_EQ(records[0].id, favourite);
    EXPECT_TRUE(std::any_of(records.begin(), records.end(), [&](const auto& r) { return r.id == named; }));
    // A destination that a preset names cannot be removed; an unknown id is an error too, not a
    // silent success.
    EXPECT_EQ(failure([&] { fixture.store->remove(named); }), DestinationError::Case::referencedByPreset);
    EXPECT_EQ(failure([&] { fixture.store->remove(QUuid::createUuid()); }), DestinationError::Case::notFound);
}

TEST(DestinationStore, FavouriteOrdersRenumberInsteadOfOverflowing)
{
    DestinationFixture fixture;
    QUuid a = fixture.store->saveAuthorizedFolder(fixture.folder("A"));
    QUuid b = fixture.store->saveAuthorizedFolder(fixture.folder("B"));
    QUuid c = fixture.store->saveAuthorizedFolder(fixture.folder("C"));
    for (const QUuid& id : { a, b, c })
        fixture.store->setFavorite(id, true);
    // The three start as 0, 1 and 2. Taking B out and putting it back gives it one more than the
    // largest, 3, so it moves to the end and the gap at 1 stays.
    fixture.store->setFavorite(b, false);
    fixture.store->setFavorite(b, true);
    auto records = fixture.store->records();
    EXPECT_EQ(fixture.names(), (std::vector<std::string> { "A", "C", "B" }));
    EXPECT_EQ(records[2].favoriteOrder, 3);

    // A stored order at the largest number: the next favourite renumbers all.
    VersionedRecords stored = VersionedRecords::read(fixture.preferences.data(KivoPreferences::R3StorageKey::destinations));
    // Edits the stored JSON directly, giving C the largest 64-bit value, after which there is no
    // next order to hand out.
    for (auto& record : stored.records) {
        if (record.at("id") == uuidText(c))
            record["favoriteOrder"] = std::numeric_limits<std::int64_t>::max();
    }
    fixture.preferences.setData(stored.write(), KivoPreferences::R3StorageKey::destinations);
    QUuid d = fixture.store->saveAuthorizedFolder(fixture.folder("D"));
    // Before this call A has 0, B has 3 and C the maximum. Renumbering keeps that sequence and
    // closes the gaps: A 0, B 1, C 2, and D follows with 3.
    fixture.store->setFavorite(d, true);
    records = fixture.store->records();
    EXPECT_EQ(fixture.names(), (std::vector<std::string> { "A", "B", "C", "D" }));
    std::vector<std::int64_t> orders;
    for (const auto& record : records)
        orders.push_back(record.favoriteOrder.value_or(-1));
    // A favourite without an order would show as -1 and fail here.
    EXPECT_EQ(orders, (std::vector<std::int64_t> { 0, 1, 2, 3 }));
}

TEST(DestinationStore, ResolveMarksWhatIsUnreachableUntilReconnected)
{
    DestinationFixture fixture;
    QUuid id = fixture.store->saveAuthorizedFolder(fixture.folder("Out"));
    QUuid other = fixture.store->saveAuthorizedFolder(fixture.folder("Other"));
    DestinationLease lease = fixture.store->resolve(id);
    EXPECT_EQ(lease.url, fixture.folder("Out"));

    // The folder is empty, so a plain remove is enough; the record still points to it.
    std::filesystem::remove(fixture.root / "Out");
    try {
        fixture.store->resolve(id);
        FAIL();
    } catch (const DestinationError& error) {
        EXPECT_EQ(error.errorCase(), DestinationError::Case::reconnectRequired);
        EXPECT_EQ(error.reason(), "No such file or directory");
        EXPECT_EQ(error.message(), "Reconnect this destination: No such file or directory");
    }
    // Tells a record that is not listed ("missing") from one that is listed without a reason
    // (none).
    auto unreachable = [&] {
        for (const auto& record : fixture.store->records()) {
            if (record.id == id)
                return record.unavailableReason;
        }
        return std::optional<std::string>("missing");
    };
    EXPECT_EQ(unreachable(), "No such file or directory");
    // Other already belongs to a second record, and two records may not share one folder.
    EXPECT_EQ(failure([&] { fixture.store->reconnect(id, fixture.folder("Other")); }), DestinationError::Case::duplicateDestination);
    // The record keeps its id and takes the new folder, so whatever refers to the id goes on
    // working, and the reason is cleared.
    fixture.store->reconnect(id, fixture.folder("New"));
    EXPECT_EQ(unreachable(), std::nullopt);
    EXPECT_EQ(fixture.store->resolve(id).url, fixture.folder("New"));
    // The duplicate check must leave out the record being reconnected, or this would throw.
    fixture.store->reconnect(other, fixture.folder("Other")); // its own folder
}

TEST(DestinationStore, AFolderThatIsGoneIsListedAsUnusableBeforeAnyJobTriesIt)
{
    DestinationFixture fixture;
    fixture.store->saveAuthorizedFolder(fixture.folder("Out"));
    std::filesystem::remove(fixture.root / "Out");
    // No resolve has been called: the reason comes from looking at the disk when records are
    // listed. It changes when a file takes the folder's place and goes away when the folder
    // returns.
    EXPECT_EQ(fixture.store->records().at(0).unavailableReason, "No such file or directory");
    fixture.root.write("Out", "now a file");
    EXPECT_EQ(fixture.store->records().at(0).unavailableReason, "Choose an accessible folder.");
    std::filesystem::remove(fixture.root / "Out");
    fixture.folder("Out");
    EXPECT_EQ(fixture.store->records().at(0).unavailableReason, std::nullopt);
}

TEST(DestinationStore, BackupPathsRestoreAndCheckpoint)
{
    DestinationFixture fixture;
    int changes = 0;
    fixture.store->observeChanges([&] { ++changes; });
    // Taken while nothing is stored, so running it later must remove the value altogether, not
    // write an empty list.
    auto absent = fixture.store->backupCheckpoint();
    QUuid id = fixture.store->saveAuthorizedFolder(fixture.folder("Keep"));
    fixture.store->setFavorite(id, true);
    auto paths = fixture.store->backupPaths();
    ASSERT_EQ(paths.size(), 1u);
    EXPECT_EQ(paths[0].path, (fixture.root / "Keep").string());
    EXPECT_EQ(paths[0].favoriteOrder, 0);

    auto checkpoint = fixture.store->backupCheckpoint();
    std::string before = fixture.storedText();
    // A backup holds paths but no access, so the restored record is listed with a reason and
    // resolve refuses it until it is reconnected. Its path, id and favourite order survive, as the
    // equal backupPaths shows.
    fixture.store->restorePaths(paths);
    auto restored = fixture.store->records();
    EXPECT_EQ(restored[0].unavailableReason, "Re-allow access");
    EXPECT_EQ(failure([&] { fixture.store->resolve(id); }), DestinationError::Case::reconnectRequired);
    EXPECT_EQ(fixture.store->backupPaths(), paths);
    EXPECT_NE(fixture.store->saveAuthorizedFolder(fixture.folder("Keep")), id) << "a record without a bookmark never matches";

    // Undoes both the restore and the extra record saved after it, back to the same bytes.
    checkpoint();
    EXPECT_EQ(fixture.storedText(), before);
    absent();
    EXPECT_EQ(fixture.storedText(), "<none>");
    // The writes are the first save, the favourite, the restore and the second save. The refused
    // resolve adds nothing.
    EXPECT_EQ(changes, 6) << "four writes and two checkpoint restores";
}

TEST(DestinationStore, UnreadableRecordsStayAndAnotherVersionIsLeftAlone)
{
    DestinationFixture fixture;
    // The record lacks a bookmark and the envelope has an extra key. The store does not list such
    // a record, but it must carry both along when it next writes.
    nlohmann::json envelope = { { "schemaVersion", 1 }, { "note", "kept" },
        { "records", { { { "id", uuidText(QUuid::createUuid()) }, { "displayName", "No bookmark" }, { "isFavorite", false } } } } };
    std::string text = envelope.dump();
    fixture.preferences.setData({ text.begin(), text.end() }, KivoPreferences::R3StorageKey::destinations);
    EXPECT_TRUE(fixture.store->records().empty());
    fixture.store->saveAuthorizedFolder(fixture.folder("A/b"));
    EXPECT_EQ(test::pythonReads(fixture.storedText(), "len(d['records']), d['records'][0]['displayName'], d['note'], d['records'][1]['displayPath'].endswith('A/b')"),
        "2 No bookmark kept True");
    EXPECT_NE(fixture.storedText().find(R"(A\/b")"), std::string::npos) << "slashes are written escaped";

    // A later schema version reads as empty, yet saving must throw: writing the old form over it
    // would destroy data that this code cannot read.
    std::string newer = R"({"records":[],"schemaVersion":2})";
    fixture.preferences.setData({ newer.begin(), newer.end() }, KivoPreferences::R3StorageKey::destinations);
    EXPECT_TRUE(fixture.store->records().empty());
    EXPECT_ANY_THROW(fixture.store->saveAuthorizedFolder(fixture.folder("C")));
    EXPECT_EQ(fixture.storedText(), newer);
}

TEST(BackupDestination, JsonForm)
{
    BackupDestination plain { QUuid::fromString(QStringLiteral("E621E1F8-C36C-495A-93FC-0C247A3E6E5F")), "Out", "/a", false, std::nullopt, std::nullopt };
    // The two empty optionals are left out rather than written as null, and the keys are sorted.
    EXPECT_EQ(plain.toJson().dump(), R"({"displayName":"Out","id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","isFavorite":false,"path":"/a"})");
    EXPECT_EQ(BackupDestination::fromJson(plain.toJson()), plain);
    auto json = plain.toJson();
    // An order must be a whole number: 2.5 is refused, not cut to 2.
    json["favoriteOrder"] = 2.5;
    EXPECT_THROW(BackupDestination::fromJson(json), RecordDecodingError);
    json["favoriteOrder"] = 2;
    // An explicit null is accepted for an optional field, whereas leaving out path below is an
    // error.
    json["lastSuccessfulUse"] = nullptr;
    EXPECT_EQ(BackupDestination::fromJson(json).favoriteOrder, 2);
    json.erase("path");
    EXPECT_THROW(BackupDestination::fromJson(json), RecordDecodingError);
}

}
}
