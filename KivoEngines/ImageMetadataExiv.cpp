/*
 * Moves EXIF tags between files through Exiv2: out of a source as a TIFF-structured block, from a
 * block into an XMP packet, and from a block into an encoded TIFF. Blocks are filtered both when
 * they are read from a file and when they are decoded again, so the listed layout tags stay out
 * even of a block made elsewhere. The public functions call prepareExiv first and turn an Exiv2
 * exception into their empty or unchanged result.
 */
#include "KivoEngines/ImageMetadataExiv.h"

#include "KivoEngines/ExivSession.h"

#include <exiv2/exiv2.hpp>

#include <algorithm>
#include <array>
#include <limits>
#include <memory>

namespace kivo {

namespace ImageMetadataExiv {

namespace {

// First-directory tags that say how a file's own pixels are laid out.
constexpr std::array<std::uint16_t, 28> exivLayoutTags {
    0x00FE, 0x00FF, 0x0100, 0x0101, 0x0102, 0x0103, 0x0106, 0x010A, 0x0111, 0x0115, 0x0116, 0x0117, 0x011C, 0x013D,
    0x0140, 0x0142, 0x0143, 0x0144, 0x0145, 0x014A, 0x0152, 0x0153, 0x015B, 0x0201, 0x0202, 0x0211, 0x0212, 0x0213,
};

// In Exiv2's "Image" group, the first directory, tags are dropped one by one; groups such as
// "Image2", "SubImage1" and "Thumbnail" go whole. Others, such as "Photo" and "GPSInfo", are kept.
bool exivDescribesTheSourceOnly(const Exiv2::Exifdatum& datum)
{
    const std::string group = datum.groupName();
    if (group == "Image")
        return std::find(exivLayoutTags.begin(), exivLayoutTags.end(), datum.tag()) != exivLayoutTags.end()
            || datum.tag() == 0x02BC /* XMP packet */ || datum.tag() == 0x83BB /* IPTC */ || datum.tag() == 0x8773 /* ICC profile */;
    // Thumbnails and further pictures of the source.
    return group == "Thumbnail" || group.rfind("SubImage", 0) == 0 || group.rfind("SubThumb", 0) == 0
        || (group.rfind("Image", 0) == 0 && group.size() > 5);
}

void exivDropSourceOnlyTags(Exiv2::ExifData& data)
{
    for (auto it = data.begin(); it != data.end();) {
        // erase() returns the next entry, so the iterator is advanced by hand just for a kept one.
        if (exivDescribesTheSourceOnly(*it))
            it = data.erase(it);
        else
            ++it;
    }
}

std::unique_ptr<Exiv2::Image> exivOpen(std::string_view bytes)
{
    // The size is passed on as a long, which is 32 bits on some platforms. Unreadable bytes make
    // Exiv2 throw, so callers keep this inside their try blocks.
    if (bytes.empty() || bytes.size() > std::size_t(std::numeric_limits<long>::max()))
        return nullptr;
    auto image = Exiv2::ImageFactory::open(reinterpret_cast<const Exiv2::byte*>(bytes.data()), long(bytes.size()));
    image->readMetadata();
    return std::unique_ptr<Exiv2::Image>(image.release());
}

bool exivDecode(const std::string& tiffBlock, Exiv2::ExifData& data)
{
    // A TIFF header takes 8 bytes, and the size is handed to the parser as 32 bits.
    if (tiffBlock.size() < 8 || tiffBlock.size() > std::numeric_limits<std::uint32_t>::max())
        return false;
    Exiv2::ExifParser::decode(data, reinterpret_cast<const Exiv2::byte*>(tiffBlock.data()), std::uint32_t(tiffBlock.size()));
    exivDropSourceOnlyTags(data);
    return !data.empty();
}

}

std::optional<std::string> exifBlockOf(std::string_view fileBytes)
{
    prepareExiv();
    try {
        auto image = exivOpen(fileBytes);
        if (!image)
            return std::nullopt;
        Exiv2::ExifData data = image->exifData();
        exivDropSourceOnlyTags(data);
        if (data.empty())
            return std::nullopt;
        Exiv2::Blob block;
        // With no original block given, the block is built afresh from `data`. An unset byte order
        // falls back to little-endian.
        Exiv2::ExifParser::encode(block, nullptr, 0, image->byteOrder() == Exiv2::bigEndian ? Exiv2::bigEndian : Exiv2::littleEndian, data);
        if (block.empty())
            return std::nullopt;
        return std::string(reinterpret_cast<const char*>(block.data()), block.size());
    } catch (const std::exception&) {
        // Metadata we cannot read is metadata we do not carry; the picture still converts.
        return std::nullopt;
    }
}

std::string xmpPacketOf(const std::string& tiffBlock)
{
    prepareExiv();
    try {
        Exiv2::ExifData exif;
        if (!exivDecode(tiffBlock, exif))
            return {};
        Exiv2::XmpData xmp;
        Exiv2::copyExifToXmp(exif, xmp);
        std::string packet;
        if (xmp.empty() || Exiv2::XmpParser::encode(packet, xmp, Exiv2::XmpParser::useCompactFormat) != 0)
            return {};
        return packet;
    } catch (const std::exception&) {
        return {};
    }
}

std::string tiffCarryingExif(std::string encodedTiff, const std::string& tiffBlock)
{
    prepareExiv();
    try {
        Exiv2::ExifData carried;
        if (!exivDecode(tiffBlock, carried))
            return encodedTiff;
        auto image = exivOpen(encodedTiff);
        if (!image)
            return encodedTiff;
        Exiv2::ExifData& own = image->exifData();
        // A carried tag replaces the file's own one of the same key. exivDecode has removed the
        // source's layout tags, so a width of 800 stays 800 even if the source said 4000.
        for (const Exiv2::Exifdatum& datum : carried)
            own[datum.key()].setValue(&datum.value());
        image->writeMetadata();
        Exiv2::BasicIo& io = image->io();
        // Writing may leave the position elsewhere, and the read has to start from the first byte.
        io.seek(0, Exiv2::BasicIo::beg);
        Exiv2::DataBuf written = io.read(long(io.size()));
        if (written.size_ <= 0)
            return encodedTiff;
        return std::string(reinterpret_cast<const char*>(written.pData_), std::size_t(written.size_));
    } catch (const std::exception&) {
        return encodedTiff;
    }
}

}

}
