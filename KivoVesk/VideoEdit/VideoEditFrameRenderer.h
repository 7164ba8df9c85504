#pragma once

#include "KivoVesk/VideoEdit/VideoBlurRegion.h"

#include <QtCore/QRectF>
#include <QtCore/QSize>
#include <QtGui/QImage>

#include <vector>

namespace kivo {

// The visual edits of one frame: every active blur region blurred from the
// unblurred frame (a later region covers an earlier one, blur never compounds),
// then the crop scaled to the render size. Rectangles are unit rectangles with
// the origin at the top left.
class VideoEditFrameRenderer {
public:
    static double blurRadius(QSize frame);
    // The pixel rectangle of a unit rectangle on a frame.
    static QRect pixelRect(const QRectF& unit, QSize frame);

    static QImage render(const QImage& frame, const std::vector<VideoBlurRegion>& activeBlurs, const QRectF& crop, QSize renderSize);
    // A patch of the frame blurred (Gaussian, approximated by three box passes),
    // reading past the patch's edges with the frame's edge pixels clamped.
    static QImage blurredPatch(const QImage& frame, const QRect& patch, double radius);
};

}
