// One conversion in a process of its own, for ImageConversionBenchmark's
// rows: the conversion operation run on one file, as the job runner calls it,
// at quality 0.9. It links the engines with the program's libraries loaded as
// the program loads them (the lazy ones on first use), and starts the GUI
// toolkit only for a PDF, whose writer lays out pages.
//
//   ImageConvertOnce <extension> <source> <output folder>
//   ImageConvertOnce --start-only      (the process start alone)

#include "KivoCore/FileItem.h"
#include "KivoEngines/Image/ImageConversion.h"

#include <QtGui/QGuiApplication>

#include <memory>
#include <string>

int main(int argc, char** argv)
{
    if (argc == 2 && std::string(argv[1]) == "--start-only")
        return 0;
    if (argc != 4)
        return 2;
    auto format = kivo::imageFormatFromPathExtension(argv[1]);
    if (!format)
        return 2;
    std::unique_ptr<QGuiApplication> application;
    if (*format == kivo::ImageFormat::pdf) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        application = std::make_unique<QGuiApplication>(argc, argv);
    }
    kivo::ImageConversion conversion(*format, kivo::ImageConversionOptions { 0.9 });
    auto outputs = conversion.run({ { kivo::FileItem(QUrl::fromLocalFile(QString::fromLocal8Bit(argv[2]))) }, QUrl::fromLocalFile(QString::fromLocal8Bit(argv[3])) }, {});
    return outputs.size() == 1 ? 0 : 2;
}
