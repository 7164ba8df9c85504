#pragma once

#include <QtCore/QPointF>
#include <QtCore/QRectF>

#include <cstdint>

namespace kivo {

// One display described in the three spaces screen capture deals with:
//   - AppKit global space: points, origin at the bottom-left of the primary display, y up;
//   - CG global space: points, origin at the top-left of the primary display, y down;
//   - display-local pixels: origin at this display's top-left corner, y down.
// Every result is a standardized rectangle (non-negative size, origin at the minimum corner).
// The frames are not checked: the caller gives frames of one display in both global spaces.
struct ScreenSpace {
    std::uint32_t displayID = 0;
    QRectF appKitFrame;
    QRectF cgFrame;
    double scale = 1; // pixels per point; the caller guarantees finite and > 0

    ScreenSpace() = default;
    ScreenSpace(std::uint32_t displayID, const QRectF& appKitFrame, const QRectF& cgFrame, double scale);

    QRectF cgRect(const QRectF& appKitRect) const;
    QRectF appKitRect(const QRectF& cgRect) const;
    QRectF pixelRectFromCG(const QRectF& cgRect) const;
    QRectF cgRectFromPixels(const QRectF& pixelRect) const;
    // AppKit global space to display pixels, and back (flippedRect is the inverse of pixelRect).
    QRectF pixelRect(const QRectF& appKitRect) const;
    QRectF flippedRect(const QRectF& pixelRect) const;
    QPointF pixelPoint(const QPointF& appKitPoint) const;
    QPointF appKitPoint(const QPointF& pixelPoint) const;

    bool operator==(const ScreenSpace& other) const;
};

}
