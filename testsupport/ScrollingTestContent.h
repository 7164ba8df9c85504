#pragma once

#include <QtGui/QImage>

#include <cstdint>

namespace kivo::test {

// A tall document whose every row differs, like a page of text and pictures, so
// a scroll of any distance shows in it without doubt. Another `seed` gives another
// document; a test and a helper process that draw it draw the same pixels.
inline QImage scrollingTestContent(
    int width, int height, std::uint32_t seed = 1, QImage::Format format = QImage::Format_ARGB32_Premultiplied)
{
    const auto mix = [](std::uint32_t a, std::uint32_t b) {
        std::uint32_t h = a * 0x9E3779B1u ^ (b + 0x7F4A7C15u + (a << 6) + (a >> 2));
        h ^= h >> 15;
        h *= 0x2C1B3C6Du;
        h ^= h >> 12;
        return h;
    };
    QImage image(width, height, format);
    for (int y = 0; y < height; ++y) {
        auto* line = reinterpret_cast<std::uint32_t*>(image.scanLine(y));
        for (int x = 0; x < width; ++x)
            line[x] = 0xff000000u | (mix(seed * 7919u + static_cast<std::uint32_t>(y), static_cast<std::uint32_t>(x / 6)) & 0xffffffu);
    }
    return image;
}

}
