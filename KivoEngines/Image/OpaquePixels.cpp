#include "KivoEngines/Image/OpaquePixels.h"

#include <QtCore/QSysInfo>

namespace kivo {

bool everyPixelOpaque(const QImage& image)
{
    switch (image.format()) {
    case QImage::Format_RGBA8888:
    case QImage::Format_RGBA8888_Premultiplied:
        break;
    case QImage::Format_ARGB32:
    case QImage::Format_ARGB32_Premultiplied:
        if (QSysInfo::ByteOrder != QSysInfo::LittleEndian)
            return false;
        break;
    default:
        return false;
    }
    // The size is read once: QImage's accessors are out of line, and asking for the
    // width per pixel cost more than the test itself on a large capture.
    const int width = image.width();
    const int height = image.height();
    for (int y = 0; y < height; ++y) {
        const uchar* line = image.constScanLine(y);
        // Every fourth byte is alpha in both layouts; AND-ing a row's alphas lets the
        // compiler vectorise the scan, and one test per row ends it early enough.
        uchar alphas = 0xff;
        for (int x = 0; x < width; ++x)
            alphas &= line[4 * x + 3];
        if (alphas != 0xff)
            return false;
    }
    return true;
}

}
