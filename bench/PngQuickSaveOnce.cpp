// One quick save in a process of its own, for ImageConversionBenchmark's
// screenshot row: the captured pixels (read here from a binary PPM into the
// 32-bit layout a capture has) written as PNG by the image writer, staged and
// renamed into place. It links the image codecs alone and starts no GUI, as
// the running app has its toolkit up already when it saves.
//
//   PngQuickSaveOnce <screenshot.ppm> <output.png>

#include "KivoEngines/ImageToolIO.h"

#include <QtGui/QImage>

#include <cstdio>
#include <fstream>
#include <memory>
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
    const std::size_t size = std::size_t(width) * 3 * std::size_t(height);
    std::unique_ptr<char[]> rgb(new char[size]); // filled by the read: not cleared first
    if (!file.read(rgb.get(), std::streamsize(size)))
        return 2;
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        const auto* source = reinterpret_cast<const unsigned char*>(rgb.get()) + std::size_t(y) * 3 * std::size_t(width);
        for (int x = 0; x < width; ++x)
            line[x] = qRgb(source[3 * x], source[3 * x + 1], source[3 * x + 2]);
    }
    rgb.reset();
    kivo::ImageToolIO::write(image, kivo::ImageFormat::png, std::nullopt, argv[2]);
    return 0;
}
