#include "KivoEngines/OpaquePixels.h"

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
    for (int y = 0; y < image.height(); ++y) {
        const uchar* line = image.constScanLine(y);
        for (int x = 0; x < image.width(); ++x) {
            if (line[4 * x + 3] != 0xff)
                return false;
        }
    }
    return true;
}

}
