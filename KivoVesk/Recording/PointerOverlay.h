#pragma once

#include <QtCore/QRect>

#include <cstdint>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QImage;

namespace kivo {

class PointerSource;

// Draws the pointer, and a ring where a button is pressed, into captured frames.
// `shownArea` answers which root pixels the frame shows now (a window moves);
// a frame of another size than that area is taken as the area scaled.
class PointerOverlay {
public:
    using ShownArea = std::function<std::optional<QRect>()>;
    using Instant = std::chrono::steady_clock::time_point;

    // How long the ring stays after the button is let go, fading.
    static constexpr std::chrono::milliseconds highlightFade { 300 };
    static constexpr int highlightRadius = 22; // root pixels

    PointerOverlay(std::shared_ptr<PointerSource> source, ShownArea shownArea, bool drawsPointer, bool highlightsClicks);

    void draw(QImage& frame, Instant at);

private:
    std::shared_ptr<PointerSource> m_source;
    ShownArea m_shownArea;
    bool m_drawsPointer;
    bool m_highlightsClicks;
    std::optional<Instant> m_releasedAt;
    bool m_wasDown = false;
};

// The root pixels a part of a display shows: the part's offset on the display
// and its size are fixed; the display's place is read again at most every
// `refresh`, not for every frame (each read is a round trip to the X server,
// and the monitor layout seldom changes).
PointerOverlay::ShownArea shownDisplayPart(std::shared_ptr<PointerSource> source, std::uint32_t displayID, QPoint offset, QSize size,
    std::chrono::milliseconds refresh = std::chrono::seconds(1),
    std::function<PointerOverlay::Instant()> now = [] { return std::chrono::steady_clock::now(); });

}
