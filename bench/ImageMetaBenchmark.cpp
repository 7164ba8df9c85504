// Metadata, QR and text benchmark: the same files through our engines and
// through the tools people would otherwise use, in one run.
//
//   ImageMetaBenchmark <work folder>
//
// - QR: a 3840 x 2160 screenshot holding three codes (qrencode, placed by
//   ImageMagick), read by ImageQRCode::findCodes after ImageToolIO::read,
//   against `zbarimg -q --raw`.
// - Text: an A4 page at 200 dpi of known text drawn by Qt, through the
//   TextRecognition job, against the `tesseract` command (same data, same
//   text compared).
// - Metadata removal: a 24 MP JPEG tagged by exiftool, through MetadataRemoval,
//   against `exiftool -all= -o`.
//
// Prints the median wall time of three runs of each.

#include "KivoEngines/Image/ImageQRCode.h"
#include "KivoEngines/Image/ImageToolIO.h"
#include "KivoEngines/Metadata/MetadataRemoval.h"
#include "KivoEngines/TextRecognition/TextRecognition.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QProcess>
#include <QtGui/QGuiApplication>
#include <QtGui/QPainter>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <vector>

namespace {

namespace fs = std::filesystem;
// Odd, so the sorted times have a true middle one.
constexpr int benchRuns = 3;

QString benchPath(const fs::path& path) { return QString::fromStdString(path.string()); }

// Runs a program to its end and returns what it wrote to standard output. The wait is capped at
// 600000 ms, ten minutes. A failure is reported on stderr but does not stop the benchmark: the
// caller still gets whatever was printed.
QByteArray benchTool(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    process.waitForFinished(600000);
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        std::fprintf(stderr, "%s failed: %s\n", qPrintable(program), process.readAllStandardError().constData());
    return process.readAllStandardOutput();
}

// Times each call of work separately and takes the middle of the sorted times, so one slow run,
// such as a first one with cold caches, does not shift the figure. With 30, 12 and 14 ms the
// result is times[1], 14 ms.
double benchMedianMilliseconds(const std::function<void()>& work)
{
    std::vector<double> times;
    for (int run = 0; run < benchRuns; ++run) {
        QElapsedTimer timer;
        timer.start();
        work();
        times.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

// The last column is our time divided by the peer's, so below 1 means ours was faster: 50 ms
// against 200 ms prints 0.25x.
void benchRow(const char* task, double ours, const char* peer, double theirs)
{
    std::printf("| %-44s | %9.0f ms | %-26s | %9.0f ms | %5.2fx |\n", task, ours, peer, theirs, ours / theirs);
}

// Builds the screenshot outside the timing, then times both readers on the same PNG. The found
// counts come from the last run and stand in the row, so a fast time with missed codes shows.
void benchQr(const fs::path& folder)
{
    QStringList compose { "-size", "3840x2160", "gradient:#f0f0f0-#c8d0e0" };
    const std::pair<const char*, QPoint> codes[] = { { "https://example.com/first", { 300, 200 } },
        { "second code text", { 2500, 900 } }, { "third: 42", { 1200, 1700 } } };
    for (std::size_t i = 0; i < 3; ++i) {
        const QString code = benchPath(folder / ("code" + std::to_string(i) + ".png"));
        benchTool("qrencode", { "-s", "6", "-m", "2", "-o", code, codes[i].first });
        // ImageMagick works through its arguments in order: each code is loaded, given its offset
        // and merged into the picture so far before the next one is loaded. The output path
        // therefore has to come last.
        compose << code << "-geometry" << QStringLiteral("+%1+%2").arg(codes[i].second.x()).arg(codes[i].second.y()) << "-composite";
    }
    const fs::path screen = folder / "screen-4k.png";
    compose << benchPath(screen);
    benchTool("/usr/bin/convert", compose);
    std::size_t found = 0;
    // Reading the PNG is inside the timed work because zbarimg also has to decode the file.
    double ours = benchMedianMilliseconds([&] { found = kivo::ImageQRCode::findCodes(kivo::ImageToolIO::read(screen)).size(); });
    QByteArray zbar;
    double theirs = benchMedianMilliseconds([&] { zbar = benchTool("zbarimg", { "-q", "--raw", benchPath(screen) }); });
    // With --raw, zbarimg prints one line for each code, so newlines count its finds.
    benchRow(("QR, 4K screenshot, 3 codes (found " + std::to_string(found) + ")").c_str(), ours, ("zbarimg (found " + std::to_string(zbar.count('\n')) + ")").c_str(), theirs);
}

void benchText(const fs::path& folder)
{
    // A4 at 200 dpi: 1654 x 2339 pixels.
    QImage page(1654, 2339, QImage::Format_RGB32);
    page.fill(Qt::white);
    QPainter painter(&page);
    QFont font(QStringLiteral("DejaVu Serif"));
    font.setPixelSize(33);
    painter.setFont(font);
    const char* words[] = { "The", "quick", "brown", "fox", "jumps", "over", "the", "lazy", "dog", "while", "seven", "clocks", "strike", "noon" };
    for (int line = 0; line < 40; ++line) {
        QString text;
        for (int word = 0; word < 9; ++word)
            text += QString::fromLatin1(words[(line * 5 + word) % 14]) + ' ';
        painter.drawText(QPoint(160, 200 + line * 50), text.trimmed());
    }
    painter.end();
    const fs::path file = folder / "a4-200dpi.png";
    page.save(benchPath(file));
    // Built once, outside the timing, and used for all three runs; the command starts a new
    // process each time.
    kivo::TextRecognition recognition(kivo::OCROptions { "eng", true });
    kivo::FileItem item(QUrl::fromLocalFile(benchPath(file)), kivo::FileKind::image, std::nullopt);
    std::string ours;
    double ourTime = benchMedianMilliseconds([&] { ours = recognition.runResult({ { item }, std::nullopt }, {}).text.value_or(""); });
    QByteArray theirs;
    // The command runs with one thread, as our recognizing thread does.
    qputenv("OMP_THREAD_LIMIT", "1");
    double theirTime = benchMedianMilliseconds([&] { theirs = benchTool("tesseract", { benchPath(file), "-", "-l", "eng" }); });
    // Child processes inherit this environment, so the limit is lifted before any later tool
    // starts.
    qunsetenv("OMP_THREAD_LIMIT");
    // simplified() turns every run of whitespace, line breaks included, into one space, so only
    // the words and their order are compared, not the layout.
    const bool same = QString::fromStdString(ours).simplified() == QString::fromUtf8(theirs).simplified();
    if (!same) {
        std::ofstream(folder / "text-ours.txt") << ours;
        std::ofstream(folder / "text-tesseract.txt") << theirs.toStdString();
    }
    benchRow(same ? "Text, A4 at 200 dpi, 40 lines (same text)" : "Text, A4 at 200 dpi, 40 lines (TEXT DIFFERS)", ourTime, "tesseract -l eng (1 thread)", theirTime);
}

void benchRemoval(const fs::path& folder)
{
    const fs::path photo = folder / "photo-24mp.jpg";
    // A noisy 6000 x 4000 picture compresses like a photograph (about 10 MB at quality 90).
    QImage pixels(6000, 4000, QImage::Format_RGB32);
    // The fixed seed gives the same picture on every run of the program.
    std::uint32_t state = 12345;
    for (int y = 0; y < pixels.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(pixels.scanLine(y));
        for (int x = 0; x < pixels.width(); ++x) {
            state = state * 1664525u + 1013904223u;
            // The top five bits give noise from 0 to 31. Added to x / 24, at most 249, it can
            // reach 280, which the mask wraps to 24.
            const int noise = int(state >> 27);
            line[x] = qRgb((x / 24 + noise) & 255, (y / 16 + noise) & 255, ((x + y) / 40) & 255);
        }
    }
    pixels.save(benchPath(photo), "JPEG", 90);
    benchTool("exiftool", { "-q", "-overwrite_original", "-Make=Kivo", "-Model=Bench", "-GPSLatitude=48.85", "-GPSLatitudeRef=N",
        "-Artist=Someone", "-Orientation#=6", benchPath(photo) });
    const fs::path outputs = folder / "cleaned";
    kivo::MetadataRemoval removal;
    kivo::FileItem item(QUrl::fromLocalFile(benchPath(photo)), kivo::FileKind::image, std::nullopt);
    double ours = benchMedianMilliseconds([&] {
        // Every run starts with an empty output folder, so no earlier result is in the way; this
        // clearing counts in our time.
        fs::remove_all(outputs);
        fs::create_directories(outputs);
        removal.run({ { item }, QUrl::fromLocalFile(benchPath(outputs)) }, {});
    });
    double theirs = benchMedianMilliseconds([&] {
        // exiftool -o refuses to write over an existing file, so the second run would fail without
        // this.
        fs::remove(folder / "exiftool-out.jpg");
        benchTool("exiftool", { "-q", "-all=", "-o", benchPath(folder / "exiftool-out.jpg"), benchPath(photo) });
    });
    benchRow("Metadata removal, 24 MP JPEG (noisy, quality 90)", ours, "exiftool -all= -o", theirs);
}

}

int main(int argc, char** argv)
{
    // Drawing text with QPainter needs the application object. It also takes Qt's own options out
    // of argv, so the arguments are checked after it.
    QGuiApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: ImageMetaBenchmark <work folder>\n");
        return 2;
    }
    const fs::path folder = argv[1];
    fs::create_directories(folder);
    // Unbuffered, so rows appear as they finish and in order with the failure messages on stderr.
    // It has to come before the first output.
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    std::printf("| task | ours | peer | peer time | ours / peer |\n|---|---|---|---|---|\n");
    benchQr(folder);
    benchText(folder);
    benchRemoval(folder);
    return 0;
}
