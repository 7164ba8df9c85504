#pragma once

#include <QtGui/QImage>

#include <cstddef>

namespace kivo::LargeImage {

// From this many bytes of pixels on, an image gets memory of its own.
inline constexpr std::size_t threshold = std::size_t(2) << 20;

// A new, uninitialised image, as QImage(width, height, format) makes one.
// A large one (a decoded capture or photo, a window-sized picture) is mapped
// on its own, aligned to 2 MiB, its length rounded up to whole 2 MiB (at most
// 2 MiB more than the pixels) and offered to the kernel's transparent huge
// pages: the first write into it then takes a fault per 2 MiB instead of one
// per 4 KiB page, which on a virtual machine was most of the cost of opening
// an image. The mapping goes when the last copy of the image does.
// Null when the memory cannot be had, as QImage's own constructor.
QImage create(int width, int height, QImage::Format format);

}
