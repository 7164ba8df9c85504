#pragma once

#include <QtCore/QPoint>
#include <QtCore/QRect>
#include <QtGui/QImage>

#include <cstdint>
#include <optional>

namespace kivo {

// The pointer at one moment, in the window system's root pixels.
struct PointerSnapshot {
    QImage image; // premultiplied ARGB; null when the pointer is hidden
    QPoint hotspot; // the image's point that sits at `position`
    QPoint position;
    bool buttonDown = false;
    std::uint32_t serial = 0; // changes whenever the pointer's image changes
};

// Where the pointer is and what it looks like, and where the recorded things lie,
// all in the same root pixels. Read from the capture thread.
class PointerSource {
public:
    virtual ~PointerSource() = default;
    // None when the pointer cannot be read now.
    virtual std::optional<PointerSnapshot> snapshot() = 0;
    virtual std::optional<QRect> displayPixels(std::uint32_t displayID) = 0;
    // The window with its frame, as the window capture takes it.
    virtual std::optional<QRect> windowPixels(std::uint32_t windowID) = 0;
};

}
