/*
 * Converts handles to text names and back; the reverse direction searches with rawValue(), so the
 * names are spelled in one place.
 */
#include "KivoVesk/ResizeHandle.h"

namespace kivo {

std::string_view rawValue(ResizeHandle handle)
{
    switch (handle) {
    case ResizeHandle::topLeft: return "topLeft";
    case ResizeHandle::top: return "top";
    case ResizeHandle::topRight: return "topRight";
    case ResizeHandle::right: return "right";
    case ResizeHandle::bottomRight: return "bottomRight";
    case ResizeHandle::bottom: return "bottom";
    case ResizeHandle::bottomLeft: return "bottomLeft";
    case ResizeHandle::left: return "left";
    }
    // Reached by a value that no case names.
    return "topLeft";
}

std::optional<ResizeHandle> resizeHandleFromRawValue(std::string_view raw)
{
    for (ResizeHandle handle : allResizeHandles) {
        // The match is exact, so "TopLeft" finds nothing.
        if (rawValue(handle) == raw)
            return handle;
    }
    return std::nullopt;
}

}
