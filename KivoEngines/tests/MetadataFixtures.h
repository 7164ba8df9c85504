#pragma once

// Files with known metadata, made by the real tools (ImageMagick, exiftool,
// qpdf, ffmpeg) inside the tests.

#include "KivoCore/FileItem.h"
#include "KivoEngines/tests/ImagePeers.h"
#include "testsupport/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <QtCore/QFileInfo>
#include <QtGui/QPdfWriter>
#include <QtCore/QStandardPaths>

#include <zlib.h>

#include <filesystem>
#include <fstream>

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
// Made once per test process (two tools each time would cost seconds on a
// busy machine) and copied for each test.
inline void makeTaggedJpeg(const std::filesystem::path& path)
{
    static const std::string bytes = [] {
        TemporaryFolder folder;
        const auto made = folder / "tagged.jpg";
        metadataRun(imageMagickConvert, { "-size", "64x48", "gradient:red-blue", q(made) });
        metadataRun("exiftool", { "-q", "-overwrite_original", "-Make=Kivo", "-Model=Cam", "-ExposureTime=1/250", "-FNumber=2.8",
            "-GPSLatitude=48.8584", "-GPSLatitudeRef=N", "-GPSLongitude=2.2945", "-GPSLongitudeRef=E", "-Orientation#=6",
            "-Keywords=a", "-Keywords=b", "-By-line=X", "-Artist=Someone", q(made) });
        return folder.read("tagged.jpg");
    }();
    ASSERT_FALSE(bytes.empty());
    std::ofstream(path, std::ios::binary) << bytes;
}

// A PNG that declares 60,000 x 60,000 pixels and holds none: a decoder that
// believed it would ask for 14 GB.
inline std::string hugeDeclaredPng()
{
    auto chunk = [](const std::string& type, const std::string& data) {
        std::string out;
        for (int shift = 24; shift >= 0; shift -= 8)
            out += char((data.size() >> shift) & 0xff);
        const std::string body = type + data;
        const auto crc = crc32(0, reinterpret_cast<const Bytef*>(body.data()), uInt(body.size()));
        out += body;
        for (int shift = 24; shift >= 0; shift -= 8)
            out += char((crc >> shift) & 0xff);
        return out;
    };
    const std::string header("\x00\x00\xea\x60\x00\x00\xea\x60\x08\x02\x00\x00\x00", 13);
    return std::string("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", header) + chunk("IEND", "");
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
