// Image conversion benchmark: a 24-megapixel photo (6000 x 4000 JPEG) converted
// to every format by the conversion operation, as the job runner calls it,
// against ImageMagick's `convert` on the same file in the same run, rounds
// alternating. Ours is the operation's run (decode, encode, staged write,
// placing); convert's is its whole process (it too decodes and encodes).
//
//   ImageConversionBenchmark <work folder> [runs] [formats...]
//
// Prints, per format, the median wall time and CPU time (user + system, all
// threads; convert's from its reaped process) of each side and the output
// sizes. On a shared, loaded machine the CPU times are the ones to compare.

#include "KivoCore/FileItem.h"
#include "KivoEngines/ImageConversion.h"
#include "KivoEngines/ImageToolIO.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QProcess>
#include <QtCore/QRandomGenerator>
#include <QtGui/QGuiApplication>
#include <QtGui/QImage>
#include <QtGui/QLinearGradient>
#include <QtGui/QPainter>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using kivo::ImageFormat;

// Something like a camera photo: smooth light, shapes and sensor noise.
QImage photoLike(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient sky(0, 0, 0, height);
    sky.setColorAt(0, QColor(90, 140, 210));
    sky.setColorAt(1, QColor(220, 190, 150));
    painter.fillRect(image.rect(), sky);
    QRandomGenerator random(24);
    for (int shape = 0; shape < 300; ++shape) {
        painter.setBrush(QColor::fromHsv(random.bounded(360), 80 + random.bounded(120), 80 + random.bounded(150)));
        painter.setPen(Qt::NoPen);
        painter.drawEllipse(QPoint(random.bounded(width), random.bounded(height)), 40 + random.bounded(400), 40 + random.bounded(300));
    }
    painter.end();
    for (int y = 0; y < height; ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < width; ++x) {
            int noise = int(random.bounded(17)) - 8;
            QRgb p = line[x];
            line[x] = qRgb(std::clamp(qRed(p) + noise, 0, 255), std::clamp(qGreen(p) + noise, 0, 255), std::clamp(qBlue(p) + noise, 0, 255));
        }
    }
    return image;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

double cpuMilliseconds(int who)
{
    rusage usage {};
    ::getrusage(who, &usage);
    auto ms = [](const timeval& t) { return double(t.tv_sec) * 1000 + double(t.tv_usec) / 1000; };
    return ms(usage.ru_utime) + ms(usage.ru_stime);
}

std::uintmax_t sizeOf(const fs::path& file)
{
    std::error_code error;
    auto size = fs::file_size(file, error);
    return error ? 0 : size;
}

}

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication application(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: ImageConversionBenchmark <work folder> [runs] [formats...]\n");
        return 2;
    }
    const fs::path work = argv[1];
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
    std::vector<ImageFormat> formats;
    for (int i = 3; i < argc; ++i)
        if (auto format = kivo::imageFormatFromPathExtension(argv[i]))
            formats.push_back(*format);
    if (formats.empty())
        formats.assign(kivo::allImageFormats.begin(), kivo::allImageFormats.end());

    fs::create_directories(work);
    const fs::path source = work / "photo-24mp.jpg";
    if (!fs::exists(source))
        kivo::ImageToolIO::write(photoLike(6000, 4000), ImageFormat::jpeg, 0.9, source);
    std::printf("source %s, %ju KiB, %d runs\n\n", source.c_str(), sizeOf(source) / 1024, runs);
    std::printf("| format | ours (median) | ours CPU | ours output | convert (median) | convert CPU | convert output | ours / convert | CPU ours / convert |\n");
    std::printf("|---|---|---|---|---|---|---|---|---|\n");

    for (ImageFormat format : formats) {
        const std::string extension(kivo::fileExtension(format));
        kivo::ImageConversion conversion(format, kivo::ImageConversionOptions { 0.9 });
        std::vector<double> ours, theirs, ourCpu, theirCpu;
        std::uintmax_t ourSize = 0, theirSize = 0;
        bool theirsFailed = false;
        for (int run = 0; run < runs; ++run) {
            const fs::path out = work / ("ours-" + std::to_string(run));
            fs::remove_all(out);
            fs::create_directories(out);
            QElapsedTimer timer;
            double cpu = cpuMilliseconds(RUSAGE_SELF);
            timer.start();
            auto outputs = conversion.run({ { kivo::FileItem(QUrl::fromLocalFile(QString::fromStdString(source.string()))) },
                                              QUrl::fromLocalFile(QString::fromStdString(out.string())) }, {});
            ours.push_back(timer.nsecsElapsed() / 1e6);
            ourCpu.push_back(cpuMilliseconds(RUSAGE_SELF) - cpu);
            ourSize = sizeOf(out / ("photo-24mp." + extension));

            const fs::path theirFile = work / ("convert-" + std::to_string(run) + "." + extension);
            fs::remove(theirFile);
            QProcess convert;
            cpu = cpuMilliseconds(RUSAGE_CHILDREN);
            timer.restart();
            convert.start(QStringLiteral("/usr/bin/convert"), { QString::fromStdString(source.string()), QStringLiteral("-quality"), QStringLiteral("90"),
                                                                  QString::fromStdString(theirFile.string()) });
            convert.waitForFinished(-1);
            theirs.push_back(timer.nsecsElapsed() / 1e6);
            theirCpu.push_back(cpuMilliseconds(RUSAGE_CHILDREN) - cpu);
            theirsFailed = convert.exitCode() != 0;
            theirSize = sizeOf(theirFile);
        }
        double ourTime = median(ours);
        double theirTime = median(theirs);
        double ourCpuTime = median(ourCpu);
        double theirCpuTime = median(theirCpu);
        if (theirsFailed)
            std::printf("| %s | %.0f ms | %.0f ms | %ju KiB | refused | | | | |\n", extension.c_str(), ourTime, ourCpuTime, ourSize / 1024);
        else
            std::printf("| %s | %.0f ms | %.0f ms | %ju KiB | %.0f ms | %.0f ms | %ju KiB | %.2f | %.2f |\n", extension.c_str(), ourTime, ourCpuTime,
                ourSize / 1024, theirTime, theirCpuTime, theirSize / 1024, ourTime / theirTime, ourCpuTime / theirCpuTime);
        std::fflush(stdout);
    }
    return 0;
}
