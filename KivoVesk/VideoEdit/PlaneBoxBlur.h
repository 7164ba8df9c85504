#pragma once

#include <QtCore/QRect>
#include <QtCore/QSize>

#include <cstdint>
#include <vector>

namespace kivo {

// The blur of a video edit's regions: a Gaussian of standard deviation
// radius / 2, approximated by three passes of a box along the rows and down
// the columns of one plane of values, its edges clamped. The same blur serves
// RGB planes and a movie's own luma and chroma planes. Keeps its working
// buffers from one picture to the next.
class PlaneBoxBlur {
public:
    // Half the box (2 * half + 1 values wide) whose three passes approach the Gaussian.
    static int halfWidth(double radius);
    // How far beyond a patch the blur reads: three radii, enough for the box passes to reach.
    static int margin(double radius);

    // Blurs a width x height plane of values in place.
    void blur(float* plane, int width, int height, int half);
    // A patch of an 8-bit plane blurred, reading the margin around it (values
    // past the plane's edges are its edge values), written to `out`, rows
    // `outStride` bytes apart and values `outStep` bytes apart.
    void blurPatch(const std::uint8_t* plane, int stride, QSize planeSize, const QRect& patch, double radius, std::uint8_t* out,
        int outStride, int outStep);

private:
    std::vector<float> m_values;
    std::vector<float> m_line;
    std::vector<float> m_sums;
    std::vector<float> m_scratch;
};

}
