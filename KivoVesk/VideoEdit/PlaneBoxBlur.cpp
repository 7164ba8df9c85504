/*
 * Blurs float planes with running-sum boxes, and 8-bit patches through them. blurPatch copies the
 * patch and its margin into m_values, repeating edge values past the plane, has blur run the row
 * and column passes there, and writes out the patch alone. The member buffers are overwritten in
 * each call, so one object must not blur on two threads at once.
 */
#include "KivoVesk/VideoEdit/PlaneBoxBlur.h"

#include <algorithm>
#include <cmath>

namespace kivo {

namespace {

// One box pass along the rows of a plane, edges clamped: each value becomes the
// mean of the 2 * half + 1 values around it.
void boxRows(float* plane, int width, int height, int half, std::vector<float>& line)
{
    const float scale = 1.0f / static_cast<float>(2 * half + 1);
    for (int y = 0; y < height; ++y) {
        float* row = plane + static_cast<std::size_t>(y) * width;
        // The sum for x = 0: places -half to 0 all clamp to row[0], hence its weight of half + 1.
        // Needs at least one column.
        float sum = row[0] * static_cast<float>(half + 1);
        for (int i = 1; i <= half; ++i)
            sum += row[std::min(i, width - 1)];
        for (int x = 0; x < width; ++x) {
            line[static_cast<std::size_t>(x)] = sum * scale;
            // Slides the window from x to x + 1: with half = 2 at x = 5, row[8] enters and row[3]
            // leaves.
            sum += row[std::min(x + half + 1, width - 1)] - row[std::max(x - half, 0)];
        }
        // Copied back only now, because a value leaving the sum must still be the unblurred one
        // that entered it.
        std::copy_n(line.data(), width, row);
    }
}

// The same down the columns, a whole row of running sums at a time, so the
// plane is read row by row (and the inner loops vectorize).
void boxColumns(float* plane, int width, int height, int half, std::vector<float>& sums, std::vector<float>& out)
{
    const float scale = 1.0f / static_cast<float>(2 * half + 1);
    const auto row = [&](int y) { return plane + static_cast<std::size_t>(std::clamp(y, 0, height - 1)) * width; };
    for (int x = 0; x < width; ++x)
        sums[static_cast<std::size_t>(x)] = row(0)[x] * static_cast<float>(half + 1);
    for (int i = 1; i <= half; ++i) {
        const float* r = row(i);
        for (int x = 0; x < width; ++x)
            sums[static_cast<std::size_t>(x)] += r[x];
    }
    for (int y = 0; y < height; ++y) {
        // Kept apart from the plane until the end, as rows above y have still to leave the sums
        // with their old values.
        float* target = out.data() + static_cast<std::size_t>(y) * width;
        const float* entering = row(y + half + 1);
        const float* leaving = row(y - half);
        for (int x = 0; x < width; ++x) {
            target[x] = sums[static_cast<std::size_t>(x)] * scale;
            sums[static_cast<std::size_t>(x)] += entering[x] - leaving[x];
        }
    }
    std::copy_n(out.data(), static_cast<std::size_t>(width) * height, plane);
}

}

int PlaneBoxBlur::halfWidth(double radius)
{
    // Three boxes of n values have the variance 3 * (n * n - 1) / 12; setting that equal to sigma
    // * sigma gives n = sqrt(4 * sigma * sigma + 1). Radius 10: sigma 5, n about 10.05, half 4.52,
    // rounded to 5. A tiny radius still gets a box of 3.
    const double sigma = radius / 2;
    return std::max(1, static_cast<int>(std::lround((std::sqrt(4 * sigma * sigma + 1) - 1) / 2)));
}

int PlaneBoxBlur::margin(double radius)
{
    return static_cast<int>(std::ceil(radius * 3));
}

void PlaneBoxBlur::blur(float* plane, int width, int height, int half)
{
    const std::size_t size = static_cast<std::size_t>(width) * height;
    m_line.resize(static_cast<std::size_t>(width));
    m_sums.resize(static_cast<std::size_t>(width));
    m_scratch.resize(size);
    for (int pass = 0; pass < 3; ++pass) {
        boxRows(plane, width, height, half, m_line);
        boxColumns(plane, width, height, half, m_sums, m_scratch);
    }
}

void PlaneBoxBlur::blurPatch(const std::uint8_t* plane, int stride, QSize planeSize, const QRect& patch, double radius,
    std::uint8_t* out, int outStride, int outStep)
{
    const int margin = PlaneBoxBlur::margin(radius);
    const QRect area = patch.adjusted(-margin, -margin, margin, margin);
    const int w = area.width(), h = area.height();
    m_values.resize(static_cast<std::size_t>(w) * h);
    for (int y = 0; y < h; ++y) {
        const std::uint8_t* row = plane + static_cast<std::ptrdiff_t>(std::clamp(area.y() + y, 0, planeSize.height() - 1)) * stride;
        float* values = m_values.data() + static_cast<std::size_t>(y) * w;
        // The columns inside the plane in one run; those past its edges repeat the edge.
        const int inside = std::max(0, -area.x());
        // With area.x() = -26, w = 110 and a plane 100 wide, inside is 26 and insideEnd 110:
        // column 26 reads row[0], and nothing is repeated on the right.
        const int insideEnd = std::clamp(planeSize.width() - area.x(), inside, w);
        std::fill(values, values + inside, static_cast<float>(row[0]));
        for (int x = inside; x < insideEnd; ++x)
            values[x] = static_cast<float>(row[area.x() + x]);
        std::fill(values + insideEnd, values + w, static_cast<float>(row[planeSize.width() - 1]));
    }
    blur(m_values.data(), w, h, halfWidth(radius));
    for (int y = 0; y < patch.height(); ++y) {
        const float* values = m_values.data() + static_cast<std::size_t>(y + margin) * w + margin;
        std::uint8_t* target = out + static_cast<std::ptrdiff_t>(y) * outStride;
        for (int x = 0; x < patch.width(); ++x)
            target[x * outStep] = static_cast<std::uint8_t>(std::clamp(std::lround(values[x]), 0L, 255L));
    }
}

}
