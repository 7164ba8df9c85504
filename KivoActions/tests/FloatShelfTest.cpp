#include "FloatShelfHarness.h"

#include "KivoActions/Shelf/ShelfActionSelection.h"
#include "KivoCore/Jobs/JobRunner.h"
#include "KivoCore/Jobs/LocalEffectChannel.h"

#include <QtGui/QGuiApplication>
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
    EXPECT_EQ(ShelfSelectionObservation::shared().revision() - before, 3u);
    EXPECT_EQ(harness.shelf.scopeLeases().size(), 3u);
    EXPECT_EQ(harness.shelf.panel(), nullptr); // adding shows nothing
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
    EXPECT_FALSE(harness.defaults->stringValue("floatPanelOrigin"));
    harness.shelf.panel()->move(100, 120);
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
