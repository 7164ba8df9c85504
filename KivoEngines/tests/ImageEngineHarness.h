#pragma once

// Running the image engines as the family runs them: looked up in an operation
// registry by identifier and run by the job runner over real files, with
// fixtures made by ImageMagick.

#include "KivoCore/Recipes/OperationRegistry.h"
#include "KivoEngines/Image/ImageCompress.h"
#include "KivoEngines/Image/ImageConversion.h"
#include "KivoEngines/Image/ImageCrop.h"
#include "KivoEngines/Image/ImageResize.h"
#include "KivoEngines/PDF/ImagesToPDF.h"

#include "EngineJobRun.h"
#include "ImagePeers.h"
#include "testsupport/PeerRequirement.h"
#include "testsupport/ScopedEnvironment.h"
#include "testsupport/TemporaryFolder.h"

#include <QtCore/QDir>
#include <QtCore/QFile>

#include <fstream>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace kivo::test {

// The engines registered as a host registers them.
inline OperationRegistry imageEngineRegistry(std::vector<std::shared_ptr<FileOperation>> configured = {})
{
    std::vector<std::shared_ptr<FileOperation>> operations = configured;
    std::set<std::string> ids;
    for (const auto& operation : operations)
        ids.insert(operation->descriptor().id);
    auto add = [&](std::shared_ptr<FileOperation> operation) {
        if (!ids.count(operation->descriptor().id)) {
            ids.insert(operation->descriptor().id);
            operations.push_back(std::move(operation));
        }
    };
    for (auto& conversion : ImageConversion::availableConversions())
        add(conversion);
    add(std::make_shared<ImageCompress>());
    add(std::make_shared<ImageCrop>(ImageCropOptions {}));
    add(std::make_shared<ImageResize>(ImageResizeOptions {}));
    add(std::make_shared<ImagesToPDF>());
    return OperationRegistry(std::move(operations));
}

// Makes a fixture with ImageMagick: `arguments` end with the output path.
inline bool makeWithImageMagick(const QStringList& arguments)
{
    return runTool(imageMagickConvert, arguments).exitCode == 0;
}

inline bool imageMagickIsAvailable()
{
    return QFile::exists(imageMagickConvert) && QFile::exists(imageMagickIdentify);
}

// Four flat quadrants as ImageMagick draws them: red, green / blue, white.
inline QStringList quadrantArguments(int width, int height)
{
    const QString half = QStringLiteral("%1x%2").arg(width / 2).arg(height / 2);
    return { QStringLiteral("("), QStringLiteral("-size"), half, QStringLiteral("xc:#ff0000"), QStringLiteral("xc:#00ff00"), QStringLiteral("+append"), QStringLiteral(")"),
        QStringLiteral("("), QStringLiteral("-size"), half, QStringLiteral("xc:#0000ff"), QStringLiteral("xc:#ffffff"), QStringLiteral("+append"), QStringLiteral(")"),
        QStringLiteral("-append") };
}

inline std::vector<std::string> folderNames(const std::filesystem::path& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

inline std::string firstBytes(const std::filesystem::path& file, std::size_t count)
{
    QFile f(QString::fromStdString(file.string()));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.read(qint64(count)).toStdString();
}

}

namespace kivo::test {

// A JPEG whose frame header claims width x height: a few hundred bytes that
// declare gigapixels. ImageMagick writes the real file; only the size changes.
inline bool declareJpegFrameSize(const std::filesystem::path& file, int width, int height)
{
    QFile f(QString::fromStdString(file.string()));
    if (!f.open(QIODevice::ReadWrite))
        return false;
    QByteArray bytes = f.readAll();
    for (qsizetype i = 2; i + 8 < bytes.size(); ++i) {
        const auto marker = uchar(bytes[i + 1]);
        if (uchar(bytes[i]) == 0xFF && (marker == 0xC0 || marker == 0xC2)) {
            bytes[i + 5] = char(height >> 8);
            bytes[i + 6] = char(height & 0xFF);
            bytes[i + 7] = char(width >> 8);
            bytes[i + 8] = char(width & 0xFF);
            f.seek(0);
            return f.write(bytes) == bytes.size();
        }
    }
    return false;
}

// The first `keep` bytes of a file, as a download cut short leaves it.
inline bool truncateFile(const std::filesystem::path& file, std::uintmax_t keep)
{
    std::error_code error;
    std::filesystem::resize_file(file, keep, error);
    return !error;
}

}

namespace kivo::test {

// Quadrants stored as drawn and tagged to be shown turned a quarter clockwise
// (EXIF orientation 6): ImageMagick draws, exiftool tags.
inline bool makeTurnedQuadrantJpeg(const std::filesystem::path& file)
{
    QStringList arguments = quadrantArguments(64, 48);
    arguments << q(file);
    return makeWithImageMagick(arguments)
        && runTool(QStringLiteral("exiftool"), { QStringLiteral("-n"), QStringLiteral("-Orientation=6"), QStringLiteral("-overwrite_original"), q(file) }).exitCode == 0;
}

// The folders of one engine run: outputs, inputs made by the test, and the
// system temporary folder (TMPDIR) the engine's work files must leave empty.
class ImageEngineRunTest : public ::testing::Test {
protected:
    void SetUp() override { environment.set("TMPDIR", temporary.path().string()); }

    TemporaryFolder out;
    TemporaryFolder in; // made before TMPDIR points at `temporary`
    TemporaryFolder temporary;
    ScopedEnvironment environment;
};

}

namespace kivo::test {

// Three files that only look like pictures, made in `folder` from a real PNG
// and a real baseline JPEG: "cut.png" (the PNG cut in half), "page.jpg" (a web
// page under a photo's name) and "bomb.jpg" (the JPEG claiming 60,000 x 60,000
// pixels). Empty when one could not be made.
inline std::vector<std::filesystem::path> makeHostileImages(const std::filesystem::path& folder, const std::filesystem::path& png,
    const std::filesystem::path& jpeg)
{
    namespace fs = std::filesystem;
    fs::copy_file(png, folder / "cut.png");
    std::ofstream(folder / "page.jpg") << "<html><body>not a photo</body></html>";
    fs::copy_file(jpeg, folder / "bomb.jpg");
    if (!truncateFile(folder / "cut.png", fs::file_size(folder / "cut.png") / 2) || !declareJpegFrameSize(folder / "bomb.jpg", 60000, 60000))
        return {};
    return { folder / "cut.png", folder / "page.jpg", folder / "bomb.jpg" };
}

}
