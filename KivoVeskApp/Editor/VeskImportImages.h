#pragma once

#include <QtGui/QImage>

#include <vector>

class QMimeData;

namespace kivo {

// The images a drop (or a paste) carries: one per local file it names, else
// its PNG data, else its TIFF data; none when it holds none of these. Throws
// the reader's error (ImageToolError, ImageConversionError) when a file cannot
// be read or data cannot be decoded; nothing is returned then.
std::vector<QImage> readImportImages(const QMimeData& data);

}
