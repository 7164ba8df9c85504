/*
 * Drives a whole settings shell through its search field, sidebar and selection binding, using the
 * sample panes. The fixture plays the caller: it owns the selected id and counts how often the
 * shell writes it. Tests that need focus, real key presses or final layout call activate() after
 * makeShell(), while the others work on a shell that is not shown. Row numbers and search hits
 * come from the sample data.
 */
#include "PlissaMac/SettingsSearchField.h"
#include "PlissaMac/SettingsShell.h"
#include "PlissaMac/SettingsSidebarList.h"
#include "PlissaSettings/SettingsSearchQuery.h"

#include "SampleSettings.h"

#include <QApplication>
#include <QLabel>
#include <QTest>

#include <gtest/gtest.h>

using namespace kivo;

namespace settingsShellTestLocal {

class ShellTest : public ::testing::Test {
protected:
    std::string selection = "general";
    // Counts setter calls, since a write of the same value would not show in selection.
    int writes = 0;

    // Builds a shell bound to the fixture's selection. The lambdas capture the fixture, which
    // outlives any shell held by a test body. A test that wants a different starting pane sets
    // selection before calling this.
    std::unique_ptr<SettingsShell> makeShell(std::vector<SettingsPane> panes = sample::panes(),
        std::string fallback = "general")
    {
        auto shell = std::make_unique<SettingsShell>(std::move(panes),
            SettingsShell::Binding { [this] { return selection; },
                [this](const std::string& value) {
                    selection = value;
                    ++writes;
                } },
            std::move(fallback));
        shell->resize(780, 600);
        return shell;
    }

    // Focus and keyboard shortcuts need an active window. The ASSERT leaves only this helper on
    // failure, not the test that called it.
    static void activate(QWidget& window)
    {
        window.show();
        QApplication::setActiveWindow(&window);
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    }

    // Ids of the listed panes in display order. Headings, gaps and the no-results row are skipped,
    // so an empty result can still mean one visible row.
    static std::vector<std::string> listedPanes(const SettingsShell& shell)
    {
        std::vector<std::string> ids;
        for (const SidebarRow& row : shell.sidebar()->rows())
            if (row.kind == SidebarRow::Kind::pane)
                ids.push_back(row.pane.id);
        return ids;
    }
};

}
using namespace settingsShellTestLocal;

TEST_F(ShellTest, TypingFiltersTheSidebarButKeepsThePage)
{
    auto shell = makeShell();
    activate(*shell);
    // Kept as a pointer so that the later comparison also fails if the shell swaps in a freshly
    // built copy of the same page.
    QWidget* page = shell->displayedPage();
    ASSERT_NE(page, nullptr);
    shell->searchField()->setFocus();
    QTest::keyClicks(shell->searchField(), "ho");
    EXPECT_EQ(shell->query(), "ho");
    // Titles and terms: screenshot, shortcuts/hotkey, microphone.
    EXPECT_EQ(listedPanes(*shell), (std::vector<std::string> { "capture", "shortcuts", "recording" }));
    // Added to the text already typed, making "hot", which drops the recording pane because
    // "microphone" no longer matches.
    QTest::keyClick(shell->searchField(), 't');
    EXPECT_EQ(listedPanes(*shell), (std::vector<std::string> { "capture", "shortcuts" }));
    // The page and the selection stay; the hidden selected pane shows no row.
    EXPECT_EQ(shell->displayedPage(), page);
    EXPECT_EQ(selection, "general");
    // No listed row has the id "general", so the sidebar clears its highlight while the caller's
    // selection stays.
    EXPECT_EQ(shell->sidebar()->selectedRow(), -1);
    EXPECT_EQ(shell->searchQuery()->text(), "hot");

    QTest::keyClick(shell->searchField(), Qt::Key_Escape);
    EXPECT_EQ(shell->query(), "");
    EXPECT_EQ(shell->searchField()->text(), "");
    EXPECT_EQ(listedPanes(*shell).size(), 7u);
    // With the full list back, the sidebar finds "general" again as the first row.
    EXPECT_EQ(shell->sidebar()->selectedRow(), 0);
    // Hiding and restoring the highlight are the list's own changes and must not reach the caller
    // as writes.
    EXPECT_EQ(writes, 0);
}

TEST_F(ShellTest, NothingFoundShowsNoResultsAndKeepsThePage)
{
    auto shell = makeShell();
    shell->setQuery("zzz");
    // The single row is the no-results message, and the page from before the search stays up.
    ASSERT_EQ(shell->sidebar()->rows().size(), 1u);
    EXPECT_EQ(shell->sidebar()->rows()[0].kind, SidebarRow::Kind::empty);
    EXPECT_EQ(shell->displayedPaneID(), "general");
}

TEST_F(ShellTest, EscapeElsewhereClearsTheQuery)
{
    auto shell = makeShell();
    activate(*shell);
    shell->setQuery("upload");
    EXPECT_EQ(shell->searchField()->text(), "upload");
    // Focus is moved away from the field first, so that the key press is handled outside it.
    shell->sidebar()->setFocus();
    QTest::keyClick(shell->sidebar(), Qt::Key_Escape);
    EXPECT_EQ(shell->query(), "");
    EXPECT_EQ(shell->searchField()->text(), "");
}

TEST_F(ShellTest, CtrlFFocusesTheFieldAndSelectsItsText)
{
    auto shell = makeShell();
    activate(*shell);
    shell->setQuery("shortcuts");
    shell->sidebar()->setFocus();
    // Makes sure the shortcut is what moves the focus, not a field that had it all along.
    ASSERT_FALSE(shell->searchField()->hasFocus());
    QTest::keyClick(shell->sidebar(), Qt::Key_F, Qt::ControlModifier);
    EXPECT_TRUE(shell->searchField()->hasFocus());
    EXPECT_EQ(shell->searchField()->selectedText(), "shortcuts");
    // Typing now replaces the query.
    QTest::keyClicks(shell->searchField(), "rec");
    EXPECT_EQ(shell->query(), "rec");
}

TEST_F(ShellTest, ClickingASidebarRowShowsItsPage)
{
    auto shell = makeShell();
    activate(*shell);
    SettingsSidebarList* list = shell->sidebar();
    // Row 2 is the shortcuts pane, because the first group has no heading above it. rowRect()
    // gives viewport coordinates, so the click goes to the viewport and not to the list.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->rowRect(2).center());
    EXPECT_EQ(selection, "shortcuts");
    EXPECT_EQ(shell->displayedPaneID(), "shortcuts");
    EXPECT_EQ(shell->displayedPage()->accessibleName(), "Shortcuts");
}

TEST_F(ShellTest, StaleSelectionIsCorrected)
{
    // Set before the shell exists, so the correction has to happen during construction, and with a
    // single write.
    selection = "gone";
    auto shell = makeShell();
    EXPECT_EQ(selection, "general");
    EXPECT_EQ(writes, 1);

    selection = "gone";
    auto panes = sample::panes();
    panes.erase(panes.begin()); // no "general": the first pane wins
    // The fallback id is not listed either, so the shell moves on to the first remaining pane.
    auto second = makeShell(panes);
    EXPECT_EQ(selection, "capture");
    EXPECT_EQ(second->displayedPaneID(), "capture");

    selection = "anything";
    // With no panes there is nothing to check against: the fallback id is written as it is, no
    // page is shown and the sidebar holds just its no-results row.
    auto empty = makeShell({});
    EXPECT_EQ(selection, "general");
    EXPECT_EQ(empty->displayedPage(), nullptr);
    EXPECT_EQ(empty->sidebar()->rows().size(), 1u);

    // The caller changes the selection to an unknown id later.
    selection = "nowhere";
    // A plain string cannot announce a change, so the caller has to tell the shell. Only the first
    // shell is told here, and it still lists "general".
    shell->selectionChanged();
    EXPECT_EQ(selection, "general");
}

TEST_F(ShellTest, QueryReachesTheRowsOfThePage)
{
    auto shell = makeShell();
    activate(*shell);
    // Spaces around the word and capital letters must not prevent a match with "sound".
    shell->setQuery("  SOUND ");
    const auto rows = shell->displayedPage()->findChildren<SettingsRow*>();
    ASSERT_FALSE(rows.empty());
    int lit = 0;
    // highlighted() counts as 0 or 1, so the sum is the number of lit rows.
    for (SettingsRow* row : rows)
        lit += row->highlighted();
    EXPECT_EQ(lit, 1); // "Play sound after capture"
}

TEST_F(ShellTest, SearchFieldTextsAndSize)
{
    auto shell = makeShell();
    EXPECT_EQ(shell->searchField()->placeholderText(), QString::fromUtf8("Search settings…"));
    EXPECT_EQ(shell->searchField()->accessibleName(), "Search settings");
    EXPECT_EQ(shell->sidebar()->accessibleName(), "Settings");
    EXPECT_EQ(shell->searchField()->sizeHint(), QSize(212, 30));
    // Texts have to change on the live shell. The sidebar sets its accessible name in refresh(),
    // so a locale change must lead there as well.
    shell->setLocale(QLocale(QLocale::Vietnamese));
    EXPECT_EQ(shell->searchField()->placeholderText(), QString::fromUtf8("Tìm kiếm cài đặt…"));
    EXPECT_EQ(shell->searchField()->accessibleName(), QString::fromUtf8("Tìm kiếm cài đặt"));
    EXPECT_EQ(shell->sidebar()->accessibleName(), QString::fromUtf8("Cài đặt"));
}

TEST_F(ShellTest, SidebarWidthStaysWithinItsBounds)
{
    auto shell = makeShell();
    activate(*shell);
    EXPECT_EQ(shell->sidebarColumn()->minimumWidth(), 210);
    EXPECT_EQ(shell->sidebarColumn()->maximumWidth(), 280);
    // The actual width is known only once the shown window has been laid out, hence the activate()
    // above.
    EXPECT_GE(shell->sidebarColumn()->width(), 210);
    EXPECT_LE(shell->sidebarColumn()->width(), 280);
    EXPECT_EQ(shell->searchField()->height(), 30);
    EXPECT_EQ(shell->searchField()->y(), 52);
}

TEST_F(ShellTest, FollowsTheAppearanceWhenItChanges)
{
    // Forces a known start, so the result does not depend on the desktop's own setting.
    PlissaAppearance::setOverride(AppearanceMatch::light);
    auto shell = makeShell();
    activate(*shell);
    EXPECT_GT(shell->palette().color(QPalette::Window).lightness(), 200);
    auto* row = shell->displayedPage()->findChildren<SettingsRow*>().first();
    // Copied before the switch, because the same label is asked again afterwards and must give a
    // different colour.
    const QColor lightTitle = row->titleLabel()->palette().color(QPalette::WindowText);
    PlissaAppearance::setOverride(AppearanceMatch::dark);
    EXPECT_LT(shell->palette().color(QPalette::Window).lightness(), 60);
    // Row and shell are the same objects as before, so the new colours show that existing widgets
    // follow the change without being rebuilt.
    EXPECT_EQ(row->titleLabel()->palette().color(QPalette::WindowText), PlissaChrome::ink().dark().color());
    EXPECT_NE(row->titleLabel()->palette().color(QPalette::WindowText), lightTitle);
    EXPECT_TRUE(shell->searchField()->styleSheet().contains("rgba(255,255,255"));
    PlissaAppearance::setOverride(std::nullopt);
}
