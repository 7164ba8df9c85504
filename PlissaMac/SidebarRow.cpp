/*
 * Builds the sidebar's rows from the panes and compares rows so that the list can skip needless
 * reloads.
 */
#include "PlissaMac/SidebarRow.h"

#include "PlissaMac/SettingsShellMetrics.h"

#include <algorithm>

namespace kivo {

double SidebarRow::height() const
{
    return kind == Kind::gap ? SettingsShellMetrics::gapHeight : SettingsShellMetrics::rowHeight;
}

// Only the fields that belong to the row's kind are compared, and two gaps are equal without
// further checks.
bool operator==(const SidebarRow& a, const SidebarRow& b)
{
    if (a.kind != b.kind)
        return false;
    switch (a.kind) {
    case SidebarRow::Kind::pane:
        return a.pane.id == b.pane.id && a.pane.title == b.pane.title
            && a.pane.symbol.symbolName == b.pane.symbol.symbolName && a.pane.tint == b.pane.tint;
    case SidebarRow::Kind::heading:
    case SidebarRow::Kind::empty:
        return a.text == b.text;
    case SidebarRow::Kind::gap:
        break;
    }
    return true;
}

std::vector<SidebarRow> sidebarRows(const std::vector<SettingsPane>& panes, const std::string& noResultsText)
{
    if (panes.empty())
        return { SidebarRow::makeEmpty(noResultsText) };

    // The first pane of a group decides its title; groups compare by id only.
    std::vector<SettingsGroup> groups;
    // Collects each group once, in order of first appearance. The lists are short, so a linear
    // search is enough.
    for (const SettingsPane& pane : panes) {
        const bool known = std::any_of(groups.begin(), groups.end(),
            [&pane](const SettingsGroup& group) { return group.id == pane.group.id; });
        if (!known)
            groups.push_back(pane.group);
    }

    std::vector<SidebarRow> rows;
    // Panes of one group are gathered even when they are not adjacent. Panes A (group 1), B (group
    // 2, titled) and C (group 1) give A, C, gap, heading, B.
    for (const SettingsGroup& group : groups) {
        if (!rows.empty())
            rows.push_back(SidebarRow::makeGap());
        if (group.title)
            rows.push_back(SidebarRow::makeHeading(*group.title));
        for (const SettingsPane& pane : panes)
            if (pane.group.id == group.id)
                rows.push_back(SidebarRow::makePane(pane));
    }
    return rows;
}

}
