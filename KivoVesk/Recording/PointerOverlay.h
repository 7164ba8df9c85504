#pragma once

#include <QtCore/QRect>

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

}
