/*
 * Reads, filters and writes picture metadata through Exiv2, working on files held in memory. On
 * the source's side, exifBlockOf and descriptionsOf open the file, drop what is true of its own
 * pixels only, and return plain byte strings. On the output's side, xmpPacketOf merges those
 * strings into one XMP packet, while carryingDescriptions and tiffCarryingExif write them into an
 * encoded file. The helpers do not call prepareExiv themselves, so a public function must do so
 * before using them, and it must also catch what Exiv2 throws.
 */
#include "KivoEngines/Metadata/ImageMetadataExiv.h"

#include "KivoEngines/Metadata/ExivSession.h"

#include <exiv2/exiv2.hpp>

#include <algorithm>
#include <array>
#include <limits>
#include <iterator>
#include <memory>
#include <string_view>

namespace kivo {

namespace ImageMetadataExiv {

namespace {

// First-directory tags that say how a file's own pixels are laid out.
constexpr std::array<std::uint16_t, 28> exivLayoutTags {
    0x00FE, 0x00FF, 0x0100, 0x0101, 0x0102, 0x0103, 0x0106, 0x010A, 0x0111, 0x0115, 0x0116, 0x0117, 0x011C, 0x013D,
    0x0140, 0x0142, 0x0143, 0x0144, 0x0145, 0x014A, 0x0152, 0x0153, 0x015B, 0x0201, 0x0202, 0x0211, 0x0212, 0x0213,
};

// The group name tells which directory a tag came from: "Image" is the first one, where only
// listed tags are dropped, while "Image2" or "SubImage1" belongs to another picture and goes
// entirely. The orientation, 0x0112, is not in the list and stays. XMP and IPTC are dropped here
// because they travel separately, as Descriptions.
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

// Erasing invalidates the iterator, so the loop goes on from the one erase returns and steps
// forward only past a tag it keeps.
void exivDropSourceOnlyTags(Exiv2::ExifData& data)
{
    for (auto it = data.begin(); it != data.end();) {
        if (exivDescribesTheSourceOnly(*it))
            it = data.erase(it);
        else
            ++it;
    }
}

// Returns null for empty input or a size that does not fit the long Exiv2 takes; for bytes it does
// not recognise Exiv2 throws instead. The metadata is read at once because a later writeMetadata
// writes the sets held in this object, and sets never read would be missing from the file.
std::unique_ptr<Exiv2::Image> exivOpen(std::string_view bytes)
{
    if (bytes.empty() || bytes.size() > std::size_t(std::numeric_limits<long>::max()))
        return nullptr;
    auto image = Exiv2::ImageFactory::open(reinterpret_cast<const Exiv2::byte*>(bytes.data()), long(bytes.size()));
    image->readMetadata();
    return std::unique_ptr<Exiv2::Image>(image.release());
}

// XMP properties that describe the source's own pixels or hold its thumbnails.
bool exivXmpDescribesTheSourceOnly(const std::string& key)
{
    static constexpr std::array<std::string_view, 10> sourceOnly {
        "Xmp.tiff.Orientation", "Xmp.tiff.ImageWidth", "Xmp.tiff.ImageLength", "Xmp.tiff.BitsPerSample", "Xmp.tiff.Compression",
        "Xmp.tiff.PhotometricInterpretation", "Xmp.tiff.SamplesPerPixel", "Xmp.exif.PixelXDimension", "Xmp.exif.PixelYDimension",
        "Xmp.xmp.Thumbnails",
    };
    return std::any_of(sourceOnly.begin(), sourceOnly.end(), [&](std::string_view prefix) {
        // The character after the prefix must end the name or open an element or field:
        // "Xmp.xmp.Thumbnails[1]" matches, a longer name that merely begins the same way does not.
        return key.compare(0, prefix.size(), prefix) == 0 && (key.size() == prefix.size() || key[prefix.size()] == '[' || key[prefix.size()] == '/');
    });
}

// Properties in `from` win over the same ones in `into`. Clearing and adding are separate passes
// because one structure can span several keys: for "Xmp.a.b[1]/c" and "Xmp.a.b[1]/d" the base is
// "Xmp.a.b" both times, so adding within the first pass would let the second key erase what the
// first had just added.
void exivMergeXmp(Exiv2::XmpData& into, const Exiv2::XmpData& from)
{
    for (const Exiv2::Xmpdatum& datum : from) {
        const std::string& key = datum.key();
        // An array or structure from `from` replaces the whole one in `into`.
        const std::string base = key.substr(0, key.find_first_of("[/"));
        for (auto it = into.begin(); it != into.end();) {
            const std::string& own = it->key();
            if (own == base || (own.compare(0, base.size(), base) == 0 && own.size() > base.size() && (own[base.size()] == '[' || own[base.size()] == '/')))
                it = into.erase(it);
            else
                ++it;
        }
    }
    for (const Exiv2::Xmpdatum& datum : from)
        into.add(datum);
}

// False means there is nothing to carry: the block is shorter than the 8-byte TIFF header, too
// large for the 32-bit size Exiv2 takes, or left with no tags after filtering. An empty block
// therefore needs no check by the callers.
bool exivDecode(const std::string& tiffBlock, Exiv2::ExifData& data)
{
    if (tiffBlock.size() < 8 || tiffBlock.size() > std::numeric_limits<std::uint32_t>::max())
        return false;
    Exiv2::ExifParser::decode(data, reinterpret_cast<const Exiv2::byte*>(tiffBlock.data()), std::uint32_t(tiffBlock.size()));
    exivDropSourceOnlyTags(data);
    return !data.empty();
}

// The image's file after writing its metadata; `unchanged` when nothing came out.
std::string exivWritten(Exiv2::Image& image, std::string unchanged)
{
    image.writeMetadata();
    Exiv2::BasicIo& io = image.io();
    // Reading starts at the current position, so without the rewind the front of the file could be
    // missing.
    io.seek(0, Exiv2::BasicIo::beg);
    Exiv2::DataBuf written = io.read(long(io.size()));
    if (written.size_ <= 0)
        return unchanged;
    return std::string(reinterpret_cast<const char*>(written.pData_), std::size_t(written.size_));
}

}

std::optional<std::string> exifBlockOf(std::string_view fileBytes)
{
    prepareExiv();
    try {
        auto image = exivOpen(fileBytes);
        if (!image)
            return std::nullopt;
        // A copy, so the filtering leaves the image's own set alone.
        Exiv2::ExifData data = image->exifData();
        exivDropSourceOnlyTags(data);
        if (data.empty())
            return std::nullopt;
        Exiv2::Blob block;
        // No earlier block is passed in, so Exiv2 builds a new one from the tags. The source's
        // byte order is kept; when the image reports none, little-endian is used.
        Exiv2::ExifParser::encode(block, nullptr, 0, image->byteOrder() == Exiv2::bigEndian ? Exiv2::bigEndian : Exiv2::littleEndian, data);
        if (block.empty())
            return std::nullopt;
        return std::string(reinterpret_cast<const char*>(block.data()), block.size());
    } catch (const std::exception&) {
        // Metadata we cannot read is metadata we do not carry; the picture still converts.
        return std::nullopt;
    }
}

// The IPTC records are taken whole, the XMP only after filtering. An exception at any step gives
// back an empty result, even when the IPTC had already been collected.
Descriptions descriptionsOf(std::string_view fileBytes)
{
    prepareExiv();
    Descriptions descriptions;
    try {
        auto image = exivOpen(fileBytes);
        // An XML file (an SVG) is a picture's source, not its descriptions.
        if (!image || image->imageType() == Exiv2::ImageType::xmp)
            return descriptions;
        if (!image->iptcData().empty()) {
            const Exiv2::DataBuf records = Exiv2::IptcParser::encode(image->iptcData());
            if (records.size_ > 0)
                descriptions.iptc.assign(reinterpret_cast<const char*>(records.pData_), std::size_t(records.size_));
        }
        Exiv2::XmpData xmp = image->xmpData();
        for (auto it = xmp.begin(); it != xmp.end();)
            it = exivXmpDescribesTheSourceOnly(it->key()) ? xmp.erase(it) : std::next(it);
        // A failed encode may leave part of a packet behind, so the string is cleared.
        if (!xmp.empty() && Exiv2::XmpParser::encode(descriptions.xmp, xmp, Exiv2::XmpParser::useCompactFormat) != 0)
            descriptions.xmp.clear();
    } catch (const std::exception&) {
        // As with EXIF: what cannot be read is not carried; the picture still converts.
        return {};
    }
    return descriptions;
}

// Builds the set from the weakest source to the strongest: EXIF tags, then IPTC records, then the
// source's own XMP, each merge replacing what it repeats. A caption held in both IPTC and XMP thus
// comes out as the XMP has it. A part that decodes with an error code is skipped and the others
// still count; an exception gives up the whole packet.
std::string xmpPacketOf(const std::string& tiffBlock, const Descriptions& descriptions)
{
    prepareExiv();
    try {
        Exiv2::XmpData xmp;
        Exiv2::ExifData exif;
        if (exivDecode(tiffBlock, exif))
            Exiv2::copyExifToXmp(exif, xmp);
        Exiv2::IptcData iptc;
        if (!descriptions.iptc.empty()
            && Exiv2::IptcParser::decode(iptc, reinterpret_cast<const Exiv2::byte*>(descriptions.iptc.data()), std::uint32_t(descriptions.iptc.size())) == 0) {
            // Converted into a set of its own first, so that exivMergeXmp can replace whole
            // properties.
            Exiv2::XmpData fromIptc;
            Exiv2::copyIptcToXmp(iptc, fromIptc);
            exivMergeXmp(xmp, fromIptc);
        }
        Exiv2::XmpData own;
        if (!descriptions.xmp.empty() && Exiv2::XmpParser::decode(own, descriptions.xmp) == 0)
            exivMergeXmp(xmp, own);
        std::string packet;
        if (xmp.empty() || Exiv2::XmpParser::encode(packet, xmp, Exiv2::XmpParser::useCompactFormat) != 0)
            return {};
        return packet;
    } catch (const std::exception&) {
        return {};
    }
}

// IPTC and XMP are set independently: one that is empty or fails to decode leaves that part of the
// file as the encoder wrote it, while one that decodes replaces the whole set there.
std::string carryingDescriptions(std::string encoded, const Descriptions& descriptions)
{
    if (descriptions.empty())
        return encoded;
    prepareExiv();
    try {
        auto image = exivOpen(encoded);
        if (!image || (image->mimeType() != "image/jpeg" && image->mimeType() != "image/png" && image->mimeType() != "image/tiff"))
            return encoded;
        Exiv2::IptcData iptc;
        if (!descriptions.iptc.empty()
            && Exiv2::IptcParser::decode(iptc, reinterpret_cast<const Exiv2::byte*>(descriptions.iptc.data()), std::uint32_t(descriptions.iptc.size())) == 0)
            image->setIptcData(iptc);
        Exiv2::XmpData xmp;
        if (!descriptions.xmp.empty() && Exiv2::XmpParser::decode(xmp, descriptions.xmp) == 0)
            image->setXmpData(xmp);
        return exivWritten(*image, std::move(encoded));
    } catch (const std::exception&) {
        return encoded;
    }
}

// exivDecode has already dropped the source's layout tags, which is what keeps the copy loop from
// overwriting the sizes and strip positions that the new file's pixels depend on.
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
        // A reference, not a copy: the tags must land in the image's own set, the one exivWritten
        // writes out. Indexing by key adds a missing tag and overwrites one that is there.
        Exiv2::ExifData& own = image->exifData();
        for (const Exiv2::Exifdatum& datum : carried)
            own[datum.key()].setValue(&datum.value());
        return exivWritten(*image, std::move(encodedTiff));
    } catch (const std::exception&) {
        return encodedTiff;
    }
}

}

}
