/*
 * Covers the settings sidebar in three layers: turning panes into rows, looking up its strings by
 * language, and the list widget that shows and selects the rows. Row tests flatten the result to
 * one string. List tests call refresh() with a binding whose storage sits in the fixture, so a
 * selection set from outside can be told apart from one the list wrote. refresh() has to come
 * before a test looks at the rows, as it hands the list both the panes and the binding.
 */
#include "PlissaMac/PlissaMacStrings.h"
#include "PlissaMac/SettingsSidebarList.h"
#include "PlissaMac/SidebarRow.h"

#include "SampleSettings.h"

#include <QTest>

#include <gtest/gtest.h>

using namespace kivo;

namespace {

// The id fills the first two arguments and symbol and tint are fixed, so panes made here differ by
// id and group alone until a test changes a field.
SettingsPane pane(const std::string& id, const std::string& groupID, std::optional<std::string> groupTitle = {})
{
    return SettingsPane(id, id, PlissaSymbol("gearshape"), TileTint::cobalt, { groupID, groupTitle }, {},
        [] { return nullptr; });
}

// Writes the kind before the text, so a heading and an empty row with equal text stay apart. No
// rows give an empty string.
std::string describe(const std::vector<SidebarRow>& rows)
{
    std::string out;
    for (const SidebarRow& row : rows) {
        if (!out.empty())
            out += ",";
        switch (row.kind) {
        case SidebarRow::Kind::pane:
            out += "pane:" + row.pane.id;
            break;
        case SidebarRow::Kind::heading:
            out += "heading:" + row.text;
            break;
        case SidebarRow::Kind::empty:
            out += "empty:" + row.text;
            break;
        case SidebarRow::Kind::gap:
            out += "gap";
            break;
        }
    }
    return out;
}

// The list with a selection the test owns.
struct ListFixture {
    SettingsSidebarList list;
    std::optional<std::string> selection;
    int writes = 0;
    // Both closures capture this, so the fixture must stay in place while the list can call them.
    // Reads see the current selection, which lets a test change it between two refreshes.
    SettingsSidebarList::Binding binding()
    {
        return { [this] { return selection; },
            [this](const std::optional<std::string>& value) {
                selection = value;
                ++writes;
            } };
    }
};

}

TEST(SidebarRows, GroupsGapsAndHeadings)
{
    // The gap stands between groups, not before the first or after the last, and a group without a
    // title gets no heading.
    EXPECT_EQ(describe(sidebarRows({ pane("a", "core"), pane("b", "core"), pane("c", "last") }, "No results")),
        "pane:a,pane:b,gap,pane:c");
    // z joins x although y comes between them: groups follow their first pane's position, and the
    // heading comes from that first pane.
    EXPECT_EQ(describe(sidebarRows({ pane("x", "a", "A"), pane("y", "b"), pane("z", "a", "Ignored") }, "No results")),
        "heading:A,pane:x,pane:z,gap,pane:y");
    EXPECT_EQ(describe(sidebarRows({}, "No results")), "empty:No results");
    EXPECT_EQ(describe(sidebarRows({ pane("solo", "g", "Only") }, "-")), "heading:Only,pane:solo");
}

TEST(SidebarRows, HeightsSelectabilityAndEquality)
{
    // The rows are heading One, pane a, gap, pane b; the indexes below rely on that order.
    const auto rows = sidebarRows({ pane("a", "g1", "One"), pane("b", "g2") }, "none");
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[0].height(), 34);
    EXPECT_EQ(rows[2].height(), 12);
    EXPECT_FALSE(rows[0].selectable());
    EXPECT_TRUE(rows[1].selectable());
    EXPECT_FALSE(rows[2].selectable());

    SettingsPane changed = pane("a", "other-group");
    changed.searchTerms = { "extra" };
    EXPECT_EQ(SidebarRow::makePane(pane("a", "g1")), SidebarRow::makePane(changed)); // group and terms ignored
    // The other group and the extra term are still set, so the tint alone makes this pair differ.
    changed.tint = TileTint::coral;
    EXPECT_NE(SidebarRow::makePane(pane("a", "g1")), SidebarRow::makePane(changed));
    SettingsPane renamed = pane("a", "g1");
    renamed.symbol = PlissaSymbol("keyboard");
    EXPECT_NE(SidebarRow::makePane(pane("a", "g1")), SidebarRow::makePane(renamed));
    EXPECT_EQ(SidebarRow::makeGap(), SidebarRow::makeGap());
    EXPECT_NE(SidebarRow::makeHeading("x"), SidebarRow::makeEmpty("x"));
}

TEST(PlissaMacStrings, LanguagesAndFallback)
{
    EXPECT_EQ(PlissaMacStrings::text("No results", QLocale(QLocale::Vietnamese)), QString::fromUtf8("Không có kết quả"));
    EXPECT_EQ(PlissaMacStrings::text("Search settings…", QLocale(QLocale::Vietnamese)),
        QString::fromUtf8("Tìm kiếm cài đặt…"));
    // With no French table the key itself comes back, and the table language is empty.
    EXPECT_EQ(PlissaMacStrings::text("No results", QLocale(QLocale::French)), "No results");
    EXPECT_EQ(PlissaMacStrings::tableLanguage(QLocale(QLocale::French)), "");
    EXPECT_EQ(PlissaMacStrings::text("Search settings", QLocale(QLocale::English)), "Search settings");
    EXPECT_EQ(PlissaMacStrings::text("Unknown key", QLocale(QLocale::Vietnamese)), "Unknown key");
}

TEST(SidebarList, ClickingAPaneWritesItsId)
{
    ListFixture f;
    f.selection = "general";
    f.list.resize(232, 400);
    f.list.show();
    const auto panes = sample::panes();
    f.list.refresh(panes, f.binding());
    EXPECT_EQ(f.list.selectedRow(), 0);
    EXPECT_EQ(f.writes, 0); // selecting from outside does not echo
    EXPECT_FALSE(f.list.allowsEmptySelection());

    // Rows: general, capture, shortcuts, recording, gap, heading Sharing, upload, ...
    ASSERT_EQ(f.list.rows()[6].pane.id, "upload");
    // The click goes to the viewport because row rectangles are in its coordinates.
    QTest::mouseClick(f.list.viewport(), Qt::LeftButton, {}, f.list.rowRect(6).center());
    EXPECT_EQ(f.selection, "upload");
    EXPECT_EQ(f.writes, 1);

    // Headings and gaps take no clicks.
    QTest::mouseClick(f.list.viewport(), Qt::LeftButton, {}, f.list.rowRect(5).center());
    QTest::mouseClick(f.list.viewport(), Qt::LeftButton, {}, f.list.rowRect(4).center());
    EXPECT_EQ(f.selection, "upload");
    EXPECT_EQ(f.list.selectedRow(), 6);
}

TEST(SidebarList, HiddenSelectionShowsNoRowAndComesBack)
{
    ListFixture f;
    f.selection = "shortcuts";
    const auto panes = sample::panes();
    f.list.refresh(panes, f.binding());
    EXPECT_EQ(f.list.selectedRow(), 2);
    // Index 2 is left out, so the selected pane has no row. The stored id must survive this, which
    // the write count of 0 confirms at the end.
    std::vector<SettingsPane> filtered { panes[0], panes[4] };
    f.list.refresh(filtered, f.binding());
    EXPECT_EQ(f.list.selectedRow(), -1);
    EXPECT_TRUE(f.list.allowsEmptySelection());
    f.list.refresh(panes, f.binding());
    EXPECT_EQ(f.list.selectedRow(), 2);
    EXPECT_EQ(f.writes, 0);
}

TEST(SidebarList, ReloadsOnlyWhenRowsChange)
{
    ListFixture f;
    f.selection = "general";
    const auto panes = sample::panes();
    f.list.refresh(panes, f.binding());
    // Taken after the first refresh, so the test does not depend on how many reloads that one
    // costs.
    const int reloads = f.list.reloadCount();
    f.list.refresh(panes, f.binding());
    // A new selection with the same panes must move the highlight without rebuilding rows.
    f.selection = "about";
    f.list.refresh(panes, f.binding());
    EXPECT_EQ(f.list.reloadCount(), reloads);
    f.list.refresh({ panes[1] }, f.binding());
    EXPECT_EQ(f.list.reloadCount(), reloads + 1);
}

TEST(SidebarList, NoResultsRowFollowsTheLocale)
{
    ListFixture f;
    f.list.setLocale(QLocale(QLocale::Vietnamese));
    f.list.refresh({}, f.binding());
    ASSERT_EQ(f.list.rows().size(), 1u);
    EXPECT_EQ(f.list.rows()[0].text, "Không có kết quả");
    EXPECT_EQ(f.list.selectedRow(), -1);
    EXPECT_EQ(f.list.model()->index(0, 0).flags(), Qt::NoItemFlags);
    f.list.setLocale(QLocale(QLocale::French));
    // The row's text is read after another refresh, so the test does not ask setLocale() alone to
    // rewrite it.
    f.list.refresh({}, f.binding());
    EXPECT_EQ(f.list.rows()[0].text, "No results");
}

TEST(SidebarList, RowsSpeakTheirTitles)
{
    ListFixture f;
    f.list.refresh(sample::panes(), f.binding());
    EXPECT_EQ(f.list.model()->index(0, 0).data(Qt::AccessibleTextRole).toString(), "General");
    EXPECT_EQ(f.list.model()->index(5, 0).data(Qt::AccessibleTextRole).toString(), "Sharing");
    EXPECT_EQ(f.list.model()->index(0, 0).data(Qt::SizeHintRole).toSize().height(), 34);
    EXPECT_EQ(f.list.model()->index(4, 0).data(Qt::SizeHintRole).toSize().height(), 12);
}
