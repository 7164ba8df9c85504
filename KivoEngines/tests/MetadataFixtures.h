#pragma once

// Files with known metadata, made by the real tools (ImageMagick, exiftool,
// qpdf, ffmpeg) inside the tests.

#include "KivoCore/FileItem.h"
#include "KivoEngines/tests/ImagePeers.h"

#include <QtCore/QFileInfo>
#include <QtGui/QPdfWriter>
#include <QtCore/QStandardPaths>

#include <filesystem>

namespace kivo::test {

inline bool metadataToolAvailable(const char* program)
{
    return !QStandardPaths::findExecutable(QString::fromLatin1(program)).isEmpty();
}

inline bool metadataPeersAvailable()
{
    for (const char* tool : { "exiftool", "qpdf", "ffmpeg", "ffprobe" })
        if (!metadataToolAvailable(tool))
            return false;
    return QFileInfo::exists(imageMagickConvert);
}

// Runs a tool and says what went wrong when it did.
inline void metadataRun(const QString& program, const QStringList& arguments)
{
    auto result = runTool(program, arguments);
    ASSERT_EQ(result.exitCode, 0) << program.toStdString() << ": " << result.errors.toStdString();
}

inline FileItem metadataItem(const std::filesystem::path& path, FileKind kind)
{
    return FileItem(QUrl::fromLocalFile(q(path)), kind, std::nullopt);
}

// A 64 x 48 JPEG with camera, exposure, GPS and IPTC entries and orientation 6.
inline void makeTaggedJpeg(const std::filesystem::path& path)
{
    metadataRun(imageMagickConvert, { "-size", "64x48", "gradient:red-blue", q(path) });
    metadataRun("exiftool", { "-q", "-overwrite_original", "-Make=Kivo", "-Model=Cam", "-ExposureTime=1/250", "-FNumber=2.8",
        "-GPSLatitude=48.8584", "-GPSLatitudeRef=N", "-GPSLongitude=2.2945", "-GPSLongitudeRef=E", "-Orientation#=6",
        "-Keywords=a", "-Keywords=b", "-By-line=X", "-Artist=Someone", q(path) });
}

// A PDF of `pages` A6 pages, drawn by Qt, each with its number on it.
inline void makePdf(const std::filesystem::path& path, int pages = 1)
{
    QPdfWriter writer(q(path));
    writer.setPageSize(QPageSize(QPageSize::A6));
    QPainter painter(&writer);
    for (int page = 1; page <= pages; ++page) {
        if (page > 1)
            writer.newPage();
        painter.drawText(QPointF(100, 200), QString::number(page));
    }
}

// A one-second 160 x 120 video with a title and an artist.
inline void makeTaggedVideo(const std::filesystem::path& path)
{
    metadataRun("ffmpeg", { "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=duration=1:size=160x120:rate=10",
        "-f", "lavfi", "-i", "sine=duration=1", "-c:v", "mpeg4", "-c:a", "aac", "-shortest",
        "-metadata", "title=Hello", "-metadata", "artist=Me", "-metadata:s:a:0", "language=fra", q(path) });
}

}
