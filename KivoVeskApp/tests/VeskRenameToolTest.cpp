// A rename picked outside the editor asks for its new names in the tool sheet
// first, with a preview; apply runs the real action on real files, and its
// undo puts the names back.

#include "KivoCore/Jobs/FolderAccessStore.h"
#include "KivoCore/KivoPreferences.h"
#include "KivoDesign/KivoButton.h"
#include "KivoDesign/KivoTextField.h"
#include "KivoInteraction/ToolSheet/ToolPanel.h"
#include "KivoInteraction/ToolSheet/ToolSheetController.h"
#include "KivoInteraction/ToolSheet/ToolSheetView.h"
#include "KivoVeskApp/Operations/VeskJobUndo.h"
#include "KivoVeskApp/Operations/VeskOperationHost.h"
#include "KivoVeskApp/Operations/VeskRenameTool.h"
#include "Platform/Defaults.h"
#include "testsupport/EventLoopWait.h"
#include "testsupport/FileContents.h"
#include "testsupport/TemporaryFolder.h"

#include <QtTest/QTest>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <gtest/gtest.h>

#include <fstream>

using namespace kivo;

namespace {

namespace fs = std::filesystem;

// The host and the preview both take files as URLs, so each test path goes through this one
// conversion.
QUrl renameToolUrl(const fs::path& path)
{
    return QUrl::fromLocalFile(QString::fromStdString(path.string()));
}

}

// Calls the static preview directly, with no host and no sheet. The files are real because one of
// the cases can only be settled by looking into the folder.
TEST(VeskRenameToolPreview, ShowsTheFirstNewNamesAndWhenApplyIsAllowed)
{
    test::TemporaryFolder folder;
    std::vector<FileItem> items;
    // Keep at least previewRows names here, or the check on the number of lines below fails.
    for (const char* name : { "draft-a.txt", "b.txt", "c.txt", "d.txt", "e.txt" }) {
        std::ofstream(folder.path() / name) << name;
        items.emplace_back(renameToolUrl(folder.path() / name));
    }
    // Not among the items, so only the folder can tell of it. The suffix goes before the
    // extension: draft-a.txt with "-v2" becomes draft-a-v2.txt, which is this file.
    std::ofstream(folder.path() / "draft-a-v2.txt") << "taken";
    struct Case {
        const char* what;
        RenameOptions options;
        // Empty means that the text of the line is not checked, only its flags.
        std::string first;
        bool refused;
        bool canApply;
    };
    RenameOptions none;
    RenameOptions suffix;
    suffix.suffix = "-v2";
    RenameOptions slash;
    // The new name would be "x/draft-a.txt", which points into another folder instead of naming a
    // file.
    slash.prefix = "x/";
    RenameOptions replace;
    // Only draft-a.txt contains this text and the other items keep their names, so one changed
    // name is enough to allow apply.
    replace.find = "draft";
    replace.replace = "final";
    const Case cases[] = {
        { "nothing changes", none, "draft-a.txt → draft-a.txt", false, false },
        { "a name already taken", suffix, "draft-a.txt → A file or folder with this name already exists.", true, false },
        { "a slash in a name", slash, "", true, false },
        { "find and replace", replace, "draft-a.txt → final-a.txt", false, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const VeskRenameTool::Preview shown = VeskRenameTool::preview(items, c.options);
        // Has to stop the test when it fails, because the checks after it read the front of both
        // lists.
        ASSERT_EQ(shown.lines.size(), std::size_t(VeskRenameTool::previewRows)) << "the first rows only";
        if (!c.first.empty())
            EXPECT_EQ(shown.lines.front().toStdString(), c.first);
        EXPECT_EQ(shown.refused.front(), c.refused) << shown.lines.front().toStdString();
        // Not simply the opposite of refused: when nothing changes, no name is refused and there
        // is still nothing to apply.
        EXPECT_EQ(shown.canApply, c.canApply);
    }
}

TEST(VeskRenameToolThroughHost, TheSheetsNamesAreWhatTheActionRenamesAndUndoPutsThemBack)
{
    test::TemporaryFolder folder;
    // The host's options get only a raw pointer to this, so it is declared before the host and
    // outlives it.
    auto preferences = std::make_unique<KivoPreferences>(Defaults::inMemory());
    auto grants = std::make_shared<FolderAccessStore>(Defaults::inMemory(), "grantedFolderBookmarks");
    // The last callback answers with the very folder it is given, so no folder dialog is needed.
    // The lambda holds its own share of the grants store.
    RenameAction action(RenameOptions {}, [grants] { return grants->grantedFolders(); },
        [](const QUrl& parent) { return std::optional<QUrl>(parent); }, grants);
    VeskOperationHost::Options options;
    options.preferences = preferences.get();
    // The registry holds this one operation, so looking up "action.rename" below finds the tool
    // that wraps the action.
    options.registry = std::make_shared<OperationRegistry>(std::vector<OperationRegistry::Operation> { std::make_shared<VeskRenameTool>(action) });
    options.wheelSystem = [] { return std::optional<WheelController::System>(); };
    options.fallbackFolder = renameToolUrl(folder.path());
    auto host = std::make_unique<VeskOperationHost>(std::move(options));

    std::vector<FileItem> items;
    for (const char* name : { "one.txt", "two.txt" }) {
        std::ofstream(folder.path() / name) << name;
        items.emplace_back(renameToolUrl(folder.path() / name));
    }
    host->submitChosen(host->registry().operation("action.rename"), SelectionSnapshot(items));
    ASSERT_TRUE(host->toolSheet().isPresenting()) << "the sheet comes before the rename";
    ToolSheetView* view = host->toolSheet().view();
    // The sheet opens with options that change nothing, the first case of the preview test.
    EXPECT_FALSE(view->primaryButton()->isEnabled()) << "no name changes yet";
    // No events are processed before the next checks, so the button and the preview must follow
    // the text change directly. The leading space is part of the suffix: "one" + " (final)" +
    // ".txt".
    view->findChild<KivoTextField*>(QStringLiteral("renameSuffix"))->lineEdit()->setText(QStringLiteral(" (final)"));
    EXPECT_TRUE(view->primaryButton()->isEnabled());
    EXPECT_TRUE(view->findChild<QLabel*>(QStringLiteral("renamePreview"))->text().contains(QStringLiteral("one.txt → one (final).txt")));
    if (const char* shots = std::getenv("KIVO_SCREENSHOT_DIR"))
        host->toolSheet().panel().grab().save(QString::fromLocal8Bit(shots) + "/tool-sheet-rename.png");
    EXPECT_TRUE(fs::exists(folder.path() / "one.txt")) << "nothing renamed before apply";

    QTest::mouseClick(view->primaryButton(), Qt::LeftButton);
    ASSERT_TRUE(test::waitWithEvents([&] { return host->jobs().jobs().size() == 1; }));
    const auto record = host->jobs().jobs().front();
    // Waits for the undo offer and not just for the job, since the undo below depends on it.
    ASSERT_TRUE(test::waitWithEvents([&] { return record->offersUndo(); }, 30000));
    ASSERT_TRUE(record->result()->failures.empty()) << record->result()->failures.front().message;
    // Each file was filled with its own old name, so the content shows which file ended up under
    // which name.
    EXPECT_EQ(test::readFile(folder.path() / "one (final).txt"), "one.txt");
    EXPECT_EQ(test::readFile(folder.path() / "two (final).txt"), "two.txt");
    EXPECT_FALSE(fs::exists(folder.path() / "one.txt"));

    ASSERT_TRUE(host->undo().undo(record->id()));
    // The note may be absent at first and then says undoing; only a state after that is an
    // outcome, which the next check requires to be undone.
    ASSERT_TRUE(test::waitWithEvents([&] { return record->undoNote() && record->undoNote()->state != JobRecord::UndoNote::State::undoing; }));
    EXPECT_EQ(record->undoNote()->state, JobRecord::UndoNote::State::undone) << record->undoNote()->text;
    EXPECT_EQ(test::readFile(folder.path() / "one.txt"), "one.txt");
    EXPECT_EQ(test::readFile(folder.path() / "two.txt"), "two.txt");
    EXPECT_FALSE(fs::exists(folder.path() / "one (final).txt"));
}
