#pragma once

#include "KivoVesk/Capture/ScrollStitcher.h"

namespace kivo {

// Turns stitcher results into the "lost track" flag the scrolling capture shows:
// three skipped frames in a row make it lost until a frame is placed again.
struct ScrollTrackingState {
    int consecutiveMisses = 0; // 0 to 3
    bool isLost = false;

    void observe(ScrollStitcher::Update update);

    bool operator==(const ScrollTrackingState&) const = default;
};

}
