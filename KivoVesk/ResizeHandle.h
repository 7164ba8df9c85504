#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <optional>
#include <string_view>

namespace kivo {

// The eight handles of a selected rectangle, clockwise from the top-left corner.
// The order matters: where handle zones overlap on a small rectangle, the earlier
// handle wins. The raw value is the case name.
enum class ResizeHandle {
    topLeft,
    top,
    topRight,
    right,
    bottomRight,
    bottom,
    bottomLeft,
    left,
};

inline constexpr std::array<ResizeHandle, 8> allResizeHandles {
    ResizeHandle::topLeft, ResizeHandle::top, ResizeHandle::topRight, ResizeHandle::right,
    ResizeHandle::bottomRight, ResizeHandle::bottom, ResizeHandle::bottomLeft, ResizeHandle::left,
};

std::string_view rawValue(ResizeHandle handle);
// Nothing for any text other than the eight case names (case-sensitive).
std::optional<ResizeHandle> resizeHandleFromRawValue(std::string_view raw);

}

// Hashes the raw value, so a handle hashes like its name.
template <>
struct std::hash<kivo::ResizeHandle> {
    std::size_t operator()(kivo::ResizeHandle handle) const noexcept
    {
        return std::hash<std::string_view>()(kivo::rawValue(handle));
    }
};
