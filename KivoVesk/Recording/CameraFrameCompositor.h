#pragma once

#include "KivoVesk/Recording/CameraOverlay.h"

#include <QtCore/QRectF>
#include <QtGui/QImage>

namespace kivo {

// Draws the round camera bubble (thin white rim, soft drop shadow) into screen
// frames. compose never fails: without a camera frame, with an unusable bubble
// frame or on any drawing failure it gives back the screen frame unchanged, so
// recording never stops because of the camera.
class CameraFrameCompositor {
public:
    // Throws RecordingError::noVideo for a width or height below 1.
    CameraFrameCompositor(int width, int height);
    virtual ~CameraFrameCompositor() = default;

    QImage compose(const QImage& screen, const CameraOverlay& overlay);
    // The bubble alone, diameter pixels across plus a twelfth on each side for the shadow.
    QImage previewImage(const QImage& camera, bool mirrored, int diameter);

    // The bubble rectangle in pixels (origin top left) for a normalized frame.
    QRectF bubbleRect(const QRectF& normalizedFrame) const;

protected:
    // Draws the bubble for rect into target; may throw. Tests replace it to fail.
    virtual void drawBubble(QImage& target, const QImage& camera, const QRectF& rect, bool mirrored);

private:
    int m_width;
    int m_height;
};

}
