#pragma once

// Independent programs that check what our codecs wrote, and test pictures.

#include <QtCore/QProcess>
#include <QtCore/QStringList>
#include <QtGui/QImage>
#include <QtGui/QPainter>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace kivo::test {

struct ToolResult {
    int exitCode = -1;
    QByteArray output;
    QByteArray errors;
};

inline ToolResult runTool(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    ToolResult result;
    if (!process.waitForStarted(10000))
        return result;
    process.closeWriteChannel();
    // Generous: a peer's first start (LibreOffice making its profile) takes
    // minutes on a crowded machine. One that runs over is stopped and counts
    // as failed, never as an exit code of 0 read off a process still running.
    if (!process.waitForFinished(300000)) {
        process.kill();
        process.waitForFinished(10000);
        result.errors = "timed out after 300 s: " + process.readAllStandardError();
        return result;
    }
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.output = process.readAllStandardOutput();
    result.errors = process.readAllStandardError();
    return result;
}

inline QString q(const std::filesystem::path& path) { return QString::fromStdString(path.string()); }

// ImageMagick's own decoders (not the sandbox's stand-in on PATH).
inline const QString imageMagickConvert = QStringLiteral("/usr/bin/convert");
inline const QString imageMagickIdentify = QStringLiteral("/usr/bin/identify");

// "<FORMAT> <width> <height>" as ImageMagick identifies the first frame.
inline std::string identify(const std::filesystem::path& file)
{
    auto result = runTool(imageMagickIdentify, { QStringLiteral("-format"), QStringLiteral("%m %w %h\\n"), q(file) });
    if (result.exitCode != 0)
        return "failed: " + result.errors.toStdString();
    return result.output.split('\n').first().toStdString();
}

// The first frame decoded by ImageMagick as non-premultiplied RGBA bytes.
inline QImage decodeWithImageMagick(const std::filesystem::path& file, QSize size)
{
    auto result = runTool(imageMagickConvert, { q(file) + QStringLiteral("[0]"), QStringLiteral("-depth"), QStringLiteral("8"), QStringLiteral("rgba:-") });
    if (result.exitCode != 0 || result.output.size() != qsizetype(size.width()) * size.height() * 4)
        return {};
    QImage image(size, QImage::Format_RGBA8888);
    for (int y = 0; y < size.height(); ++y)
        std::memcpy(image.scanLine(y), result.output.constData() + qsizetype(y) * size.width() * 4, size_t(size.width()) * 4);
    return image;
}

// Mean absolute difference per channel (0...255) over R, G, B and A.
inline double meanDifference(const QImage& a, const QImage& b)
{
    if (a.size() != b.size() || a.isNull())
        return 255;
    QImage x = a.convertToFormat(QImage::Format_RGBA8888);
    QImage y = b.convertToFormat(QImage::Format_RGBA8888);
    double total = 0;
    for (int row = 0; row < x.height(); ++row) {
        const uchar* p = x.constScanLine(row);
        const uchar* r = y.constScanLine(row);
        for (int i = 0; i < x.width() * 4; ++i)
            total += std::abs(int(p[i]) - int(r[i]));
    }
    return total / (double(x.width()) * x.height() * 4);
}

// An opaque picture with smooth areas and hard edges, like a screenshot.
inline QImage screenshotLike(int width, int height)
{
    QImage image(width, height, QImage::Format_RGBA8888_Premultiplied);
    for (int y = 0; y < height; ++y) {
        uchar* line = image.scanLine(y);
        for (int x = 0; x < width; ++x) {
            line[4 * x + 0] = uchar(x * 255 / std::max(width - 1, 1));
            line[4 * x + 1] = uchar(y * 255 / std::max(height - 1, 1));
            line[4 * x + 2] = 160;
            line[4 * x + 3] = 255;
        }
    }
    QPainter painter(&image);
    painter.fillRect(QRect(width / 8, height / 8, width / 3, height / 3), QColor(250, 250, 250));
    painter.fillRect(QRect(width / 2, height / 2, width / 4, height / 6), QColor(20, 30, 40));
    painter.end();
    return image;
}

// Four flat quadrants: red top left, green top right, blue bottom left, white
// bottom right; used to see where a corner ends up after orientation.
inline QImage quadrants(int width, int height)
{
    QImage image(width, height, QImage::Format_RGBX8888);
    QPainter painter(&image);
    painter.fillRect(QRect(0, 0, width / 2, height / 2), Qt::red);
    painter.fillRect(QRect(width / 2, 0, width - width / 2, height / 2), Qt::green);
    painter.fillRect(QRect(0, height / 2, width / 2, height - height / 2), Qt::blue);
    painter.fillRect(QRect(width / 2, height / 2, width - width / 2, height - height / 2), Qt::white);
    painter.end();
    return image;
}

// Which quadrant colour a pixel is closest to: 'r', 'g', 'b' or 'w'.
inline char quadrantAt(const QImage& image, int x, int y)
{
    QColor c = image.pixelColor(x, y);
    if (c.red() > 200 && c.green() > 200 && c.blue() > 200)
        return 'w';
    if (c.red() > 200)
        return 'r';
    if (c.green() > 200)
        return 'g';
    if (c.blue() > 200)
        return 'b';
    return '?';
}

}
