/*
 * Backs the kit's generic icons with one compile-time table and answers lookups from an icon to
 * its case name, symbol name and group, and from a case name back to the icon. A row's position is
 * the enum value, so the enum, the rows and the count have to change together and keep the same
 * order. The table is constant data, so a PlissaSymbol can be made from an icon even during static
 * initialisation. The status helpers map a status to an icon and a colour token without using the
 * table.
 */
#include "PlissaCore/PlissaIcon.h"

#include "PlissaCore/PlissaChrome.h"

namespace kivo {

namespace {

// The views point at string literals, so the names handed out by the lookups stay valid for the
// whole run.
struct IconEntry {
    std::string_view rawValue;
    std::string_view symbolName;
    PlissaIconGroup group;
};

constexpr PlissaIconGroup A = PlissaIconGroup::actions;
constexpr PlissaIconGroup S = PlissaIconGroup::status;
constexpr PlissaIconGroup O = PlissaIconGroup::objects;

// Indexed by the case's position; the group is a fixed per-case column, not
// something read off the symbol name.
constexpr std::array<IconEntry, PlissaIcons::count> table { {
    { "add", "plus", A },
    { "remove", "minus", A },
    { "delete", "trash", A },
    { "close", "xmark", A },
    { "more", "ellipsis", A },
    { "copy", "doc.on.doc", A },
    { "paste", "clipboard", A },
    { "copyPath", "list.clipboard", A },
    { "share", "square.and.arrow.up", A },
    { "link", "link", A },
    { "refresh", "arrow.clockwise", A },
    { "undo", "arrow.uturn.backward", A },
    { "redo", "arrow.uturn.forward", A },
    { "play", "play.fill", A },
    { "pause", "pause.fill", A },
    { "pin", "pin", A },
    { "unpin", "pin.slash", A },
    { "edit", "pencil", A },
    { "cut", "scissors", A },
    { "sort", "arrow.up.arrow.down", A },
    { "expand", "chevron.down", A },
    { "collapse", "chevron.up", A },
    { "disclose", "chevron.right", A },
    { "moveUp", "arrow.up", A },
    { "moveDown", "arrow.down", A },
    { "reorder", "line.3.horizontal", A },
    { "duplicate", "plus.square.on.square", A },
    { "favorite", "star", A },
    { "airDrop", "dot.radiowaves.left.and.right", A },
    { "success", "checkmark.circle.fill", S },
    { "warning", "exclamationmark.triangle.fill", S },
    { "selected", "checkmark", S },
    { "error", "xmark.octagon.fill", S },
    { "info", "info.circle", S },
    { "paused", "pause", S },
    { "stopped", "stop.circle", S },
    { "interrupted", "bolt.slash.circle", S },
    { "skipped", "forward.end.circle", S },
    { "folder", "folder", O },
    { "file", "doc", O },
    { "photo", "photo", O },
    { "files", "square.stack.3d.up", O },
    { "archive", "archivebox", O },
    { "upload", "icloud.and.arrow.up", O },
    { "sync", "arrow.triangle.2.circlepath", O },
    { "lock", "lock", O },
    { "viewers", "person.2", O },
    { "permission", "hand.raised", O },
    { "text", "text.alignleft", O },
    { "richText", "doc.richtext", O },
} };

const IconEntry& entry(PlissaIcon icon)
{
    // There is no range check, so icon has to be a declared case. For example delete_ has the
    // value 2 and reads the third row, "delete" with "trash".
    return table[static_cast<std::size_t>(icon)];
}

}

// Copies the table's text into the symbol's own string.
PlissaSymbol::PlissaSymbol(PlissaIcon icon) : symbolName(PlissaIcons::symbolName(icon)) { }

namespace PlissaIcons {

const std::array<PlissaIcon, count>& allCases()
{
    // Built once, on the first call. The cast from 0 to 49 reaches every case only while the enum
    // gives none of them an explicit number.
    static const std::array<PlissaIcon, count> cases = [] {
        std::array<PlissaIcon, count> made {};
        for (std::size_t i = 0; i < count; ++i)
            made[i] = static_cast<PlissaIcon>(i);
        return made;
    }();
    return cases;
}

std::string_view rawValue(PlissaIcon icon)
{
    return entry(icon).rawValue;
}

std::optional<PlissaIcon> fromRawValue(std::string_view raw)
{
    // A linear search over the rows: "delete" matches row 2 and gives delete_, while "delete_"
    // matches nothing.
    for (std::size_t i = 0; i < count; ++i)
        if (table[i].rawValue == raw)
            return static_cast<PlissaIcon>(i);
    return std::nullopt;
}

std::string_view symbolName(PlissaIcon icon)
{
    return entry(icon).symbolName;
}

PlissaIconGroup group(PlissaIcon icon)
{
    return entry(icon).group;
}

}

namespace PlissaIconStatuses {

PlissaIcon icon(PlissaIconStatus status)
{
    // With no default label, a compiler can warn when a new status is not handled. The return
    // after the switch serves info and any value outside the enum.
    switch (status) {
    case PlissaIconStatus::success:
        return PlissaIcon::success;
    case PlissaIconStatus::warning:
        return PlissaIcon::warning;
    case PlissaIconStatus::error:
        return PlissaIcon::error;
    case PlissaIconStatus::info:
        break;
    }
    return PlissaIcon::info;
}

const PlissaColor& color(PlissaIconStatus status)
{
    // Returns the token with both appearances, leaving the choice of light or dark to the caller.
    switch (status) {
    case PlissaIconStatus::success:
        return PlissaChrome::success();
    case PlissaIconStatus::warning:
        return PlissaChrome::warning();
    case PlissaIconStatus::error:
        return PlissaChrome::danger();
    case PlissaIconStatus::info:
        break;
    }
    return PlissaChrome::inkSecondary();
}

}

}
