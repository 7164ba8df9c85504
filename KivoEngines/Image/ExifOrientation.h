#pragma once

#include <QtGui/QImage>

#include <string_view>

namespace kivo {

// The EXIF orientation (1 upright ... 8), read with libexif, and the turn or
// flip that makes an image upright.
namespace ExifOrientation {

// From a whole JPEG file (libexif finds its APP1 segment), or from a bare EXIF
// block with or without the "Exif\0\0" lead (PNG eXIf, WebP EXIF chunks).
// 1 when there is none, or when the value is not one of 1...8.
int fromJpeg(std::string_view jpegBytes);
int fromExifBlock(std::string_view block);

// Mirrors and turns so that a picture stored with `orientation` comes out
// upright; 5 to 8 swap width and height.
QImage applied(const QImage& image, int orientation);

}

}
