#pragma once

// Points, sizes and rectangles of the capture document, in double-precision points.
//
// We use our own small structs instead of QPointF/QRectF because the document's
// rules are written against CoreGraphics rectangle semantics that Qt does not share:
//   - a null rectangle (no rectangle at all, distinct from the zero rectangle) that
//     unions and intersections produce and respect;
//   - min/mid/max, width and height always read from the standardized rectangle
//     (a negative width counts as its absolute value, the origin moving accordingly);
//   - union, intersection, inset and integral standardize first;
//   - a point on the minimum edges is inside, one on the maximum edges is not;
//   - equality compares the standardized rectangles (so (10, 10, -5, -5) equals
//     (5, 5, 5, 5)), and two null rectangles are equal.
// Canvas coordinates: origin top-left, y grows downward. Conversions to Qt types
// are provided for drawing code.

#include <QtCore/QPointF>
#include <QtCore/QRectF>
#include <QtCore/QSizeF>

namespace kivo {

struct VeskPoint {
    double x = 0;
    double y = 0;

    // Numeric comparison: -0 equals 0, NaN equals nothing.
    bool operator==(const VeskPoint&) const = default;

    QPointF toQPointF() const { return { x, y }; }
    static VeskPoint fromQPointF(const QPointF& p) { return { p.x(), p.y() }; }
};

struct VeskSize {
    double width = 0;
    double height = 0;

    bool operator==(const VeskSize&) const = default;

    QSizeF toQSizeF() const { return { width, height }; }
};

struct VeskRect {
    VeskPoint origin;
    VeskSize size;

    constexpr VeskRect() = default;
    constexpr VeskRect(VeskPoint origin, VeskSize size) : origin(origin), size(size) { }
    constexpr VeskRect(double x, double y, double width, double height) : origin { x, y }, size { width, height } { }

    // The null rectangle: origin at +infinity, zero size. It holds no point and is
    // the identity of union.
    static VeskRect null();
    static constexpr VeskRect zero() { return {}; }

    bool isNull() const;
    // Null, or zero or negative width or height (raw fields, before standardizing).
    bool isEmpty() const;

    // Raw fields as stored.
    double x() const { return origin.x; }
    double y() const { return origin.y; }

    // Read from the standardized rectangle.
    double width() const;
    double height() const;
    double minX() const;
    double midX() const;
    double maxX() const;
    double minY() const;
    double midY() const;
    double maxY() const;

    VeskRect standardized() const;
    // Smallest rectangle holding both; a null side contributes nothing.
    VeskRect united(const VeskRect& other) const;
    // Overlap of both, or null when they do not overlap (touching edges give a
    // rectangle of zero width or height).
    VeskRect intersected(const VeskRect& other) const;
    // True when the overlap has a positive area.
    bool intersects(const VeskRect& other) const;
    // Standardized, then moved in by dx/dy on each side; null when that passes
    // the rectangle's own size. Negative values grow it.
    VeskRect insetBy(double dx, double dy) const;
    VeskRect offsetBy(double dx, double dy) const;
    // Smallest whole-number rectangle holding this one (origin floored, maximum
    // corner ceiled). Null stays null.
    VeskRect integral() const;

    // minX <= x < maxX and minY <= y < maxY; the null rectangle contains nothing.
    bool contains(VeskPoint point) const;
    bool contains(const VeskRect& other) const;

    // CoreGraphics rectangle equality (see the top of this file).
    bool operator==(const VeskRect& other) const;

    QRectF toQRectF() const;
    static VeskRect fromQRectF(const QRectF& rect);
};

}
