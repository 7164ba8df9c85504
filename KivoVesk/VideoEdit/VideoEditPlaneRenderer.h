#pragma once

#include "KivoVesk/Recording/VideoPicturePlanes.h"
#include "KivoVesk/VideoEdit/PlaneBoxBlur.h"
#include "KivoVesk/VideoEdit/VideoBlurRegion.h"

#include <QtCore/QRectF>
#include <QtCore/QSize>

#include <vector>

namespace kivo {

// The visual edits of one frame done on the movie's own 4:2:0 planes, as
// FFmpeg's crop and blur filters work, instead of converting the picture to
// RGB and back: the crop is a copy of the values it keeps, and each active
// region is blurred from the unblurred frame (luma at the blur radius, chroma
// at half of it on its half-size planes; a later region covers an earlier
// one). The values keep the source's colours.
class VideoEditPlaneRenderer {
public:
    // Whether a frame of this size cropped to `crop` can be shown at
    // `renderSize` this way: the crop starts on a chroma block and is
    // `renderSize` (an odd last column or row of it left out), not scaled.
    static bool fits(QSize frame, const QRectF& crop, QSize renderSize);

    // Draws the edited frame into `target` (of the render size `fits` was asked about).
    void render(const VideoPicturePlanes& frame, const std::vector<VideoBlurRegion>& activeBlurs, const QRectF& crop,
        const VideoPicturePlanes& target);

private:
    PlaneBoxBlur m_blur;
};

}
