#pragma once

#include "PlissaSettings/SettingsPane.h"

#include <string>
#include <vector>

namespace kivo {

// One row of the settings sidebar.
struct SidebarRow {
    enum class Kind : unsigned char { pane, heading, empty, gap };

    Kind kind = Kind::gap;
    SettingsPane pane;  // pane rows
    std::string text;   // heading and empty rows

    static SidebarRow makePane(SettingsPane pane) { return { Kind::pane, std::move(pane), {} }; }
    static SidebarRow makeHeading(std::string text) { return { Kind::heading, {}, std::move(text) }; }
    static SidebarRow makeEmpty(std::string text) { return { Kind::empty, {}, std::move(text) }; }
    static SidebarRow makeGap() { return { Kind::gap, {}, {} }; }

    double height() const;
    bool selectable() const { return kind == Kind::pane; }

    // Equal when the table would show the same thing: panes by id, title,
    // symbol and tint; headings and empty rows by text; gaps always.
    friend bool operator==(const SidebarRow& a, const SidebarRow& b);
};

// The sidebar's rows: panes grouped by group id in the order of each
// group's first pane, a gap between groups, a heading for titled groups;
// one "No results" row (text given, already localised) when there are no panes.
std::vector<SidebarRow> sidebarRows(const std::vector<SettingsPane>& panes, const std::string& noResultsText);

}
