#pragma once

#include "PlissaCore/PlissaColor.h"
#include "PlissaCore/PlissaSymbol.h"

#include <array>
#include <optional>
#include <string_view>

namespace kivo {

enum class PlissaIconGroup : unsigned char { actions, status, objects };

// The kit's generic icons, in catalogue order.
enum class PlissaIcon : unsigned char {
    add, remove, delete_, close, more, copy, paste, copyPath, share, link, refresh, undo, redo,
    play, pause, pin, unpin, edit, cut, sort, expand, collapse, disclose, moveUp, moveDown,
    reorder, duplicate, favorite, airDrop,
    success, warning, selected, error, info, paused, stopped, interrupted, skipped,
    folder, file, photo, files, archive, upload, sync, lock, viewers, permission, text, richText,
};

namespace PlissaIcons {
inline constexpr std::size_t count = 50;
// Every case in declaration order.
const std::array<PlissaIcon, count>& allCases();
// The case name ("delete" for delete_).
std::string_view rawValue(PlissaIcon icon);
// Exact, case-sensitive match against the case names.
std::optional<PlissaIcon> fromRawValue(std::string_view raw);
std::string_view symbolName(PlissaIcon icon);
PlissaIconGroup group(PlissaIcon icon);
}

enum class PlissaIconStatus : unsigned char { success, warning, error, info };

namespace PlissaIconStatuses {
PlissaIcon icon(PlissaIconStatus status);
const PlissaColor& color(PlissaIconStatus status);
}

}
