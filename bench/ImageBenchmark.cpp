// Image file benchmark: encodes of a capture-sized image in PNG, JPEG, HEIC and
// WebP through our writer, against the libraries' own command-line tools on the
// same pixels, and a reduced read of a large JPEG. Then a capture document with
// a busy set of annotations: rendered at scale 1 and 2, and exported in every
// format, with the PNG encode of the rendered pixels alongside so the render can
// be set against it. Each measurement runs in a fresh process so its peak memory
// is its own.
//
//   ImageBenchmark <output folder> [document]
//
// With "document" only the document part runs.
//
// Prints tables of wall time (median of runs) and peak resident memory.

#include "KivoEngines/Image/ImageToolIO.h"
#include "KivoVesk/VeskDocument.h"
#include "KivoVesk/VeskExporter.h"
#include "KivoVesk/VeskFormat.h"
#include "KivoVesk/VeskRenderer.h"

#include <QtCore/QElapsedTimer>
#include <QtGui/QFont>
#include <QtGui/QGuiApplication>
#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtCore/QRandomGenerator>
#include <QtGui/QLinearGradient>

#include <sys/resource.h>
#include <sys/wait.h>
#include <spawn.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using kivo::ImageFormat;

constexpr int captureWidth = 3024;
constexpr int captureHeight = 1964;
constexpr int runs = 3;

// Something like a screenshot of a desktop: flat panels, text, a photo.
QImage captureLikeImage()
{
    QImage image(captureWidth, captureHeight, QImage::Format_RGBA8888_Premultiplied);
    QPainter painter(&image);
    QLinearGradient wallpaper(0, 0, captureWidth, captureHeight);
    wallpaper.setColorAt(0, QColor(40, 70, 120));
    wallpaper.setColorAt(1, QColor(170, 90, 140));
    painter.fillRect(image.rect(), wallpaper);
    QRandomGenerator random(42);
    QFont font(QStringLiteral("Liberation Sans"));
    font.setPixelSize(26);
    painter.setFont(font);
    for (int window = 0; window < 4; ++window) {
        QRect frame(120 + window * 640, 140 + window * 90, 1500, 1100);
        painter.fillRect(frame.adjusted(12, 16, 12, 16), QColor(0, 0, 0, 60));
        painter.fillRect(frame, QColor(246, 246, 248));
        painter.fillRect(QRect(frame.topLeft(), QSize(frame.width(), 56)), QColor(225, 225, 230));
        painter.setPen(QColor(30, 30, 36));
        for (int line = 0; line < 28; ++line) {
            QString text = QStringLiteral("Line %1 of a document window with some ordinary text, numbers 0123456789 and symbols #%&").arg(line + 1);
            painter.drawText(frame.left() + 40, frame.top() + 110 + line * 34, text);
        }
    }
    // A photo-like patch: smooth shapes plus sensor noise.
    QRect photo(1900, 1100, 900, 700);
    for (int y = photo.top(); y <= photo.bottom(); ++y) {
        uchar* line = image.scanLine(y);
        for (int x = photo.left(); x <= photo.right(); ++x) {
            int noise = int(random.bounded(24)) - 12;
            line[4 * x + 0] = uchar(std::clamp(120 + (x - photo.left()) / 8 + noise, 0, 255));
            line[4 * x + 1] = uchar(std::clamp(150 + (y - photo.top()) / 6 + noise, 0, 255));
            line[4 * x + 2] = uchar(std::clamp(90 + noise, 0, 255));
            line[4 * x + 3] = 255;
        }
    }
    painter.end();
    return image;
}

QImage photoLikeImage(int width, int height)
{
    QImage image(width, height, QImage::Format_RGBX8888);
    QRandomGenerator random(7);
    for (int y = 0; y < height; ++y) {
        uchar* line = image.scanLine(y);
        for (int x = 0; x < width; ++x) {
            int noise = int(random.bounded(16)) - 8;
            line[4 * x + 0] = uchar(std::clamp(x * 255 / width + noise, 0, 255));
            line[4 * x + 1] = uchar(std::clamp(y * 255 / height + noise, 0, 255));
            line[4 * x + 2] = uchar(std::clamp(128 + ((x / 64 + y / 64) % 2) * 60 + noise, 0, 255));
            line[4 * x + 3] = 255;
        }
    }
    return image;
}

// A capture at 1 point per pixel under what a busy annotated screenshot
// carries: 40 arrows and shapes, 20 outlined text boxes, 20 redactions, 20
// counters and 10 emoji, spread over the canvas. Fixed seed: every child
// process builds the same document.
kivo::VeskDocument annotatedDocument()
{
    using namespace kivo;
    VeskDocument document(captureLikeImage(), 1.0);
    QRandomGenerator random(2026);
    auto between = [&](double low, double high) { return low + random.generateDouble() * (high - low); };
    auto somewhere = [&](double margin) {
        return VeskPoint { between(margin, captureWidth - margin), between(margin, captureHeight - margin) };
    };
    const VeskColor palette[] = { VeskColor::defaultAnnotationColor, { 0.2, 0.55, 1, 1 }, { 0.25, 0.8, 0.35, 1 },
        { 1, 0.8, 0.1, 1 }, VeskColor::black };
    auto style = [&](int index, double fontSize, bool outline) {
        return VeskStyle(palette[index % 5], between(3, 10), fontSize, outline, between(8, 24));
    };
    auto add = [&](AnnotationKind kind, VeskStyle look) {
        document.annotations.push_back(Annotation { QUuid::createUuid(), std::move(kind), look });
    };
    for (int i = 0; i < 40; ++i) {
        VeskPoint at = somewhere(200);
        if (i % 2 == 0) {
            add(AnnotationKind::arrow(at, { at.x + between(-400, 400), at.y + between(-300, 300) }), style(i, 24, false));
        } else {
            ShapeVariant variant = allShapeVariants[std::size_t(i / 2) % allShapeVariants.size()];
            add(AnnotationKind::shape(variant, { at.x - 150, at.y - 100, between(120, 420), between(80, 300) }), style(i, 24, false));
        }
    }
    for (int i = 0; i < 20; ++i) {
        VeskPoint at = somewhere(300);
        TextContent content { QStringLiteral("Note %1: check this value before the release, then tell the team").arg(i + 1),
            { at.x - 250, at.y - 40, 520, 120 } };
        add(AnnotationKind::text(content), style(i, between(20, 40), true));
    }
    for (int i = 0; i < 20; ++i) {
        VeskPoint at = somewhere(200);
        add(AnnotationKind::redact({ at.x - 100, at.y - 30, between(120, 360), between(30, 120) }), style(i, 24, false));
    }
    for (int i = 0; i < 20; ++i)
        add(AnnotationKind::counter(somewhere(60)), style(i, 28, false));
    const char* faces[] = { "😀", "👍", "🎉", "🔥", "✅", "❤️", "🚀", "👀", "💡", "⚠️" };
    for (int i = 0; i < 10; ++i) {
        VeskPoint at = somewhere(120);
        double side = between(48, 160);
        add(AnnotationKind::emoji(QString::fromUtf8(faces[i]), { at.x, at.y, side, side }), style(i, 24, false));
    }
    return document;
}

struct Measurement {
    double milliseconds = 0;
    long peakKilobytes = 0;
    bool ok = false;
};

// Runs a program, waits, and takes its peak resident memory from wait4.
Measurement runProcess(const std::vector<std::string>& arguments, bool ownTimingOnStdout)
{
    std::vector<char*> argv;
    for (const auto& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    int pipeFds[2];
    if (pipe(pipeFds) != 0)
        return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    QElapsedTimer timer;
    timer.start();
    pid_t pid = 0;
    int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(pipeFds[1]);
    if (spawned != 0) {
        close(pipeFds[0]);
        return {};
    }
    std::string output;
    char buffer[256];
    ssize_t count = 0;
    while ((count = read(pipeFds[0], buffer, sizeof buffer)) > 0)
        output.append(buffer, std::size_t(count));
    close(pipeFds[0]);
    int status = 0;
    rusage usage {};
    wait4(pid, &status, 0, &usage);
    Measurement result;
    result.milliseconds = double(timer.nsecsElapsed()) / 1e6;
    result.peakKilobytes = usage.ru_maxrss;
    result.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    if (ownTimingOnStdout && result.ok)
        result.milliseconds = std::stod(output);
    return result;
}

Measurement median(std::vector<Measurement> all)
{
    std::sort(all.begin(), all.end(), [](const auto& a, const auto& b) { return a.milliseconds < b.milliseconds; });
    Measurement middle = all[all.size() / 2];
    for (const auto& m : all) {
        middle.peakKilobytes = std::max(middle.peakKilobytes, m.peakKilobytes);
        middle.ok = middle.ok && m.ok;
    }
    return middle;
}

Measurement repeat(const std::vector<std::string>& arguments, bool ownTiming)
{
    std::vector<Measurement> all;
    for (int i = 0; i < runs; ++i)
        all.push_back(runProcess(arguments, ownTiming));
    return median(all);
}

std::string fileSize(const fs::path& file)
{
    std::error_code error;
    auto size = fs::file_size(file, error);
    if (error)
        return "-";
    return std::to_string((size + 512) / 1024) + " KiB";
}

std::string megabytes(long kilobytes)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.0f MiB", double(kilobytes) / 1024);
    return text;
}

std::string millis(double value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.0f ms", value);
    return text;
}

// CPU time of this process, all threads.
double processCpuMilliseconds()
{
    timespec now {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

// Child modes: one operation in this process, its own time on stdout.
int encodeOnce(const std::string& formatName, const fs::path& input, const fs::path& output)
{
    QImage source(QString::fromStdString(input.string()));
    if (source.isNull())
        return 2;
    // The renderer hands the writer premultiplied RGBA; start from the same.
    QImage pixels = source.convertToFormat(QImage::Format_RGBA8888_Premultiplied);
    auto format = kivo::imageFormatFromRawValue(formatName);
    if (!format)
        return 2;
    QElapsedTimer timer;
    timer.start();
    const double cpuStart = processCpuMilliseconds();
    kivo::ImageToolIO::write(pixels, *format, 0.9, output);
    std::cout << double(timer.nsecsElapsed()) / 1e6 << std::endl;
    // The step's CPU, for comparing on a loaded machine (on stderr: stdout is the wall time the driver reads).
    std::cerr << "step cpu " << processCpuMilliseconds() - cpuStart << " ms" << std::endl;
    return 0;
}

int readOnce(const fs::path& input, int maxPixelSize)
{
    QElapsedTimer timer;
    timer.start();
    QImage image = kivo::ImageToolIO::read(input, maxPixelSize > 0 ? std::optional<int>(maxPixelSize) : std::nullopt);
    double elapsed = double(timer.nsecsElapsed()) / 1e6;
    if (image.isNull())
        return 2;
    std::cout << elapsed << std::endl;
    std::cerr << image.width() << "x" << image.height() << std::endl;
    return 0;
}

// Builds the document, renders it at `scale` and prints the render time. With
// a pixel path, the rendered pixels are kept there (after the timing) so the
// PNG encode of exactly this image can be measured in a process of its own.
// With `warm`, one untimed render first, so fonts, glyph caches and the
// redaction tiles are in place: what a render costs after the first in a process.
int renderOnce(double scale, const fs::path& pixels, bool warm)
{
    kivo::VeskDocument document = annotatedDocument();
    if (warm)
        kivo::VeskRenderer::render(document, scale);
    QElapsedTimer timer;
    timer.start();
    const double cpuStart = processCpuMilliseconds();
    QImage image = kivo::VeskRenderer::render(document, scale);
    double elapsed = double(timer.nsecsElapsed()) / 1e6;
    const double cpu = processCpuMilliseconds() - cpuStart;
    if (image.isNull())
        return 2;
    std::cout << elapsed << std::endl;
    // The step's CPU, for comparing on a loaded machine (on stderr: stdout is the wall time the driver reads).
    std::cerr << "step cpu " << cpu << " ms" << std::endl;
    if (!pixels.empty() && !image.convertToFormat(QImage::Format_RGB888).save(QString::fromStdString(pixels.string())))
        return 2;
    return 0;
}

// Builds the document and times the whole export: option check, render, encode
// and the staged write.
int exportOnce(const std::string& formatName, double scale, const fs::path& output)
{
    auto format = kivo::veskFormatFromRawValue(formatName);
    if (!format)
        return 2;
    kivo::VeskDocument document = annotatedDocument();
    QElapsedTimer timer;
    timer.start();
    try {
        kivo::VeskExporter::exportDocument(document, *format, output, 0.9, scale);
    } catch (const std::exception& error) {
        std::cerr << error.what() << std::endl;
        return 2;
    }
    std::cout << double(timer.nsecsElapsed()) / 1e6 << std::endl;
    return 0;
}

// Peak resident memory of a child with nothing but the document built, so the
// steps' own memory can be told apart from the document's.
int buildOnce()
{
    QElapsedTimer timer;
    timer.start();
    kivo::VeskDocument document = annotatedDocument();
    std::cout << double(timer.nsecsElapsed()) / 1e6 << std::endl;
    return document.annotations.size() == 110 ? 0 : 2;
}

void documentRow(const std::string& operation, const Measurement& measurement, const std::string& size)
{
    std::printf("| %-36s | %9s | %8s | %9s |\n", operation.c_str(),
        measurement.ok ? millis(measurement.milliseconds).c_str() : "failed", megabytes(measurement.peakKilobytes).c_str(),
        size.c_str());
}

void row(const std::string& operation, const Measurement& ours, const std::string& ourSize, const std::string& tool,
    const Measurement& theirs, const std::string& theirSize)
{
    std::printf("| %-28s | %9s | %8s | %9s | %-34s | %9s | %8s | %9s |\n", operation.c_str(),
        ours.ok ? millis(ours.milliseconds).c_str() : "failed", megabytes(ours.peakKilobytes).c_str(), ourSize.c_str(),
        tool.c_str(), theirs.ok ? millis(theirs.milliseconds).c_str() : "n/a", theirs.ok ? megabytes(theirs.peakKilobytes).c_str() : "-",
        theirSize.c_str());
}

// The encodes of the capture-like image against the libraries' tools, and the JPEG reads.
void encodeAndReadTable(const std::string& self, const fs::path& folder)
{
    const fs::path ppm = folder / "capture.ppm";
    const fs::path png = folder / "capture-input.png";
    const fs::path photo = folder / "photo-6000x4000.jpg";

    std::printf("Capture-like image %dx%d; median of %d runs, each in a fresh process.\n\n", captureWidth, captureHeight, runs);
    std::printf("| %-28s | %9s | %8s | %9s | %-34s | %9s | %8s | %9s |\n", "operation", "ours", "peak", "size",
        "library tool", "tool", "peak", "size");
    std::printf("|%s|%s|%s|%s|%s|%s|%s|%s|\n", std::string(30, '-').c_str(), std::string(11, '-').c_str(),
        std::string(10, '-').c_str(), std::string(11, '-').c_str(), std::string(36, '-').c_str(),
        std::string(11, '-').c_str(), std::string(10, '-').c_str(), std::string(11, '-').c_str());

    auto ours = [&](const char* format, const fs::path& output) {
        return repeat({ self, "--encode", format, ppm.string(), output.string() }, true);
    };

    {
        auto out = folder / "ours.png";
        auto theirsOut = folder / "imagemagick.png";
        auto a = ours("png", out);
        auto b = repeat({ "/usr/bin/convert", ppm.string(), theirsOut.string() }, false);
        row("PNG encode", a, fileSize(out), "convert (ImageMagick, libpng)", b, fileSize(theirsOut));
    }
    {
        auto out = folder / "ours.jpg";
        auto theirsOut = folder / "cjpeg.jpg";
        auto a = ours("jpeg", out);
        auto b = repeat({ "cjpeg", "-quality", "90", "-outfile", theirsOut.string(), ppm.string() }, false);
        row("JPEG encode, quality 0.9", a, fileSize(out), "cjpeg -quality 90", b, fileSize(theirsOut));
    }
    {
        auto out = folder / "ours.heic";
        auto theirsOut = folder / "heif-enc.heic";
        auto a = ours("heic", out);
        auto b = repeat({ "heif-enc", "-q", "90", "-o", theirsOut.string(), png.string() }, false);
        row("HEIC encode, quality 0.9", a, fileSize(out), "heif-enc -q 90 (reads PNG input)", b, fileSize(theirsOut));
    }
    {
        auto out = folder / "ours.webp";
        auto theirsOut = folder / "cwebp.webp";
        auto a = ours("webp", out);
        auto b = repeat({ "cwebp", "-quiet", "-q", "90", ppm.string(), "-o", theirsOut.string() }, false);
        row("WebP encode, quality 0.9", a, fileSize(out), "cwebp -q 90", b, fileSize(theirsOut));
    }
    {
        auto reduced = repeat({ self, "--read", photo.string(), "1024" }, true);
        auto djpegOut = folder / "djpeg-quarter.ppm";
        auto b = repeat({ "djpeg", "-scale", "1/4", "-outfile", djpegOut.string(), photo.string() }, false);
        row("JPEG 6000x4000 read, max 1024", reduced, "1024x683", "djpeg -scale 1/4 (1500x1000)", b, fileSize(djpegOut));
        auto full = repeat({ self, "--read", photo.string(), "0" }, true);
        auto djpegFull = folder / "djpeg-full.ppm";
        auto c = repeat({ "djpeg", "-outfile", djpegFull.string(), photo.string() }, false);
        row("JPEG 6000x4000 read, full", full, "6000x4000", "djpeg", c, fileSize(djpegFull));
    }
    std::printf("\nOur times cover the encode and the staged write (or the read) only; the tools'\n"
                "times are whole processes including reading their input. Peak memory is the\n"
                "process's maximum resident set (ours includes Qt and the decoded input).\n");
}

}

int main(int argc, char** argv)
{
    if (argc == 5 && std::string(argv[1]) == "--encode") {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        QGuiApplication app(argc, argv);
        return encodeOnce(argv[2], argv[3], argv[4]);
    }
    if (argc == 4 && std::string(argv[1]) == "--read") {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        QGuiApplication app(argc, argv);
        return readOnce(argv[2], std::stoi(argv[3]));
    }
    if ((argc == 4 || argc == 5) && std::string(argv[1]) == "--render") {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        QGuiApplication app(argc, argv);
        return renderOnce(std::stod(argv[2]), argv[3], argc == 5 && std::string(argv[4]) == "warm");
    }
    if (argc == 5 && std::string(argv[1]) == "--export") {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        QGuiApplication app(argc, argv);
        return exportOnce(argv[2], std::stod(argv[3]), argv[4]);
    }
    if (argc == 2 && std::string(argv[1]) == "--build-document") {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        QGuiApplication app(argc, argv);
        return buildOnce();
    }
    if (argc == 3 && std::string(argv[1]) == "--prepare") {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        QGuiApplication app(argc, argv);
        const fs::path folder = argv[2];
        // The same pixels for everyone: PPM for the tools that take it, PNG for heif-enc.
        QImage capture = captureLikeImage();
        capture.convertToFormat(QImage::Format_RGB888).save(QString::fromStdString((folder / "capture.ppm").string()));
        capture.save(QString::fromStdString((folder / "capture-input.png").string()));
        kivo::ImageToolIO::write(photoLikeImage(6000, 4000), ImageFormat::jpeg, 0.9, folder / "photo-6000x4000.jpg");
        return 0;
    }
    const bool documentOnly = argc == 3 && std::string(argv[2]) == "document";
    if (argc != 2 && !documentOnly) {
        std::cerr << "usage: ImageBenchmark <output folder> [document]\n";
        return 1;
    }
    // This process stays small: a child inherits its parent's peak resident
    // size through exec, so the inputs are made in a child of their own.
    const fs::path folder = fs::absolute(argv[1]);
    fs::create_directories(folder);
    const std::string self = fs::canonical("/proc/self/exe").string();
    if (!runProcess({ self, "--prepare", folder.string() }, false).ok) {
        std::cerr << "could not prepare the input images\n";
        return 1;
    }
    if (!documentOnly)
        encodeAndReadTable(self, folder);

    std::printf("\nAnnotated document %dx%d points (the capture above as its layer; 40 arrows and\n"
                "shapes, 20 outlined text boxes, 20 redactions, 20 counters, 10 emoji); median of\n"
                "%d runs, each in a fresh process. Times cover the step only, not building the\n"
                "document; peak memory is the whole process's.\n\n",
        captureWidth, captureHeight, runs);
    std::printf("| %-36s | %9s | %8s | %9s |\n", "operation", "time", "peak", "size");
    std::printf("|%s|%s|%s|%s|\n", std::string(38, '-').c_str(), std::string(11, '-').c_str(),
        std::string(10, '-').c_str(), std::string(11, '-').c_str());
    documentRow("document built, nothing else", repeat({ self, "--build-document" }, true), "-");
    double renderAtOne = 0;
    double encodeAtOne = 0;
    for (int scale : { 1, 2 }) {
        const std::string scaleText = std::to_string(scale);
        const fs::path pixels = folder / ("document-render-" + scaleText + "x.ppm");
        const std::string dimensions = std::to_string(captureWidth * scale) + "x" + std::to_string(captureHeight * scale);
        // Keep the pixels once, outside the timed runs, for the encode below.
        runProcess({ self, "--render", scaleText, pixels.string() }, true);
        auto render = repeat({ self, "--render", scaleText, "" }, true);
        documentRow("render, scale " + scaleText, render, dimensions);
        documentRow("render, scale " + scaleText + ", second in process", repeat({ self, "--render", scaleText, "", "warm" }, true),
            dimensions);
        const fs::path encoded = folder / ("document-render-" + scaleText + "x.png");
        auto encode = repeat({ self, "--encode", "png", pixels.string(), encoded.string() }, true);
        documentRow("PNG encode of that render", encode, fileSize(encoded));
        if (render.ok && encode.ok)
            std::printf("| %-36s | %9.2f | %8s | %9s |\n", ("render / PNG encode, scale " + scaleText).c_str(),
                render.milliseconds / encode.milliseconds, "", "");
        if (scale == 1) {
            renderAtOne = render.milliseconds;
            encodeAtOne = encode.milliseconds;
        }
    }
    for (int scale : { 1, 2 }) {
        const std::string scaleText = std::to_string(scale);
        for (kivo::VeskFormat format : kivo::allVeskFormats) {
            const std::string name(kivo::rawValue(format));
            const fs::path out = folder / ("document-" + scaleText + "x." + std::string(kivo::fileExtension(format)));
            auto exported = repeat({ self, "--export", name, scaleText, out.string() }, true);
            documentRow("export " + name + ", scale " + scaleText + (format == kivo::VeskFormat::png ? "" : ", q 0.9"),
                exported, fileSize(out));
        }
    }
    if (renderAtOne > 0 && encodeAtOne > 0)
        std::printf("\nAt scale 1 the render takes %.2f of the PNG encode of the same image (goal: below 1).\n",
            renderAtOne / encodeAtOne);
    return 0;
}
