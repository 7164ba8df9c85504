#pragma once

#include <QtCore/QRectF>

#include <cstdint>
#include <string>

namespace kivo {

// A window offered for window capture. Its identity is id; equality compares every field.
struct CapturableWindow {
    std::uint32_t id = 0;
    std::string title; // empty when the window has none
    std::string applicationName; // empty when no owning application is known
    QRectF frame; // points, global space with the origin at the top-left of the primary display
    int layer = 0;

    bool operator==(const CapturableWindow& other) const
    {
        return id == other.id && title == other.title && applicationName == other.applicationName
            && frame.topLeft() == other.frame.topLeft() && frame.size() == other.frame.size() && layer == other.layer;
    }
};

}
