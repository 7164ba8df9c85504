#pragma once

#include <QtCore/QRectF>
#include <QtGui/QImage>

#include <functional>
#include <memory>
#include <optional>

namespace kivo {

// The camera (or avatar) as the recorder sees it: the latest frame, from any thread.
class CameraFrameSource {
public:
    virtual ~CameraFrameSource() = default;
    virtual std::optional<QImage> currentFrame() = 0;
};

// The bubble to draw into every recorded frame. normalizedFrame is in unit
// coordinates of the picture, origin top left, read anew for every frame.
struct CameraOverlay {
    std::shared_ptr<CameraFrameSource> source;
    std::function<QRectF()> normalizedFrame;
    bool mirrored = false;
};

}
