// Image conversion benchmark: whole process against whole process, each side
// doing the same work, in pairs whose order alternates.
//
//   ImageConversionBenchmark <work folder> [pairs] [formats...]
//     A 24-megapixel photo (6000 x 4000 JPEG) converted to each format by the
//     conversion operation (decode, encode, staged write, placing) in a child
//     process of its own (ImageConvertOnce, beside this program), against the format's own encoder reading the same
//     JPEG and writing at the same settings: cjpeg (after djpeg: cjpeg reads
//     no JPEG), cwebp, heif-enc (HEIC and AVIF), ImageMagick's default for PNG
//     (zlib level 7 behind all five filters: the size the PNG writer must not
//     exceed), Deflate for TIFF, ImageMagick for GIF, BMP and PDF.
//
//   ImageConversionBenchmark --screenshot <screenshot.ppm> <work folder> [pairs]
//     A quick save: the screenshot's pixels read and written as PNG by our
//     writer in a process of its own (PngQuickSaveOnce, beside this program:
//     the codecs alone, no GUI start), against `convert <ppm> <png>` (the
//     default output). bench/desktop-screenshot-fixture.sh makes a screenshot.
//
// Before the table, the CPU our process costs before any work (its start).
// Prints, per row, the median wall and CPU time (user + system of the reaped
// process, all threads) of each side, the output sizes, the ratios, and the
// load average before and after. On a shared, loaded machine the CPU times are
// the ones to compare. A row whose outputs differ in kind (a side failed or
// wrote nothing) says so instead of a ratio.

#include "KivoEngines/Image/ImageFormat.h"
#include "KivoEngines/Image/ImageToolIO.h"

#include <QtCore/QRandomGenerator>
#include <QtGui/QGuiApplication>
#include <QtGui/QImage>
#include <QtGui/QLinearGradient>
#include <QtGui/QPainter>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

extern char** environ;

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

struct Run {
    double wallMs = 0;
    double cpuMs = 0;
    bool ok = false;
};

// Runs the commands one after another (a peer's pipeline of steps), each
// reaped with wait4; the run's wall and CPU are their sums.
Run runCommands(const std::vector<std::vector<std::string>>& commands)
{
    Run total { 0, 0, true };
    for (const auto& arguments : commands) {
        std::vector<char*> argv;
        for (const auto& argument : arguments)
            argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        const auto start = std::chrono::steady_clock::now();
        pid_t pid = 0;
        const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (spawned != 0)
            return {};
        int status = 0;
        rusage usage {};
        wait4(pid, &status, 0, &usage);
        const auto ms = [](const timeval& t) { return double(t.tv_sec) * 1000 + double(t.tv_usec) / 1000; };
        total.wallMs += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        total.cpuMs += ms(usage.ru_utime) + ms(usage.ru_stime);
        total.ok = total.ok && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }
    return total;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

std::uintmax_t sizeOf(const fs::path& file)
{
    std::error_code error;
    auto size = fs::file_size(file, error);
    return error ? 0 : size;
}

std::string loadAverage()
{
    std::ifstream file("/proc/loadavg");
    std::string one, five;
    file >> one >> five;
    return one + "/" + five;
}

struct Side {
    std::vector<std::vector<std::string>> commands;
    fs::path output;
};

// `pairs` runs of each side, ours first in even pairs and second in odd ones.
void comparedRow(const std::string& name, const Side& ours, const std::string& peerName, const Side& peer, int pairs)
{
    const std::string loadBefore = loadAverage();
    std::vector<double> ourWall, ourCpu, peerWall, peerCpu;
    bool ok = true;
    for (int pair = 0; pair < pairs; ++pair) {
        for (int turn = 0; turn < 2; ++turn) {
            const bool oursNow = (turn == 0) == (pair % 2 == 0);
            const Side& side = oursNow ? ours : peer;
            fs::remove(side.output);
            const Run run = runCommands(side.commands);
            ok = ok && run.ok && sizeOf(side.output) > 0;
            (oursNow ? ourWall : peerWall).push_back(run.wallMs);
            (oursNow ? ourCpu : peerCpu).push_back(run.cpuMs);
        }
    }
    const double ourSize = double(sizeOf(ours.output)) / 1024;
    const double peerSize = double(sizeOf(peer.output)) / 1024;
    if (!ok) {
        std::printf("| %s | %s | failed: a side wrote nothing or ended in error | | | | | | | %s |\n", name.c_str(), peerName.c_str(), loadBefore.c_str());
        return;
    }
    std::printf("| %s | %s | %.0f / %.0f ms | %.0f KiB | %.0f / %.0f ms | %.0f KiB | %.2f | %.2f | %.3f | %s -> %s |\n", name.c_str(), peerName.c_str(),
        median(ourWall), median(ourCpu), ourSize, median(peerWall), median(peerCpu), peerSize, median(ourWall) / median(peerWall),
        median(ourCpu) / median(peerCpu), ourSize / peerSize, loadBefore.c_str(), loadAverage().c_str());
    std::fflush(stdout);
}

void printHeader(int pairs)
{
    std::printf("%d pairs, order alternating; times are medians of whole processes (wall / CPU).\n\n", pairs);
    std::printf("| row | peer | ours wall / CPU | ours size | peer wall / CPU | peer size | wall ratio | CPU ratio | size ratio | load 1/5 min |\n");
    std::printf("|---|---|---|---|---|---|---|---|---|---|\n");
}

// The peer's commands for converting `source` (a JPEG) to `format` at `output`,
// with its name; an empty list when there is none.
std::pair<std::string, std::vector<std::vector<std::string>>> peerConversion(ImageFormat format, const fs::path& source, const fs::path& output,
    const fs::path& work)
{
    const std::string in = source.string();
    const std::string out = output.string();
    switch (format) {
    case ImageFormat::jpeg: {
        const std::string pixels = (work / "peer-pixels.ppm").string();
        return { "djpeg + cjpeg -quality 90", { { "djpeg", "-outfile", pixels, in }, { "cjpeg", "-quality", "90", "-outfile", out, pixels } } };
    }
    case ImageFormat::webp: return { "cwebp -q 90", { { "cwebp", "-quiet", "-q", "90", in, "-o", out } } };
    case ImageFormat::heic: return { "heif-enc -q 90", { { "heif-enc", "-q", "90", "-o", out, in } } };
    case ImageFormat::avif: return { "heif-enc -A -q 90", { { "heif-enc", "-A", "-q", "90", "-o", out, in } } };
    case ImageFormat::png: return { "convert (default: zlib 7, adaptive)", { { "/usr/bin/convert", in, out } } };
    case ImageFormat::tiff: return { "convert -compress zip", { { "/usr/bin/convert", in, "-compress", "zip", out } } };
    case ImageFormat::gif:
    case ImageFormat::bmp:
    case ImageFormat::pdf: return { "convert", { { "/usr/bin/convert", in, out } } };
    }
    return {};
}

}

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication application(argc, argv);
    const std::vector<std::string> args(argv + 1, argv + argc);
    const std::string self = fs::canonical("/proc/self/exe").string();
    const std::string converter = (fs::path(self).parent_path() / "ImageConvertOnce").string();

    if (args.size() >= 3 && args[0] == "--screenshot") {
        const fs::path screenshot = fs::absolute(args[1]);
        const fs::path work = fs::absolute(args[2]);
        const int pairs = args.size() > 3 ? std::max(3, std::stoi(args[3])) : 3;
        fs::create_directories(work);
        std::printf("screenshot %s\n", screenshot.c_str());
        printHeader(pairs);
        const std::string saver = (fs::path(self).parent_path() / "PngQuickSaveOnce").string();
        comparedRow("PNG quick save", { { { saver, screenshot.string(), (work / "ours.png").string() } }, work / "ours.png" },
            "convert (default)", { { { "/usr/bin/convert", screenshot.string(), (work / "imagemagick.png").string() } }, work / "imagemagick.png" },
            pairs);
        return 0;
    }
    if (args.empty()) {
        std::fprintf(stderr, "usage: ImageConversionBenchmark <work folder> [pairs] [formats...]\n"
                             "       ImageConversionBenchmark --screenshot <screenshot.ppm> <work folder> [pairs]\n");
        return 2;
    }
    const fs::path work = fs::absolute(args[0]);
    const int pairs = args.size() > 1 ? std::max(3, std::stoi(args[1])) : 3;
    std::vector<ImageFormat> formats;
    for (std::size_t i = 2; i < args.size(); ++i)
        if (auto format = kivo::imageFormatFromPathExtension(args[i]))
            formats.push_back(*format);
    if (formats.empty())
        formats.assign(kivo::allImageFormats.begin(), kivo::allImageFormats.end());

    fs::create_directories(work);
    const fs::path source = work / "photo-24mp.jpg";
    if (!fs::exists(source))
        kivo::ImageToolIO::write(photoLike(6000, 4000), ImageFormat::jpeg, 0.9, source);
    std::printf("source %s, %ju KiB\n", source.c_str(), sizeOf(source) / 1024);
    // What our side's process costs before it converts anything (the running
    // app has paid it already): to be read against the rows' differences.
    std::vector<double> startWall, startCpu;
    for (int run = 0; run < pairs; ++run) {
        const Run start = runCommands({ { converter, "--start-only" } });
        startWall.push_back(start.wallMs);
        startCpu.push_back(start.cpuMs);
    }
    std::printf("our process start alone (no work): %.0f / %.0f ms (wall / CPU, median)\n", median(startWall), median(startCpu));
    printHeader(pairs);
    for (ImageFormat format : formats) {
        const std::string extension(kivo::fileExtension(format));
        const fs::path ourFolder = work / "ours";
        fs::create_directories(ourFolder);
        const fs::path peerOutput = work / ("peer." + extension);
        auto [peerName, peerCommands] = peerConversion(format, source, peerOutput, work);
        comparedRow(extension, { { { converter, extension, source.string(), ourFolder.string() } }, ourFolder / ("photo-24mp." + extension) },
            peerName, { peerCommands, peerOutput }, pairs);
    }
    return 0;
}
