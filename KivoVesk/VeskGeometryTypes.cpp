/*
 * Rectangle arithmetic in doubles, resting on two ideas: a null marker with an infinite origin,
 * and a standardized form whose width and height are not negative. The edge accessors and the
 * combining operations read the standardized form, so a rectangle stored with a negative size
 * behaves like its positive twin, while isEmpty, offsetBy and the Qt conversions use the stored
 * fields. Combining operations settle null first, because the infinite origin would otherwise
 * spread into their results.
 */
#include "KivoVesk/VeskGeometryTypes.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace kivo {

namespace {

constexpr double infinity = std::numeric_limits<double>::infinity();

}

VeskRect VeskRect::null()
{
    return VeskRect(infinity, infinity, 0, 0);
}

bool VeskRect::isNull() const
{
    // One infinite coordinate is enough, whatever the size; negative infinity and NaN do not count
    // as null.
    return origin.x == infinity || origin.y == infinity;
}

bool VeskRect::isEmpty() const
{
    return isNull() || size.width <= 0 || size.height <= 0;
}

VeskRect VeskRect::standardized() const
{
    if (isNull())
        return null();
    VeskRect result = *this;
    if (result.size.width < 0) {
        // Moving the origin by the negative width keeps the covered span: x 10 with width -4
        // becomes x 6 with width 4, still ending at 10.
        result.origin.x += result.size.width;
        result.size.width = -result.size.width;
    }
    if (result.size.height < 0) {
        result.origin.y += result.size.height;
        result.size.height = -result.size.height;
    }
    return result;
}

double VeskRect::width() const { return std::fabs(size.width); }
double VeskRect::height() const { return std::fabs(size.height); }
double VeskRect::minX() const { return standardized().origin.x; }
double VeskRect::minY() const { return standardized().origin.y; }
double VeskRect::maxX() const { return standardized().origin.x + width(); }
double VeskRect::maxY() const { return standardized().origin.y + height(); }
double VeskRect::midX() const { return standardized().origin.x + width() / 2; }
double VeskRect::midY() const { return standardized().origin.y + height() / 2; }

VeskRect VeskRect::united(const VeskRect& other) const
{
    // A null side must not reach the max calls below: its infinite maxX would stretch the union
    // without end.
    if (isNull())
        return other.standardized();
    if (other.isNull())
        return standardized();
    const double left = std::min(minX(), other.minX());
    const double top = std::min(minY(), other.minY());
    const double right = std::max(maxX(), other.maxX());
    const double bottom = std::max(maxY(), other.maxY());
    return VeskRect(left, top, right - left, bottom - top);
}

VeskRect VeskRect::intersected(const VeskRect& other) const
{
    if (isNull() || other.isNull())
        return null();
    const double left = std::max(minX(), other.minX());
    const double top = std::max(minY(), other.minY());
    const double right = std::min(maxX(), other.maxX());
    const double bottom = std::min(maxY(), other.maxY());
    // The negated form also sends a NaN edge that got this far to null. Equal edges pass, so spans
    // 0 to 5 and 5 to 8 give zero width at 5, which intersects then rejects.
    if (!(left <= right) || !(top <= bottom))
        return null();
    return VeskRect(left, top, right - left, bottom - top);
}

bool VeskRect::intersects(const VeskRect& other) const
{
    const VeskRect overlap = intersected(other);
    return !overlap.isNull() && overlap.size.width > 0 && overlap.size.height > 0;
}

VeskRect VeskRect::insetBy(double dx, double dy) const
{
    if (isNull())
        return null();
    VeskRect result = standardized();
    result.origin.x += dx;
    result.origin.y += dy;
    // Both sides move, hence twice dx: width 10 with dx 3 leaves 4, dx 5 leaves a valid zero
    // width, and dx 6 would leave -2, which becomes null instead of being flipped positive by a
    // later standardizing.
    result.size.width -= 2 * dx;
    result.size.height -= 2 * dy;
    if (result.size.width < 0 || result.size.height < 0)
        return null();
    return result;
}

VeskRect VeskRect::offsetBy(double dx, double dy) const
{
    if (isNull())
        return null();
    return VeskRect(origin.x + dx, origin.y + dy, size.width, size.height);
}

VeskRect VeskRect::integral() const
{
    if (isNull())
        return null();
    // Rounds the edges, not the size: x 1.6 with width 2.5 spans 1.6 to 4.1 and becomes 1 to 5.
    // Ceiling the width alone would give 3 and end at 4, cutting off the right side.
    const double left = std::floor(minX());
    const double top = std::floor(minY());
    const double right = std::ceil(maxX());
    const double bottom = std::ceil(maxY());
    return VeskRect(left, top, right - left, bottom - top);
}

bool VeskRect::contains(VeskPoint point) const
{
    if (isNull())
        return false;
    return point.x >= minX() && point.x < maxX() && point.y >= minY() && point.y < maxY();
}

bool VeskRect::contains(const VeskRect& other) const
{
    if (isNull() || other.isNull())
        return false;
    // All edges are inclusive here, unlike the point test, so a rectangle contains itself.
    return other.minX() >= minX() && other.maxX() <= maxX() && other.minY() >= minY() && other.maxY() <= maxY();
}

bool VeskRect::operator==(const VeskRect& other) const
{
    // Null rectangles may differ in their stored fields, so null is decided before any field is
    // compared.
    if (isNull() || other.isNull())
        return isNull() && other.isNull();
    const VeskRect a = standardized();
    const VeskRect b = other.standardized();
    return a.origin == b.origin && a.size == b.size;
}

QRectF VeskRect::toQRectF() const
{
    return QRectF(origin.x, origin.y, size.width, size.height);
}

VeskRect VeskRect::fromQRectF(const QRectF& rect)
{
    return VeskRect(rect.x(), rect.y(), rect.width(), rect.height());
}

}
