// One quick save in a process of its own, for ImageConversionBenchmark's
// screenshot row: the captured pixels (read here from a binary PPM into the
// 32-bit layout a capture has) written as PNG by the image writer, staged and
// renamed into place. It links the image codecs alone and starts no GUI, as
// the running app has its toolkit up already when it saves.
//
//   PngQuickSaveOnce <screenshot.ppm> <output.png>

#include "KivoEngines/Image/ImageToolIO.h"
#include "KivoEngines/Image/LargeImage.h"

#include <QtGui/QImage>

#include <cstdio>
#include <fstream>
#include <vector>
#include <string>

int main(int argc, char** argv)
{
    if (argc != 3)
        return 2;
    std::ifstream file(argv[1], std::ios::binary);
    std::string magic;
    int width = 0, height = 0, maximum = 0;
    file >> magic >> width >> height >> maximum;
    file.get();
    if (magic != "P6" || maximum != 255 || width <= 0 || height <= 0)
        return 2;
    // Held as a decoded raster is (LargeImage), filled row by row.
    QImage image = kivo::LargeImage::create(width, height, QImage::Format_RGB32);
    std::vector<unsigned char> row(std::size_t(width) * 3);
    for (int y = 0; y < height && !image.isNull(); ++y) {
        if (!file.read(reinterpret_cast<char*>(row.data()), std::streamsize(row.size())))
            return 2;
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < width; ++x)
            line[x] = qRgb(row[3 * x], row[3 * x + 1], row[3 * x + 2]);
    }
    kivo::ImageToolIO::write(image, kivo::ImageFormat::png, std::nullopt, argv[2]);
    return 0;
}
