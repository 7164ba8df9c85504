/*
 * Drives the destination chooser's model without a window and checks the rows, texts, selection
 * and answers it produces. ChooserModelBed holds what the model works with: a store on in-memory
 * defaults, a folder picker that hands back nextPick, and the vectors where finished answers and
 * preset ids collect. A test with saved destinations restores them into the store first, then
 * makes the model and calls reload() before it reads rows or selects anything. Answers arrive
 * through the finish callback, so an empty answers vector means the model has not answered yet.
 */
#include "KivoActions/Transfer/DestinationChooserModel.h"

#include "KivoCore/Destinations/DestinationStore.h"
#include "Platform/Defaults.h"

#include "testsupport/TemporaryFolder.h"

#include <gtest/gtest.h>

namespace kivo {
namespace {

namespace fs = std::filesystem;

// The callbacks made in make() capture this bed, so it must outlive the model; the tests declare
// bed before owned, which destroys the model first. Members also initialise in the order written,
// and preferences and store each need the one before.
struct ChooserModelBed {
    test::TemporaryFolder root;
    std::shared_ptr<Defaults> defaults = Defaults::inMemory();
    KivoPreferences preferences { defaults };
    std::shared_ptr<DestinationStore> store = DestinationStore::shared(preferences);
    // Read anew at each call of the picker, so a test can change it between two chooseFolder()
    // calls; an empty value plays a cancelled picker.
    std::optional<QUrl> nextPick;
    std::vector<std::optional<DestinationLease>> answers;
    std::vector<QUuid> presets;

    std::unique_ptr<DestinationChooserModel> make(bool withPreset = false)
    {
        DestinationChooser::SavePreset preset;
        if (withPreset)
            preset = [this](const DestinationLease& lease) { presets.push_back(lease.id); };
        auto model = std::make_unique<DestinationChooserModel>(store, false, preset, [this](auto done) { done(nextPick); });
        model->setFinish([this](std::optional<DestinationLease> lease) { answers.push_back(std::move(lease)); });
        return model;
    }
    // A saved destination with its folder made, as a settings backup restores them.
    BackupDestination destination(const std::string& name, bool favourite, std::optional<std::int64_t> order, std::optional<double> used)
    {
        fs::create_directories(root / name);
        return { QUuid::createUuid(), name, (root / name).string(), favourite, order, used };
    }
    QUrl folderUrl(const std::string& name) const { return QUrl::fromLocalFile(QString::fromStdString((root / name).string())); }
};

std::vector<std::string> chooserModelNames(const DestinationChooserModel& model)
{
    std::vector<std::string> names;
    for (const DestinationRecord& row : model.rows())
        names.push_back(row.displayName);
    return names;
}

TEST(DestinationChooserModel, ListsFavouritesByOrderThenTheFiveLatestUsedOnly)
{
    ChooserModelBed bed;
    std::vector<BackupDestination> saved {
        bed.destination("fav2", true, 2, std::nullopt),
        bed.destination("favNone", true, std::nullopt, std::nullopt),
        bed.destination("fav0", true, 0, std::nullopt),
        bed.destination("never", false, std::nullopt, std::nullopt),
    };
    // The times run from 1000 to 7000. Only the latest five, used7 down to used3, get a row, so
    // used1 and used2 drop out, as does never, which has no time.
    for (int day = 1; day <= 7; ++day)
        saved.push_back(bed.destination("used" + std::to_string(day), false, std::nullopt, 1000.0 * day));
    bed.store->restorePaths(saved, true);
    auto owned = bed.make();
    DestinationChooserModel& model = *owned;
    model.reload();
    // favNone has no order and must land between the orders 0 and 2, not after all ordered
    // favourites.
    EXPECT_EQ(chooserModelNames(model), (std::vector<std::string> { "fav0", "favNone", "fav2", "used7", "used6", "used5", "used4", "used3" }));
    for (const DestinationRecord& row : model.rows()) {
        EXPECT_EQ(model.paths().at(row.id), bed.root.path().string());
        EXPECT_EQ(model.subtitle(row), bed.root.path().string());
        EXPECT_EQ(model.tooltip(row), row.displayName + "\n" + bed.root.path().string());
    }
}

TEST(DestinationChooserModel, AnUnreachableDestinationShowsWhyAndCannotBeConfirmed)
{
    ChooserModelBed bed;
    BackupDestination gone = bed.destination("gone", true, 0, std::nullopt);
    bed.store->restorePaths({ gone }, false); // restored without access: no bookmark
    auto owned = bed.make();
    DestinationChooserModel& model = *owned;
    model.reload();
    ASSERT_EQ(model.rows().size(), 1u);
    EXPECT_EQ(model.subtitle(model.rows().front()), "Re-allow access");
    EXPECT_EQ(model.tooltip(model.rows().front()), "gone");
    model.confirm(false);
    EXPECT_TRUE(bed.answers.empty()) << "nothing is selected yet";
    model.setSelected(gone.id);
    // With a selection that cannot be reached, confirm() reports an error where it was silent
    // without one, and the chooser keeps waiting for an answer.
    model.confirm(false);
    EXPECT_TRUE(bed.answers.empty());
    EXPECT_EQ(model.error(), "Reconnect this destination: Re-allow access");
    EXPECT_TRUE(model.isWaiting());
    bed.nextPick = bed.folderUrl("gone");
    // Passing an id reconnects that saved destination to the picked folder, where std::nullopt
    // adds one. The selection made earlier still holds, so the next confirm() answers.
    model.chooseFolder(gone.id);
    EXPECT_EQ(model.error(), "Reconnect this destination: Re-allow access") << "a later success keeps the text";
    model.confirm(false);
    ASSERT_EQ(bed.answers.size(), 1u);
    ASSERT_TRUE(bed.answers.front().has_value());
    EXPECT_EQ(bed.answers.front()->url, bed.folderUrl("gone"));
}

TEST(DestinationChooserModel, AddingAFolderSelectsItAndAppendsItOnceUntilItIsUsed)
{
    ChooserModelBed bed;
    fs::create_directories(bed.root / "new");
    auto owned = bed.make();
    DestinationChooserModel& model = *owned;
    model.reload();
    EXPECT_TRUE(model.rows().empty());
    bed.nextPick = bed.folderUrl("new");
    model.chooseFolder(std::nullopt);
    model.chooseFolder(std::nullopt);
    ASSERT_EQ(model.rows().size(), 1u);
    EXPECT_EQ(model.rows().front().displayName, "new");
    EXPECT_EQ(model.selected(), model.rows().front().id);
    EXPECT_EQ(bed.store->records().size(), 1u);
    bed.nextPick.reset();
    model.chooseFolder(std::nullopt);
    EXPECT_FALSE(model.error().has_value()) << "a cancelled picker is no failure";
    bed.root.write("plain-file", "not a folder");
    bed.nextPick = bed.folderUrl("plain-file");
    model.chooseFolder(std::nullopt);
    EXPECT_EQ(model.error(), "Choose an accessible folder.");
}

TEST(DestinationChooserModel, SavingAPresetKeepsWaitingAndTheFirstAnswerIsTheOnlyOne)
{
    ChooserModelBed bed;
    BackupDestination home = bed.destination("home", true, 0, std::nullopt);
    bed.store->restorePaths({ home }, true);
    auto owned = bed.make(true);
    DestinationChooserModel& model = *owned;
    model.reload();
    model.setSelected(home.id);
    // true sends the lease to the preset handler and gives no answer, so the chooser can still be
    // cancelled or confirmed afterwards.
    model.confirm(true);
    EXPECT_EQ(bed.presets, std::vector<QUuid> { home.id });
    EXPECT_TRUE(bed.answers.empty());
    model.cancel();
    EXPECT_FALSE(model.windowShouldClose());
    // home is still selected, so this would answer with a lease had the one answer, an empty one,
    // not been given already.
    model.confirm(false);
    ASSERT_EQ(bed.answers.size(), 1u);
    EXPECT_FALSE(bed.answers.front().has_value());
}

TEST(DestinationChooserModel, FavouritesToggleAndRemovingTheSelectionClearsIt)
{
    ChooserModelBed bed;
    BackupDestination plain = bed.destination("plain", false, std::nullopt, 5.0);
    bed.store->restorePaths({ plain }, true);
    auto owned = bed.make();
    DestinationChooserModel& model = *owned;
    model.reload();
    // plain had its row for its last use; as a favourite that also has a use time it must still
    // show once, not in both groups.
    model.toggleFavorite(model.rows().front());
    ASSERT_EQ(model.rows().size(), 1u);
    EXPECT_TRUE(model.rows().front().isFavorite);
    model.setSelected(plain.id);
    model.removeDestination(plain.id);
    EXPECT_FALSE(model.selected().has_value());
    EXPECT_TRUE(model.rows().empty());
    model.removeDestination(plain.id);
    EXPECT_EQ(model.error(), "Saved destination no longer exists.");
}

}
}
