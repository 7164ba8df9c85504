#pragma once

#include <QtCore/QRectF>

#include <cstdint>

namespace kivo {

// What one recording records: a whole display, a rectangle of one display (in
// bottom-left-origin screen points, as the screen list gives frames), or one window.
struct RecordingTarget {
    enum class Kind { display, area, window };

    Kind kind = Kind::display;
    std::uint32_t id = 0; // the display or the window
    QRectF appKitRect; // area only

    static RecordingTarget display(std::uint32_t displayID) { return { Kind::display, displayID, {} }; }
    static RecordingTarget area(std::uint32_t displayID, const QRectF& rect) { return { Kind::area, displayID, rect }; }
    static RecordingTarget window(std::uint32_t windowID) { return { Kind::window, windowID, {} }; }

    // The window the desktop's own picker chooses when the recording starts
    // (Wayland lists no windows to clients): no real window's id.
    static constexpr std::uint32_t desktopPickedWindowID = 0xFFFFFFFFu;
    static RecordingTarget desktopPickedWindow() { return window(desktopPickedWindowID); }
    bool isDesktopPickedWindow() const { return kind == Kind::window && id == desktopPickedWindowID; }

    bool operator==(const RecordingTarget& other) const
    {
        return kind == other.kind && id == other.id && (kind != Kind::area || appKitRect == other.appKitRect);
    }
};

}
