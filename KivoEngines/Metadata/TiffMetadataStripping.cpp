/*
 * Cleans a TIFF by decoding each frame and writing it into a new file in memory. Besides the
 * pixels and their layout, a frame carries over its orientation and resolution tags; other tags
 * are left behind simply because they are not read. stripTiffMetadata steps through the source's
 * directories and hands each result of tiffStripReadFrame straight to tiffStripWriteFrame, so one
 * frame is held at a time. A frame that fails ends the whole job with a MetadataError, and no
 * partial result is returned.
 */
#include "KivoCore/Jobs/CurrentTask.h"
#include "KivoEngines/EngineStrings.h"
#include "KivoEngines/Metadata/ImageMetadataStripping.h"
#include "KivoEngines/Image/ImagePixelBudget.h"
#include "KivoEngines/Image/LargeImage.h"
#include "KivoEngines/Metadata/MetadataError.h"
#include "KivoEngines/Image/TiffMemoryFile.h"

#include <QtGui/QImage>

#include <cstring>
#include <optional>
#include <vector>

namespace kivo {

namespace {

// What one frame keeps besides its pixels.
struct TiffStripFrame {
    QImage pixels; // as stored, not turned upright
    // An empty optional, here and below, means that the source lacks the tag, and the copy then
    // gets none set from it.
    std::optional<std::uint16_t> orientation;
    std::optional<float> xResolution;
    std::optional<float> yResolution;
    std::optional<std::uint16_t> resolutionUnit;
};

TiffStripFrame tiffStripReadFrame(TIFF* tiff, const std::string& fileName)
{
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    char message[1024] = {};
    // The size has to pass the pixel budget before memory for the pixels is requested.
    if (!TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width) || !TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height)
        || !ImagePixelBudget::allows(width, height) || !TIFFRGBAImageOK(tiff, message))
        throw MetadataError::unreadable(fileName);
    TiffStripFrame frame;
    std::uint16_t orientation = 0;
    if (TIFFGetField(tiff, TIFFTAG_ORIENTATION, &orientation))
        frame.orientation = orientation;
    float resolution = 0;
    if (TIFFGetField(tiff, TIFFTAG_XRESOLUTION, &resolution))
        frame.xResolution = resolution;
    if (TIFFGetField(tiff, TIFFTAG_YRESOLUTION, &resolution))
        frame.yResolution = resolution;
    std::uint16_t unit = 0;
    if (TIFFGetField(tiff, TIFFTAG_RESOLUTIONUNIT, &unit))
        frame.resolutionUnit = unit;
    std::uint16_t extraCount = 0;
    std::uint16_t* extra = nullptr;
    const bool hasAlpha = TIFFGetField(tiff, TIFFTAG_EXTRASAMPLES, &extraCount, &extra) && extraCount > 0;
    // libtiff's RGBA reader delivers colours already multiplied by alpha, so the image must be
    // labelled premultiplied for the conversion at the end to undo it.
    QImage image = LargeImage::create(int(width), int(height), hasAlpha ? QImage::Format_RGBA8888_Premultiplied : QImage::Format_RGBX8888);
    // libtiff fills the buffer as one unbroken run of 32-bit pixels, so rows must have no padding:
    // a width of 100 needs exactly 400 bytes per line.
    if (image.isNull() || image.bytesPerLine() != qsizetype(width) * 4)
        throw MetadataError::unreadable(fileName);
    // Asking for the frame in its own orientation leaves the rows as stored:
    // the orientation stays a property of the file, as it was.
    const int stored = frame.orientation.value_or(ORIENTATION_TOPLEFT);
    if (!TIFFReadRGBAImageOriented(tiff, width, height, reinterpret_cast<std::uint32_t*>(image.bits()), stored, 0))
        throw MetadataError::unreadable(fileName);
    frame.pixels = hasAlpha ? image.convertToFormat(QImage::Format_RGBA8888) : image.convertToFormat(QImage::Format_RGB888);
    return frame;
}

bool tiffStripWriteFrame(TIFF* tiff, const TiffStripFrame& frame)
{
    // The pixel format chosen when the frame was read tells whether there is alpha. Layout and
    // tags are set before the rows, since libtiff refuses many tag changes once image data has
    // been written.
    setTiffRgbLayout(tiff, frame.pixels.width(), frame.pixels.height(), frame.pixels.format() == QImage::Format_RGBA8888);
    if (frame.orientation)
        TIFFSetField(tiff, TIFFTAG_ORIENTATION, *frame.orientation);
    if (frame.xResolution)
        TIFFSetField(tiff, TIFFTAG_XRESOLUTION, *frame.xResolution);
    if (frame.yResolution)
        TIFFSetField(tiff, TIFFTAG_YRESOLUTION, *frame.yResolution);
    if (frame.resolutionUnit)
        TIFFSetField(tiff, TIFFTAG_RESOLUTIONUNIT, *frame.resolutionUnit);
    return writeTiffRgbRows(tiff, frame.pixels);
}

}

std::string stripTiffMetadata(const std::string& bytes, const std::string& fileName)
{
    TiffMemoryFile input { bytes };
    // The "m" keeps libtiff from memory-mapping the input.
    TiffHandle source = openTiffMemory(input, "rm");
    if (!source)
        throw MetadataError::unreadable(fileName);
    // The buffers are declared before the handles using them, so they are destroyed later, also
    // when an exception unwinds.
    std::string out;
    TiffMemoryFile output;
    output.output = &out;
    TiffHandle destination = openTiffMemory(output, "w");
    if (!destination)
        throw MetadataError::removalFailed(fileName, engineString("This image format cannot be written."));
    // Opening has already loaded the first directory, so the step to the next comes after the
    // work; it yields 0 when there is none.
    do {
        CurrentTask::checkCancellation();
        if (!tiffStripWriteFrame(destination.get(), tiffStripReadFrame(source.get(), fileName)))
            throw MetadataError::removalFailed(fileName, engineString("The cleaned image could not be written."));
    } while (TIFFReadDirectory(source.get()));
    // Closing makes libtiff write out what it still holds, so the result may be examined only
    // after this.
    destination.reset();
    if (out.empty())
        throw MetadataError::removalFailed(fileName, engineString("The cleaned image could not be written."));
    return out;
}

}
