#pragma once

#include "Platform/Error.h"

#include <QtGui/QImage>

#include <filesystem>
#include <string_view>
#include <vector>

class QMimeData;

namespace kivo {

// Image data that is no image we can decode.
class VeskImportError : public Error {
public:
    static VeskImportError fileReadCorruptFile()
    {
        return VeskImportError("The file couldn\u2019t be opened because it isn\u2019t in the correct format.");
    }

private:
    explicit VeskImportError(const std::string& message) : Error(message) { }
};

// Imported images are at most this many pixels on their longer side.
inline constexpr int importMaxPixelSize = 8192;

// The one rule that turns image bytes into an image for the editor: upright
// (the EXIF orientation applied), the first image of a file with several, and
// scaled down to `importMaxPixelSize` on the longer side keeping its aspect.
// Throws VeskImportError::fileReadCorruptFile for anything undecodable.
QImage decodeImportImage(std::string_view bytes);

// The images of the files, in order, by the same rule; the first file that
// cannot be read or decoded throws its error and none is returned.
std::vector<QImage> readImportImageFiles(const std::vector<std::filesystem::path>& files);

// The images a drop (or a paste) carries: one per local file it names, else
// its PNG data, else its TIFF data; none when it holds none of these. Throws
// the first read or decode error; nothing is returned then.
std::vector<QImage> readImportImages(const QMimeData& data);

}
