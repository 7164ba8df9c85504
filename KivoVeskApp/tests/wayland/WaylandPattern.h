#pragma once

#include <QtGui/QImage>

namespace kivo::test {

// A pattern whose every pixel names its place: a capture of any part of it
// can be checked pixel by pixel.
inline QRgb waylandPattern(int x, int y)
{
    return qRgb(x % 256, y % 256, (x / 256) * 16 + y / 256);
}

// The colour of the window that the window-capture test picks: a blue the
// pattern never has (its blue stays under 70 on any screen up to 4096 wide).
inline constexpr QRgb waylandPickedWindowColour = 0xff28c8e6; // 40, 200, 230
inline constexpr QSize waylandPickedWindowSize { 300, 200 };

inline QImage waylandPatternImage(QSize size)
{
    QImage image(size, QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < size.width(); ++x)
            row[x] = waylandPattern(x, y);
    }
    return image;
}

// Pixels of `image` that differ from the pattern placed at `origin`.
inline int waylandPatternMismatches(const QImage& image, QPoint origin)
{
    int mismatches = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            mismatches += (image.pixel(x, y) & 0xffffff) != (waylandPattern(origin.x() + x, origin.y() + y) & 0xffffff);
    return mismatches;
}

}
