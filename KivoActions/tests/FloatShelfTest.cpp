/*
 * Exercises the shelf through its public calls and checks what it keeps, where its panel stands
 * and when it collapses. Files enter by add(), there is no panel until show(), and collapse() and
 * expand() switch it between a full panel and a small tab at the screen edge. Collapsing is driven
 * by the virtual clock, so the timing checks need no real waiting. The selection revision is
 * shared across the process, so tests compare it with an earlier reading instead of a fixed
 * number.
 */
#include "FloatShelfHarness.h"

#include "KivoActions/Shelf/ShelfActionSelection.h"
#include "KivoCore/Jobs/JobRunner.h"
#include "KivoCore/Jobs/LocalEffectChannel.h"

#include <QtGui/QGuiApplication>
#include <QtGui/QIcon>
#include <QtGui/QScreen>
#include <QtTest/QTest>
#include <QtWidgets/QPushButton>

namespace kivo::test {
namespace {

TEST(FloatShelf, AddingKeepsOneEntryPerFileInTheOrderOfFirstAddition)
{
    FloatShelfHarness harness;
    const std::uint64_t before = ShelfSelectionObservation::shared().revision();
    std::vector<FileItem> first = harness.items({ "a.txt", "b.txt" });
    harness.shelf.add({ first[0], first[1], first[0] });
    harness.shelf.add({ first[1], FileItem(harness.file("c.txt")) });
    ASSERT_EQ(harness.shelf.items().size(), 3u);
    EXPECT_EQ(lastPathComponent(harness.shelf.items()[0].url), "a.txt");
    EXPECT_EQ(lastPathComponent(harness.shelf.items()[2].url), "c.txt");
    // The revision goes up by 3 in total: a and b count in the first call and c in the second,
    // while the repeated a and b add nothing.
    EXPECT_EQ(ShelfSelectionObservation::shared().revision() - before, 3u);
    EXPECT_EQ(harness.shelf.scopeLeases().size(), 3u);
    EXPECT_EQ(harness.shelf.panel(), nullptr); // adding shows nothing
}

// A bare X session (openbox) names no icon theme: a file without a thumbnail
// still shows its type's icon, from an installed theme (Adwaita), and with
// no theme installed at all, the kit's own file icon.
TEST(FloatShelf, AFileWithoutAThumbnailShowsAnIconWhereTheDesktopNamesNoIconTheme)
{
    // These settings belong to the whole process, so they are kept here and put back after the
    // cases.
    const QString theme = QIcon::themeName();
    const QString fallback = QIcon::fallbackThemeName();
    const QStringList installed = QIcon::themeSearchPaths();
    TemporaryFolder nothingInstalled;
    struct Case {
        const char* name;
        QStringList searchPaths;
    };
    const Case cases[] = {
        { "the installed themes", installed },
        { "no theme installed", { QString::fromStdString(nothingInstalled.path().string()) } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QIcon::setThemeSearchPaths(c.searchPaths);
        // Theme and fallback are both set to a name meant to match no theme, so Qt cannot find an
        // icon through either name.
        QIcon::setThemeName(QStringLiteral("kivo-none"));
        QIcon::setFallbackThemeName(QStringLiteral("kivo-none"));
        FloatShelfHarness harness;
        const QUrl notes = harness.file("notes.txt");
        harness.shelf.add({ FileItem(notes) });
        // There is no wait between add() and this check, so the icon must be there at once.
        ASSERT_EQ(harness.shelf.previews().count(notes), 1u);
        const QImage icon = harness.shelf.previews().at(notes);
        ASSERT_FALSE(icon.isNull());
        // Counts pixels more than half opaque. A picture of 64 by 64 would need at least 410 of
        // them.
        int drawn = 0;
        for (int y = 0; y < icon.height(); ++y)
            for (int x = 0; x < icon.width(); ++x)
                drawn += qAlpha(icon.pixel(x, y)) > 128 ? 1 : 0;
        EXPECT_GT(drawn, icon.width() * icon.height() / 10) << "an icon, not an empty picture";
    }
    QIcon::setThemeSearchPaths(installed);
    QIcon::setThemeName(theme);
    QIcon::setFallbackThemeName(fallback);
}

TEST(FloatShelf, TheFloatActionReachesTheSharedShelfOnceItIsInstalled)
{
    FloatShelf::installAsShared();
    ASSERT_EQ(FloatShelfAccess::shared(), static_cast<FloatShelfAccess*>(&FloatShelf::shared()));
}

TEST(FloatShelf, ThePanelGrowsWithItsFilesAndStandsBelowTheTopRightCorner)
{
    struct Case {
        int files;
        bool list;
        int height;
    };
    // Without files the height is 80. The grid adds 90 for each started row of three, so 4 files
    // make two rows and 80 + 180 = 260. The list adds 53 a file, 80 + 6 * 53 = 398; a seventh
    // would give 451 and is cut to the limit of 440.
    const Case cases[] = { { 0, false, 80 }, { 1, false, 170 }, { 3, false, 170 }, { 4, false, 260 }, { 9, false, 350 },
        { 10, false, 440 }, { 6, true, 398 }, { 7, true, 440 } };
    for (const Case& c : cases)
        EXPECT_EQ(FloatShelf::expandedHeight(c.files, c.list), c.height) << c.files << (c.list ? " list" : " grid");

    FloatShelfHarness harness;
    harness.shelf.add(harness.items({ "a.txt", "b.txt", "c.txt", "d.txt" }));
    harness.shelf.show();
    QWidget* panel = harness.shelf.panel();
    ASSERT_NE(panel, nullptr);
    const QRect visible = panel->screen()->availableGeometry();
    // The panel is 280 wide and stands 20 from the right edge, hence 300; four files in the grid
    // make it 260 high.
    EXPECT_EQ(panel->geometry(), QRect(visible.x() + visible.width() - 300, visible.y() + 30, 280, 260));
    harness.shelf.collapse();
    // The tab sits flush with the right edge, its bottom where the panel's bottom was.
    EXPECT_EQ(panel->geometry(), QRect(visible.x() + visible.width() - 60, visible.y() + 30 + 260 - 86, 60, 86));
    harness.shelf.expand();
    EXPECT_EQ(panel->geometry(), QRect(visible.x() + visible.width() - 300, visible.y() + 30, 280, 260));
}

TEST(FloatShelf, TheUsersMoveIsRememberedAndOurOwnPlacementsAreNot)
{
    FloatShelfHarness harness;
    harness.shelf.add(harness.items({ "a.txt" }));
    harness.shelf.show();
    // show() has placed the panel by now, and that placement must leave no stored origin.
    EXPECT_FALSE(harness.defaults->stringValue("floatPanelOrigin"));
    harness.shelf.panel()->move(100, 120);
    // The panel is 170 high with one file, so a top at 120 puts the bottom at 290. The second
    // shelf below works back from it: 290 - 170 = 120.
    EXPECT_EQ(harness.defaults->stringValue("floatPanelOrigin"), "{100, 290}"); // its bottom-left corner
    harness.shelf.collapse();
    harness.shelf.panel()->move(10, 10); // the tab is not the panel's place
    EXPECT_EQ(harness.defaults->stringValue("floatPanelOrigin"), "{100, 290}");
    harness.shelf.expand();
    EXPECT_EQ(harness.shelf.panel()->geometry(), QRect(100, 120, 280, 170));

    // A new shelf reads the place back.
    FloatShelf again(harness.clock, *harness.defaults);
    again.add(harness.items({ "b.txt" }));
    again.show();
    EXPECT_EQ(again.panel()->geometry(), QRect(100, 120, 280, 170));
}

TEST(FloatShelf, ItCollapsesFiveSecondsAfterTheLastInteractionUnlessSomethingHoldsIt)
{
    enum class Hold { nothing, hover, drag, actionInteraction };
    struct Case {
        const char* name;
        Hold hold;
    };
    const Case cases[] = { { "idle", Hold::nothing }, { "pointer over it", Hold::hover }, { "a drag", Hold::drag },
        { "an action interaction", Hold::actionInteraction } };
    using std::chrono::milliseconds;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FloatShelfHarness harness;
        harness.shelf.add(harness.items({ "a.txt" }));
        harness.shelf.show();
        ASSERT_FALSE(harness.shelf.panel()->isActiveWindow());
        // A hover or drag is a flag in the state, while an action interaction has its own setter.
        // Ending a flag is followed by touch(), which starts the five seconds again; the setter
        // gets no such call and has to restart them itself.
        auto setHold = [&](bool on) {
            if (c.hold == Hold::actionInteraction)
                return harness.shelf.setOwnsActionInteraction(on);
            FloatShelfState state = harness.shelf.state();
            (c.hold == Hold::hover ? state.isHovered : state.isDragging) = on;
            harness.shelf.setState(state);
            if (!on)
                harness.shelf.touch();
        };
        if (c.hold != Hold::nothing)
            setHold(true);
        // 4900 ms and then 100 more bring the clock to exactly 5000, so the collapse may come
        // neither early nor late.
        harness.clock.advance(milliseconds(4900));
        EXPECT_FALSE(harness.shelf.state().isCollapsed);
        harness.clock.advance(milliseconds(100));
        EXPECT_EQ(harness.shelf.state().isCollapsed, c.hold == Hold::nothing);
        if (c.hold == Hold::nothing)
            continue;
        harness.shelf.collapse(); // an explicit collapse: only the pointer does not prevent it
        EXPECT_EQ(harness.shelf.state().isCollapsed, c.hold == Hold::hover);
        if (harness.shelf.state().isCollapsed)
            harness.shelf.expand();
        // Twenty seconds under the hold must not count: after the release the shelf stays open for
        // another 4900 ms.
        harness.clock.advance(std::chrono::seconds(20));
        setHold(false);
        harness.clock.advance(milliseconds(4900));
        EXPECT_FALSE(harness.shelf.state().isCollapsed);
        harness.clock.advance(milliseconds(100));
        EXPECT_TRUE(harness.shelf.state().isCollapsed);
        EXPECT_FALSE(harness.shelf.isCollapsePending());
    }
}

TEST(FloatShelf, RemovingTheLastFileHidesThePanelAndShowBringsItBackExpanded)
{
    FloatShelfHarness harness;
    harness.shelf.add(harness.items({ "a.txt", "b.txt" }));
    harness.shelf.show();
    harness.shelf.collapse();
    // Copied first, because remove() changes the list these URLs come from.
    std::vector<QUrl> all { harness.shelf.items()[0].url, harness.shelf.items()[1].url };
    harness.shelf.remove(all);
    EXPECT_FALSE(harness.shelf.panel()->isVisible());
    EXPECT_FALSE(harness.shelf.isCollapsePending());
    EXPECT_TRUE(harness.shelf.previews().empty());
    EXPECT_TRUE(harness.shelf.scopeLeases().empty());
    harness.shelf.add(harness.items({ "c.txt" }));
    harness.shelf.show();
    EXPECT_TRUE(harness.shelf.panel()->isVisible());
    EXPECT_FALSE(harness.shelf.state().isCollapsed);
}

}
}

namespace kivo::test {
namespace {

TEST(FloatShelf, TheRevisionMovesWithFilesAndSelectionButNotWithHoverOrCollapse)
{
    FloatShelfHarness harness;
    harness.shelf.add(harness.items({ "a.txt", "b.txt" }));
    harness.shelf.show();
    std::uint64_t revision = ShelfSelectionObservation::shared().revision();
    // Each call compares with the previous reading and then takes the new one as the base, so it
    // answers for the steps since the last call.
    auto moved = [&] {
        std::uint64_t now = ShelfSelectionObservation::shared().revision();
        bool changed = now != revision;
        revision = now;
        return changed;
    };
    FloatShelfState state = harness.shelf.state();
    state.isHovered = true;
    harness.shelf.setState(state);
    EXPECT_FALSE(moved());
    harness.shelf.collapse();
    harness.shelf.expand();
    EXPECT_FALSE(moved());
    state = harness.shelf.state();
    state.selection = { harness.shelf.items()[1].url };
    harness.shelf.setState(state);
    EXPECT_TRUE(moved());
    harness.shelf.setState(harness.shelf.state()); // the same selection again
    EXPECT_FALSE(moved());
    harness.shelf.remove({ harness.shelf.items()[1].url });
    EXPECT_TRUE(moved());
    EXPECT_TRUE(harness.shelf.state().selection.empty()); // a removed file leaves the selection

    // A snapshot holds a removed file's access until it is let go.
    state = harness.shelf.state();
    state.selection = { harness.shelf.items()[0].url };
    harness.shelf.setState(state);
    // A weak pointer, so that the test itself does not keep the lease alive.
    std::weak_ptr<const SecurityScopeLease> fileLease = harness.shelf.scopeLeases().at(harness.shelf.items()[0].url);
    std::optional<SelectionSnapshot> snapshot = ShelfActionSelection::snapshot(harness.shelf.items(), harness.shelf.state().selection,
        harness.shelf.scopeLeases());
    ASSERT_TRUE(snapshot.has_value());
    // The shelf lets go of its lease here and the snapshot remains the last owner, which is why
    // reset() makes the weak pointer expire.
    harness.shelf.remove({ harness.shelf.items()[0].url });
    EXPECT_FALSE(fileLease.expired());
    snapshot.reset();
    EXPECT_TRUE(fileLease.expired());
}

}
}
