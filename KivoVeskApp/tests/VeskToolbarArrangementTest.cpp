/*
 * Checks how the editor toolbar fits its tools into a given width, by calculation alone and
 * without opening a window. The tests take a limit from width() and ask make() for an arrangement
 * at, just below or far below it. When space runs out, the style bar turns compact first; then
 * tools move in a fixed order into an overflow menu whose own width counts too. The active tool is
 * passed over in that order.
 */
#include "KivoVeskApp/Editor/VeskToolbarArrangement.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace kivo {
namespace {

using K = VeskToolKind;

const std::vector<K>& allPreparation() { return VeskToolbarArrangement::preparationTools(); }
const std::vector<K>& allAnnotations() { return VeskToolbarArrangement::annotationTools(); }

TEST(VeskToolbarArrangement, FullWidthMatchesTheWorkedExample)
{
    // 90 + (2*32+4) + 32 + (6*32+5*4) + (5*32+4*4) + 3*12 + 24 + 12
    EXPECT_EQ(VeskToolbarArrangement::width(allPreparation(), allAnnotations(), 0, 90), 650);
    // A style bar adds its width and 12; a missing tool adds the 36 of the menu.
    EXPECT_EQ(VeskToolbarArrangement::width(allPreparation(), allAnnotations(), 100, 90), 762);
    // The erase needs a copy, because annotationTools() returns a reference to a const list.
    // Losing emoji saves its 32 and one gap of 4, and the menu takes the same 36 again, so the
    // total stays 650.
    auto fewer = allAnnotations();
    std::erase(fewer, K::emoji);
    EXPECT_EQ(VeskToolbarArrangement::width(allPreparation(), fewer, 0, 90), 650 - 36 + 36);
}

TEST(VeskToolbarArrangement, GroupsDropEmptyOnesAndKeepOrder)
{
    // The empty preparation list yields no group, so four possible groups become three.
    const auto groups = VeskToolbarArrangement::groups({}, { K::select, K::arrow, K::rect, K::blur });
    ASSERT_EQ(groups.size(), 3u);
    EXPECT_EQ(groups[0], std::vector<K> { K::select });
    EXPECT_EQ(groups[1], (std::vector<K> { K::arrow, K::rect }));
    EXPECT_EQ(groups[2], std::vector<K> { K::blur });
}

TEST(VeskToolbarArrangement, WideEnoughKeepsEverythingAndTheFullStyleBar)
{
    const auto a = VeskToolbarArrangement::make(K::select, 2000, 90, 200, 80);
    EXPECT_TRUE(a.overflow.empty());
    EXPECT_FALSE(a.compactStyle);
    EXPECT_EQ(a.styleWidth, 200);
    EXPECT_EQ(a.requiredWidth, 650 + 212);
}

TEST(VeskToolbarArrangement, ExactlyTheFullWidthStillFits)
{
    // The limit is inclusive: 650 + 200 + 12 = 862 is both needed and available.
    const double full = VeskToolbarArrangement::width(allPreparation(), allAnnotations(), 200, 90);
    const auto a = VeskToolbarArrangement::make(K::select, full, 90, 200, 80);
    EXPECT_FALSE(a.compactStyle);
    EXPECT_TRUE(a.overflow.empty());
}

TEST(VeskToolbarArrangement, SlightlyNarrowGoesCompactBeforeAnyToolLeaves)
{
    const double full = VeskToolbarArrangement::width(allPreparation(), allAnnotations(), 200, 90);
    // 861 is one short of the full 862, but the compact bar needs 650 + 80 + 12 = 742, so no tool
    // has to go.
    const auto a = VeskToolbarArrangement::make(K::select, full - 1, 90, 200, 80);
    EXPECT_TRUE(a.compactStyle);
    EXPECT_EQ(a.styleWidth, 80);
    EXPECT_TRUE(a.overflow.empty());
}

TEST(VeskToolbarArrangement, ToolsLeaveInOverflowOrderAndTheMenuListsThemSo)
{
    // Each narrowing step gives up exactly the next tool of the order.
    std::vector<K> expected;
    const double compact = VeskToolbarArrangement::width(allPreparation(), allAnnotations(), 80, 90);
    const auto first = VeskToolbarArrangement::make(K::select, compact - 1, 90, 200, 80);
    EXPECT_EQ(first.overflow, (std::vector<K> { K::addImage, K::emoji }))
        << "addImage leaves, then the menu's 36 points push emoji out too";
    // The first step ended at 742 - 36 = 706. With 705 available one more tool has to go, which
    // brings the width to 670.
    const auto narrower = VeskToolbarArrangement::make(K::select, first.requiredWidth - 1, 90, 200, 80);
    EXPECT_EQ(narrower.overflow, (std::vector<K> { K::addImage, K::emoji, K::number }));
    // Once crop and addImage are gone the preparation group and one separator go.
    const auto thin = VeskToolbarArrangement::make(K::select, 420, 90, 0, 0);
    EXPECT_TRUE(thin.preparation.empty());
    const auto& order = veskToolOverflowOrder;
    // The strict comparison of neighbours also fails if a tool is listed twice.
    for (std::size_t i = 1; i < thin.overflow.size(); ++i) {
        EXPECT_LT(std::find(order.begin(), order.end(), thin.overflow[i - 1]),
            std::find(order.begin(), order.end(), thin.overflow[i]));
    }
}

TEST(VeskToolbarArrangement, TheActiveToolNeverLeaves)
{
    const double compact = VeskToolbarArrangement::width(allPreparation(), allAnnotations(), 80, 90);
    // At 741 emoji would be next after addImage, but it is active, so number goes in its place.
    const auto a = VeskToolbarArrangement::make(K::emoji, compact - 1, 90, 200, 80);
    EXPECT_EQ(a.overflow, (std::vector<K> { K::addImage, K::number }));
    EXPECT_NE(std::find(a.annotations.begin(), a.annotations.end(), K::emoji), a.annotations.end());
    // Far too narrow: the active tool stands alone with the menu.
    const auto none = VeskToolbarArrangement::make(K::blur, 10, 90, 0, 0);
    EXPECT_TRUE(none.preparation.empty());
    EXPECT_EQ(none.annotations, std::vector<K> { K::blur });
    // The four groups hold 2 + 1 + 6 + 5 = 14 tools, and all but the active one are in the menu.
    EXPECT_EQ(none.overflow.size(), 13u);
}

}
}
