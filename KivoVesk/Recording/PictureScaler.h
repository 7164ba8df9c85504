#pragma once

struct SwsContext;

namespace kivo {

// What one picture conversion is made for: the sizes and picture formats
// (AVPixelFormat values) on either side, and the colour matrix (an SWS_CS_
// value) and range (full, or video's 16-235) on either side.
struct PictureScalerSetup {
    int sourceWidth = 0;
    int sourceHeight = 0;
    int sourceFormat = -1;
    int targetWidth = 0;
    int targetHeight = 0;
    int targetFormat = -1;
    int sourceMatrix = 0;
    bool sourceFullRange = false;
    int targetMatrix = 0;
    bool targetFullRange = false;

    bool operator==(const PictureScalerSetup&) const = default;
};

// FFmpeg's picture scaler (bilinear), its colour matrix and ranges set every
// time its setup changes. Its own cache makes a new scaler whenever a size
// changes, freeing the old one first, and the new one often lands at the old
// one's address: telling a new scaler by a new address left it on swscale's
// BT.601 default, and a BT.709 movie's colours shifted after a resize.
class PictureScaler {
public:
    PictureScaler() = default;
    ~PictureScaler();
    PictureScaler(const PictureScaler&) = delete;
    PictureScaler& operator=(const PictureScaler&) = delete;

    // The scaler for `setup`, the one of the last call when the setup is the
    // same; null when FFmpeg cannot convert between its formats or sizes.
    SwsContext* prepare(const PictureScalerSetup& setup);

private:
    SwsContext* m_context = nullptr;
    PictureScalerSetup m_setup;
};

}
