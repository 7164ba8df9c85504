#include "KivoVesk/CoverageDilation.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace kivo::CoverageDilation {

namespace {

// One row of the disc a pixel spreads over: what a pixel at each column offset
// from it gains (255ths, negative where the pixel must be partly covered itself
// to reach it at all).
struct DiscRow {
    int rowOffset = 0;
    int firstColumn = 0; // offset of weights[0]
    std::vector<std::int16_t> weights;
};

std::vector<DiscRow> discRows(double radius)
{
    // Beyond radius + 1 even a fully covered pixel gives nothing.
    const int reach = int(std::ceil(radius + 1));
    std::vector<DiscRow> rows;
    for (int dy = -reach; dy <= reach; ++dy) {
        DiscRow row;
        row.rowOffset = dy;
        for (int dx = -reach; dx <= reach; ++dx) {
            const double gain = 255.0 * (radius - std::hypot(double(dx), double(dy)));
            if (gain <= -255)
                continue;
            if (row.weights.empty())
                row.firstColumn = dx;
            row.weights.push_back(std::int16_t(std::lround(gain)));
        }
        if (!row.weights.empty())
            rows.push_back(std::move(row));
    }
    return rows;
}

// A fully covered pixel whose neighbours within the plane are all fully covered
// spreads nothing a neighbour does not outdo.
bool coverageIsInside(const std::uint8_t* const rows[3], int x, int width)
{
    const int first = std::max(x - 1, 0);
    const int last = std::min(x + 1, width - 1);
    for (const std::uint8_t* row : { rows[0], rows[1], rows[2] }) {
        if (!row)
            continue;
        for (int i = first; i <= last; ++i) {
            if (row[i] != 255)
                return false;
        }
    }
    return true;
}

// How far inside a partly covered pixel's centre its edge runs (negative when
// outside), in pixels: the coverage of a straight edge crossing the pixel square
// in the direction the coverage falls across its neighbours. Along the grid that
// is just a half less the coverage; across it, a corner of the square is cut off
// and the same coverage puts the edge further out.
double edgeDistance(const std::uint8_t* const rows[3], int x, int width)
{
    auto at = [&](int row, int dx) {
        const int column = std::clamp(x + dx, 0, width - 1);
        const std::uint8_t* line = rows[row] ? rows[row] : rows[1];
        return double(line[column]);
    };
    constexpr double diagonal = 1.0;
    constexpr double straight = 1.4142135623730951;
    const double gx = (at(0, 1) + straight * at(1, 1) + diagonal * at(2, 1))
        - (at(0, -1) + straight * at(1, -1) + diagonal * at(2, -1));
    const double gy = (at(2, -1) + straight * at(2, 0) + diagonal * at(2, 1))
        - (at(0, -1) + straight * at(0, 0) + diagonal * at(0, 1));
    const double a = at(1, 0) / 255.0;
    const double length = std::hypot(gx, gy);
    if (length < 1e-9)
        return 0.5 - a;
    double major = std::fabs(gx) / length;
    double minor = std::fabs(gy) / length;
    if (major < minor)
        std::swap(major, minor);
    if (minor < 1e-9)
        return 0.5 - a;
    const double corner = 0.5 * minor / major;
    if (a < corner)
        return 0.5 * (major + minor) - std::sqrt(2 * major * minor * a);
    if (a < 1 - corner)
        return (0.5 - a) * major;
    return -0.5 * (major + minor) + std::sqrt(2 * major * minor * (1 - a));
}

void spread(std::uint8_t* target, int stride, int width, int height, int x, int y, int coverage,
    const std::vector<DiscRow>& disc)
{
    for (const DiscRow& row : disc) {
        const int ty = y + row.rowOffset;
        if (ty < 0 || ty >= height)
            continue;
        const int count = int(row.weights.size());
        const int first = std::max(0, -(x + row.firstColumn));
        const int last = std::min(count, width - (x + row.firstColumn));
        std::uint8_t* out = target + std::ptrdiff_t(ty) * stride + x + row.firstColumn;
        const std::int16_t* weights = row.weights.data();
        for (int i = first; i < last; ++i) {
            const int value = std::clamp(coverage + weights[i], 0, 255);
            out[i] = std::uint8_t(std::max(int(out[i]), value));
        }
    }
}

}

QImage dilated(const QImage& coverage, double radius)
{
    QImage source = coverage.format() == QImage::Format_Alpha8 ? coverage
                                                                : coverage.convertToFormat(QImage::Format_Alpha8);
    if (source.isNull() || !(radius > 0) || !std::isfinite(radius))
        return source;
    QImage result = source.copy();
    const int width = source.width();
    const int height = source.height();
    const int sourceStride = int(source.bytesPerLine());
    const int targetStride = int(result.bytesPerLine());
    const std::uint8_t* bits = source.constBits();
    std::uint8_t* target = result.bits();
    const std::vector<DiscRow> disc = discRows(radius);

    for (int y = 0; y < height; ++y) {
        const std::uint8_t* row = bits + std::ptrdiff_t(y) * sourceStride;
        const std::uint8_t* const neighbourhood[3] = {
            y > 0 ? row - sourceStride : nullptr,
            row,
            y + 1 < height ? row + sourceStride : nullptr,
        };
        for (int x = 0; x < width; ++x) {
            const int value = row[x];
            if (value == 0 || (value == 255 && coverageIsInside(neighbourhood, x, width)))
                continue;
            // What the pixel gives at its own centre, as if it were the coverage.
            const int reach = int(std::lround(255 * (0.5 - edgeDistance(neighbourhood, x, width))));
            spread(target, targetStride, width, height, x, y, reach, disc);
        }
    }
    return result;
}

}
