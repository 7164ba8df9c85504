/*
 * Rebuilds a JPEG in memory without its descriptive metadata, letting Exiv2 work on the bytes
 * rather than on a file. The first phase parses the picture and notes its orientation; the second
 * clears all metadata, puts back only the colour profile and that orientation, and reads the
 * result out. The phase that fails decides the error: unreadable in the first, removalFailed in
 * the second.
 */
#include "KivoEngines/EngineStrings.h"
#include "KivoEngines/Metadata/ExivSession.h"
#include "KivoEngines/Metadata/ImageMetadataStripping.h"
#include "KivoEngines/Metadata/MetadataError.h"

#include <exiv2/exiv2.hpp>

#include <optional>

namespace kivo {

std::string stripJpegMetadata(const std::string& bytes, const std::string& fileName)
{
    prepareExiv();
    std::unique_ptr<Exiv2::Image> image;
    std::optional<long> orientation;
    try {
        image.reset(Exiv2::ImageFactory::open(reinterpret_cast<const Exiv2::byte*>(bytes.data()), long(bytes.size())).release());
        image->readMetadata();
        if (image->pixelWidth() <= 0 || image->pixelHeight() <= 0)
            throw MetadataError::unreadable(fileName);
        auto found = image->exifData().findKey(Exiv2::ExifKey("Exif.Image.Orientation"));
        if (found != image->exifData().end() && found->count() > 0)
            orientation = found->toLong();
    } catch (const MetadataError&) {
        throw;
    } catch (const std::exception&) {
        throw MetadataError::unreadable(fileName);
    }
    try {
        // The colour profile says how the pixels look: it is not descriptive.
        std::optional<Exiv2::DataBuf> profile;
        // Copied out first, because clearMetadata drops the image's own profile too.
        if (image->iccProfileDefined())
            profile.emplace(image->iccProfile()->pData_, image->iccProfile()->size_);
        image->clearMetadata();
        if (profile)
            image->setIccProfile(*profile, false);
        // Exif stores the orientation as an unsigned short, and the cast makes Exiv2 write that
        // type.
        if (orientation)
            image->exifData()["Exif.Image.Orientation"] = static_cast<std::uint16_t>(*orientation);
        image->writeMetadata();
        Exiv2::BasicIo& io = image->io();
        // Reading starts at the current position, so the stream is rewound to return the whole
        // file.
        io.seek(0, Exiv2::BasicIo::beg);
        Exiv2::DataBuf written = io.read(long(io.size()));
        return std::string(reinterpret_cast<const char*>(written.pData_), std::size_t(written.size_));
    } catch (const std::exception&) {
        throw MetadataError::removalFailed(fileName, engineString("Image metadata could not be removed."));
    }
}

}
