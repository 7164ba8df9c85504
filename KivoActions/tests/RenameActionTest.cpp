/*
 * Runs the rename action on real files, from a request through folder access to the job result and
 * its undo. Before renaming, the action compares the items' folders with the grants in a store and
 * asks a panel for those not covered; an accepted answer goes into the store and spares the next
 * run the question. The fixture replaces the panel with a scripted answer and keeps the store in
 * memory, so a test decides what is granted and can count the asks. Later tests cover batch
 * outcomes, undo from the recorded effects, and the saved form of the options.
 */
#include "KivoActions/Rename/RenameAction.h"
#include "KivoActions/Undo/UndoExecutor.h"
#include "KivoActions/tests/FileActionDisk.h"
#include "KivoCore/Jobs/FolderAccessStore.h"
#include "KivoCore/Jobs/JobExecutionContext.h"
#include "Platform/CancelledError.h"
#include "Platform/Defaults.h"
#include "testsupport/TemporaryFolder.h"

#include <QtCore/QTimer>
#include <QtWidgets/QApplication>
#include <QtWidgets/QFileDialog>
#include <gtest/gtest.h>

namespace kivo {
namespace {

namespace fs = std::filesystem;

// A user at the folder panel: answers what the test says and counts the asks.
struct RenameTestPanel {
    std::vector<QUrl> asked;
    // Unless a test says otherwise, the user agrees to exactly the folder asked for. Returning
    // nullopt stands for dismissing the panel.
    std::function<std::optional<QUrl>(const QUrl&)> answer = [](const QUrl& parent) { return std::optional<QUrl>(parent); };
};

class RenameActionOnDisk : public ::testing::Test {
protected:
    RenameActionOnDisk() : store(std::make_shared<FolderAccessStore>(Defaults::inMemory(), "grantedFolderBookmarks"))
    {
        fs::create_directories(folder / "one");
        fs::create_directories(folder / "two/inner");
    }
    // Reading grants and remembering them go through the same store, so a folder accepted in one
    // run is visible to the next action built here. The callbacks point into the fixture, which
    // outlives the actions.
    RenameAction action(RenameOptions options = {})
    {
        return RenameAction(options, [this] { return store->grantedFolders(); },
            [this](const QUrl& parent) {
                panel.asked.push_back(parent);
                return panel.answer(parent);
            },
            store);
    }
    // Names are relative to the temporary folder, as in "one/a.txt". Without a progress vector the
    // reported fractions are dropped.
    JobResult run(RenameAction renamer, const std::vector<std::string>& names, std::vector<double>* progress = nullptr)
    {
        OperationRequest request;
        for (const std::string& name : names)
            request.items.push_back(FileItem(fileActionUrl(folder / name)));
        return renamer.perform(request, [progress](double fraction) { if (progress) progress->push_back(fraction); });
    }
    // The suffix goes before the extension: "-x" turns a.txt into a-x.txt.
    static RenameOptions suffixed(const std::string& suffix)
    {
        RenameOptions options;
        options.suffix = suffix;
        return options;
    }

    test::TemporaryFolder folder;
    std::shared_ptr<FolderAccessStore> store;
    RenameTestPanel panel;
};

TEST_F(RenameActionOnDisk, EmptySelectionAsksNothing)
{
    std::vector<double> progress;
    const JobResult result = run(action(suffixed("-x")), {}, &progress);
    EXPECT_EQ(result.total, 0);
    EXPECT_TRUE(result.effects.empty());
    // An empty job still reports completion once, so that whatever shows the progress is not left
    // waiting.
    EXPECT_EQ(progress, std::vector<double> { 1.0 });
    EXPECT_TRUE(panel.asked.empty());
}

// Nothing on Linux outside a sandbox limits which folders a job may touch:
// the usual action renames in a folder never seen before without showing the
// folder panel, as every other job runs. A panel that does come up is turned
// down, so that today's asking fails here rather than waits.
TEST_F(RenameActionOnDisk, TheUsualActionRenamesInAnyFolderTheDesktopGrantsWithoutAsking)
{
    fileActionWrite(folder / "one/a.txt", "a");
    QStringList panels;
    QTimer refuser;
    // A modal dialog blocks the caller but runs its own event loop, in which this timer keeps
    // firing. Every 20 ms it looks for a file dialog, notes its title and rejects it.
    QObject::connect(&refuser, &QTimer::timeout, [&] {
        if (auto* panel = qobject_cast<QFileDialog*>(QApplication::activeModalWidget())) {
            panels << panel->windowTitle();
            panel->reject();
        }
    });
    refuser.start(20);
    std::optional<JobResult> result;
    // Built from the options alone, so the action's default access rules apply and not the
    // fixture's store and panel. The result is optional because a throw would leave it unset, and
    // the assertion below guards its use.
    EXPECT_NO_THROW(result = run(RenameAction(suffixed("-x")), { "one/a.txt" }));
    refuser.stop();
    EXPECT_TRUE(panels.isEmpty()) << panels.join(", ").toStdString();
    EXPECT_EQ(fileActionRead(folder / "one/a-x.txt"), "a");
    ASSERT_TRUE(result);
    EXPECT_EQ(result->message, "Renamed 1 item");
}

TEST_F(RenameActionOnDisk, AFolderIsAskedForOnceAndRememberedForTheNextRun)
{
    for (const char* name : { "one/a.txt", "one/b.txt", "one/c.txt" })
        fileActionWrite(folder / name, name);
    std::vector<double> progress;
    const JobResult first = run(action(suffixed("-1")), { "one/a.txt", "one/b.txt", "one/c.txt" }, &progress);
    // Three items in one folder lead to one ask. The folder is named by its canonical path, so the
    // expectation also holds where the temporary folder is reached through a symbolic link.
    EXPECT_EQ(panel.asked, std::vector<QUrl> { fileActionUrl(fs::canonical(folder / "one")) });
    EXPECT_EQ(first.message, "Renamed 3 items");
    EXPECT_EQ(first.successfulItemCount, 3);
    EXPECT_EQ(first.effects.size(), 3u);
    EXPECT_EQ(progress.back(), 1.0);

    // A new action, sharing nothing with the first but the store. The file's content is still the
    // path it was first written with, which shows that a-1-2.txt is the original a.txt.
    const JobResult second = run(action(suffixed("-2")), { "one/a-1.txt" });
    EXPECT_EQ(panel.asked.size(), 1u) << "a remembered folder was asked for again";
    EXPECT_EQ(fileActionRead(folder / "one/a-1-2.txt"), "one/a.txt");
    EXPECT_EQ(second.total, 1);
}

TEST_F(RenameActionOnDisk, ARememberedAncestorCoversItsSubfolders)
{
    fileActionWrite(folder / "one/a.txt", "a");
    fileActionWrite(folder / "two/inner/b.txt", "b");
    // The grant is for two while the item lies in two/inner, so covering it takes a check of
    // ancestors and not a match of equal paths.
    store->add(fileActionUrl(folder / "two"));
    run(action(suffixed("-x")), { "one/a.txt", "two/inner/b.txt" });
    EXPECT_EQ(panel.asked, std::vector<QUrl> { fileActionUrl(fs::canonical(folder / "one")) });
    EXPECT_TRUE(fs::exists(folder / "two/inner/b-x.txt"));
}

TEST_F(RenameActionOnDisk, TheChosenFolderMustContainTheItemsFolder)
{
    fileActionWrite(folder / "two/inner/b.txt", "b");
    struct Case {
        const char* what;
        std::string chosen;
        bool accepted;
    };
    // An empty path appended to the temporary folder means that folder itself, an ancestor of
    // two/inner. A subfolder is not enough, because renaming an item changes entries in the folder
    // that holds it.
    const std::vector<Case> cases = { { "a sibling", "one", false }, { "a subfolder", "two/inner/deeper", false }, { "an ancestor", "", true } };
    fs::create_directories(folder / "two/inner/deeper");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Grants from an earlier case would answer for this one without a panel, and the count of
        // one grant below would no longer hold.
        store->removeAll();
        panel.answer = [&](const QUrl&) { return std::optional<QUrl>(fileActionUrl(folder / c.chosen)); };
        const std::string name = fs::exists(folder / "two/inner/b.txt") ? "two/inner/b.txt" : "two/inner/b-ok.txt";
        try {
            run(action(suffixed(c.accepted ? "-ok" : "-no")), { name });
            EXPECT_TRUE(c.accepted);
            EXPECT_TRUE(fs::exists(folder / "two/inner/b-ok.txt"));
            EXPECT_EQ(store->grantedFolders().size(), 1u);
        } catch (const RenameError& error) {
            EXPECT_FALSE(c.accepted);
            EXPECT_EQ(error.errorCase(), RenameError::Case::permission);
            // The message names the folder that needs access, not the one that was chosen. The
            // path sits between U+2068 and U+2069, which isolate its text direction from the
            // sentence around it.
            EXPECT_EQ(std::string(error.what()), "Rename needs write access to \u2068" + fs::canonical(folder / "two/inner").string()
                    + "\u2069. Choose that folder when prompted. No files were renamed.");
            EXPECT_TRUE(fs::exists(folder / name));
            EXPECT_TRUE(store->grantedFolders().empty()) << "a refused folder was remembered";
        }
    }
}

TEST_F(RenameActionOnDisk, DismissedPanelAndJobsThatMayNotAskRenameNothing)
{
    fileActionWrite(folder / "one/a.txt", "a");
    panel.answer = [](const QUrl&) { return std::optional<QUrl>(); };
    EXPECT_THROW(run(action(suffixed("-x")), { "one/a.txt" }), CancelledError);

    // The binding makes this job context the current one until the end of the test; the action is
    // not handed it directly.
    JobExecutionContext::Binding job(JobExecutionContext(JobExecutionContext::InteractionPolicy::nonInteractive, [] { }, [] { }));
    // The panel would now say yes, so a refusal can come only from the job's policy. The count
    // staying at 1 shows that the panel was not reached.
    panel.answer = [](const QUrl& parent) { return std::optional<QUrl>(parent); };
    EXPECT_THROW(run(action(suffixed("-x")), { "one/a.txt" }), InteractionNotAllowedError);
    EXPECT_EQ(panel.asked.size(), 1u);
    EXPECT_TRUE(fs::exists(folder / "one/a.txt"));
}

TEST_F(RenameActionOnDisk, OutcomesOfBatches)
{
    store->add(fileActionUrl(folder.path()));
    fileActionWrite(folder / "one/a.txt", "a");
    fileActionWrite(folder / "one/b.txt", "b");
    fileActionWrite(folder / "one/a-old.txt", "existing");
    fileActionWrite(folder / "one/keep", "k");

    try {
        // a.txt would become a-old.txt, which exists, while b-old.txt is free. The one clash stops
        // the whole batch, so b.txt keeps its name too.
        run(action(suffixed("-old")), { "one/a.txt", "one/b.txt" });
        FAIL() << "renamed onto an existing file";
    } catch (const RenameError& error) {
        EXPECT_EQ(std::string(error.what()), "Cannot rename: A file or folder with this name already exists.");
    }
    EXPECT_TRUE(fs::exists(folder / "one/a.txt"));
    EXPECT_TRUE(fs::exists(folder / "one/b.txt"));

    const JobResult unchanged = run(action(), { "one/a.txt", "one/b.txt" });
    EXPECT_EQ(unchanged.message, "Names unchanged");
    EXPECT_EQ(unchanged.successfulItemCount, 0);
    EXPECT_TRUE(unchanged.effects.empty());

    RenameOptions options;
    options.find = "b";
    options.replace = "c";
    // Only b.txt contains a "b" to replace and becomes c.txt. The total counts the items given,
    // the message the names that really changed.
    const JobResult twoOfThree = run(action(options), { "one/a.txt", "one/b.txt", "one/keep" });
    EXPECT_EQ(twoOfThree.message, "Renamed 1 item");
    EXPECT_EQ(twoOfThree.total, 3);
    options.find = "a";
    options.replace = "z";
    // a.txt becomes z.txt, a-old.txt becomes z-old.txt, and c.txt has nothing to replace. Effects
    // are recorded for the two changes alone, in the order of the request.
    const JobResult twoRenamed = run(action(options), { "one/a.txt", "one/c.txt", "one/a-old.txt" });
    EXPECT_EQ(twoRenamed.message, "Renamed 2 items");
    EXPECT_EQ(twoRenamed.total, 3);
    ASSERT_EQ(twoRenamed.effects.size(), 2u);
    EXPECT_EQ(twoRenamed.effects[0].originalURL, fileActionUrl(folder / "one/a.txt"));
    EXPECT_EQ(twoRenamed.effects[0].resultingURL, fileActionUrl(folder / "one/z.txt"));
    EXPECT_EQ(twoRenamed.effects[0].kind, LocalEffect::Kind::rename);
    // The old name no longer holds the item after a rename, hence a deleted source, unlike an
    // effect that leaves its source in place.
    EXPECT_EQ(twoRenamed.effects[0].sourceDeletion, LocalEffect::SourceDeletion::deleted);
    // Both effects hold the same lease on folder access; it is not taken anew for each item.
    EXPECT_EQ(twoRenamed.effects[0].scopeLease, twoRenamed.effects[1].scopeLease);
}

// A rename action's effects are what undo needs: a swap of two names comes
// back exactly, extended attributes and modes included.
TEST_F(RenameActionOnDisk, UndoTakesTheBatchBack)
{
    store->add(fileActionUrl(folder.path()));
    fileActionWrite(folder / "one/photo.JPG", "first");
    fileActionWrite(folder / "one/photo2.JPG", "second");
    ::chmod((folder / "one/photo.JPG").c_str(), 0640);
    const bool attrTools = test::fileActionHasAttrTools();
    if (attrTools)
        test::fileActionSetXattr(folder / "one/photo.JPG", "user.kivo.album", "summer");
    RenameOptions options;
    options.find = "photo";
    options.replace = "img";
    options.numbering = true;
    options.letterCase = RenameOptions::LetterCase::uppercase;
    const JobResult renamed = run(action(options), { "one/photo.JPG", "one/photo2.JPG" });
    // photo.JPG goes through replace, number and case: img, img001, IMG001. For photo2.JPG the
    // digit already in the name stays in front of the number, so img2 and 002 give IMG2002.
    EXPECT_EQ(fileActionRead(folder / "one/IMG001.JPG"), "first");
    EXPECT_EQ(fileActionRead(folder / "one/IMG2002.JPG"), "second");

    UndoHooks hooks;
    // Undoing a rename must move the files back under their old names, so a call to this hook is
    // itself a failure.
    hooks.trash = [](const QUrl&) { FAIL() << "a rename undo trashed something"; };
    UndoExecutor undo(hooks);
    const UndoOutcome outcome = undo.undo(undo.record(QUuid::createUuid(), renamed.effects)->id);
    EXPECT_TRUE(outcome.isComplete()) << (outcome.failures.empty() ? "" : outcome.failures[0].message);
    EXPECT_EQ(fileActionRead(folder / "one/photo.JPG"), "first");
    EXPECT_EQ(fileActionRead(folder / "one/photo2.JPG"), "second");
    EXPECT_EQ(test::fileActionMode(folder / "one/photo.JPG"), 0640u);
    // Placed after the other checks, so that content and mode are verified even on a machine
    // without the attribute tools.
    SKIP_OR_FAIL_WITHOUT_PEER(attrTools, "setfattr and getfattr (package attr)");
    EXPECT_EQ(test::fileActionGetXattr(folder / "one/photo.JPG", "user.kivo.album"), "summer");
}

TEST(RenameAction, RecipeSummaryOptionsAndDescriptor)
{
    RenameAction plain;
    EXPECT_EQ(plain.recipeSummary(), "Rename · Names unchanged · Preview required");
    EXPECT_EQ(plain.descriptor().id, "action.rename");
    EXPECT_EQ(plain.recipeCapabilities().rawValue, 0x068);

    RenameOptions options;
    options.find = "a";
    options.replace = "b";
    options.letterCase = RenameOptions::LetterCase::lowercase;
    // Text typed by the user is wrapped in direction isolates inside the quotes, so right-to-left
    // text cannot reorder the rest of the line.
    EXPECT_EQ(RenameAction(options).recipeSummary(), "Rename · Replace “\u2068a\u2069” with “\u2068b\u2069” · Lowercase · Preview required");
    options.prefix = "p";
    options.numbering = true;
    options.numberStart = 7;
    // Parts appear in a fixed order, with case last although it was set before the prefix. The 3
    // digits are the default padding, as the test sets only the start number.
    EXPECT_EQ(RenameAction(options).recipeSummary(),
        "Rename · Replace “\u2068a\u2069” with “\u2068b\u2069” · Prefix “\u2068p\u2069” · Number Suffix · Start 7 · 3 digits · Lowercase · Preview required");

    const std::vector<std::uint8_t> saved = RenameAction(options).encodeOptions();
    // The options come from the saved bytes, not from the plain action they are applied to. The
    // same bytes are refused below when the second argument is 2.
    const auto restored = std::dynamic_pointer_cast<RenameAction>(plain.configured(saved, 1));
    ASSERT_TRUE(restored);
    EXPECT_EQ(restored->options(), options);
    EXPECT_THROW(plain.configured(saved, 2), RecipeError);

    RenameOptions bad;
    bad.numberPadding = 0;
    EXPECT_THROW(RenameAction(bad).encodeOptions(), RecipeError) << "padding 0 is refused even with numbering off";
    // Padding goes back to a valid value, so that the slash in the prefix is the only reason left
    // for the refusal.
    bad.numberPadding = 3;
    bad.prefix = "a/b";
    EXPECT_THROW(RenameAction(bad).encodeOptions(), RecipeError);
    // Values set directly are kept as they are, even invalid ones; encoding them is what throws,
    // as just shown.
    const auto direct = std::dynamic_pointer_cast<RenameAction>(plain.configuredWith(bad));
    EXPECT_EQ(direct->options(), bad) << "configuring directly does not validate";
}

}
}
