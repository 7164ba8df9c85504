#pragma once

#include "KivoVesk/Capture/ScrollStitcher.h"
#include "KivoVesk/Capture/ScrollTrackingState.h"

#include <QtGui/QImage>

#include <optional>

namespace kivo {

struct ScreenRegionFrame;

// What one frame did to a scrolling capture.
struct ScrollingFrameResult {
    ScrollStitcher::Update update = ScrollStitcher::Update::unchanged;
    long long height = 0;
    std::optional<QImage> image; // accepted or limitReached, when the stitcher composed one
    std::optional<QImage> preview; // a thumbnail of image, when there is one
    bool isLost = false;
};

// Stitches the frames of one scrolling capture, one at a time, on the capture's
// worker: the stitcher, the lost-track counter and a small preview for the HUD.
class ScrollingCaptureProcessor {
public:
    static constexpr long long maximumHeight = 30000;
    static constexpr long long maximumBytes = 134217728;

    explicit ScrollingCaptureProcessor(double scale, long long heightLimit = maximumHeight,
        long long byteLimit = maximumBytes);

    // Throws what the stitcher's append throws; nothing changes then.
    ScrollingFrameResult process(const ScreenRegionFrame& frame);

    // At most 72 x 164 pixels, the image's proportions kept, never below 1 x 1.
    static QImage preview(const QImage& image);

    int frameNumber() const { return m_frameNumber; }

private:
    ScrollStitcher m_stitcher;
    ScrollTrackingState m_tracking;
    int m_frameNumber = 0;
};

}
