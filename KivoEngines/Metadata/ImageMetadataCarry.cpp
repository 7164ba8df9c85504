/*
 * Takes the EXIF block out of a source picture and puts it, with the descriptions, into a
 * converted one. exifOf tries one container after another, and uprightExif resets the orientation
 * inside the block it finds. Then the formats divide: forEncoder prepares what HEIC, AVIF and PDF
 * receive while they are encoded, and carryingExif edits the finished bytes of GIF, JPEG, PNG and
 * TIFF. Neither of these two calls uprightExif, so a block goes out with the orientation it came
 * in with.
 */
#include "KivoEngines/Metadata/ImageMetadataCarry.h"

#include "KivoEngines/Image/HeifCodec.h"
#include "KivoEngines/Image/HeifExifBlock.h"
#include "KivoEngines/Image/PngCodec.h"
#include "KivoEngines/Image/TiffCodec.h"
#include "KivoEngines/Image/WebpCodec.h"

#include <array>
#include <cstdint>
#include <cstring>

namespace kivo {

namespace ImageMetadataCarry {

namespace {

// The length is given because the literal holds NUL bytes; a plain conversion would stop after
// "Exif".
constexpr std::string_view carryExifLead { "Exif\0\0", 6 };

// Offsets inside a block count from its TIFF header, so a lead left in front would shift them all
// by six bytes. A block without the lead passes through as it is.
std::string carryWithoutExifLead(std::string block)
{
    if (block.size() >= 6 && std::string_view(block).substr(0, 6) == carryExifLead)
        block.erase(0, 6);
    return block;
}

// Walks the header segments from just after SOI. A segment's length counts its own two bytes but
// not the marker: with 00 10 the length is 16, the payload 14 bytes, and the next marker 18 bytes
// on. A byte other than 0xFF where a marker belongs ends the walk with no block.
std::optional<std::string> carryJpegExif(std::string_view bytes)
{
    if (bytes.size() < 4 || std::uint8_t(bytes[0]) != 0xFF || std::uint8_t(bytes[1]) != 0xD8)
        return std::nullopt;
    std::size_t at = 2;
    while (at + 4 <= bytes.size() && std::uint8_t(bytes[at]) == 0xFF) {
        const std::uint8_t marker = std::uint8_t(bytes[at + 1]);
        if (marker == 0xDA || marker == 0xD9) // the picture data begins: no more header segments
            return std::nullopt;
        const std::size_t length = (std::size_t(std::uint8_t(bytes[at + 2])) << 8) | std::uint8_t(bytes[at + 3]);
        // A length under 2 would make the payload size below wrap around; one that runs past the
        // end means a cut or damaged segment.
        if (length < 2 || at + 2 + length > bytes.size())
            return std::nullopt;
        std::string_view payload = bytes.substr(at + 4, length - 2);
        // APP1 also serves for XMP, so the marker alone does not prove EXIF; the lead must match
        // too.
        if (marker == 0xE1 && payload.size() > 6 && payload.substr(0, 6) == carryExifLead)
            return std::string(payload.substr(6));
        at += 2 + length;
    }
    return std::nullopt;
}

// The CRC-32 that PNG chunks end with. The table holds the outcome of eight one-bit steps for each
// byte value, so the loop below can take a whole byte at a time; it is built on the first call and
// reused.
std::uint32_t carryCrc32(std::string_view bytes)
{
    static const std::array<std::uint32_t, 256> table = [] {
        std::array<std::uint32_t, 256> values {};
        for (std::uint32_t n = 0; n < 256; ++n) {
            std::uint32_t c = n;
            for (int k = 0; k < 8; ++k)
                c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            values[n] = c;
        }
        return values;
    }();
    std::uint32_t crc = 0xFFFFFFFFu;
    for (char byte : bytes)
        crc = table[(crc ^ std::uint8_t(byte)) & 0xFF] ^ (crc >> 8);
    return crc ^ 0xFFFFFFFFu;
}

void carryAppendBigEndian32(std::string& out, std::uint32_t value)
{
    out += char(value >> 24);
    out += char(value >> 16);
    out += char(value >> 8);
    out += char(value);
}

// GIF keeps XMP in an application extension ("XMP DataXMP") whose packet is
// written as raw bytes, followed by a 258-byte trailer that lets readers who
// walk it as sub-blocks land on the terminator. It goes before the first
// picture, after the header, the screen descriptor and the global palette.
std::string carryGifWithXmp(std::string encoded, const std::string& packet)
{
    constexpr std::size_t afterScreen = 6 + 7;
    // A NUL inside the packet would be taken for the sub-block terminator and end the extension
    // early, so such a packet is not written.
    if (packet.empty() || packet.find('\0') != std::string::npos || encoded.size() < afterScreen
        || (encoded.compare(0, 6, "GIF87a") != 0 && encoded.compare(0, 6, "GIF89a") != 0))
        return encoded;
    // The top bit says whether a global palette follows, the low three bits how large it is: 0xF7
    // gives 3 * 256 = 768 bytes, so the extension goes in at 13 + 768 = 781.
    const std::uint8_t flags = std::uint8_t(encoded[10]);
    const std::size_t palette = flags & 0x80 ? 3u * (std::size_t(1) << ((flags & 0x07) + 1)) : 0;
    if (encoded.size() < afterScreen + palette)
        return encoded;
    std::string extension { char(0x21), char(0xFF), char(0x0B) };
    extension += "XMP DataXMP";
    extension += packet;
    // A reader that takes a packet byte for a length jumps at most 255 bytes past it, into this
    // run. Each value there is the distance to the end: from 0xFE, skipping 254 bytes lands on the
    // final 0x00. The order and number of these bytes must therefore stay as they are.
    extension += char(0x01);
    for (int value = 0xFF; value >= 0; --value)
        extension += char(value);
    extension += char(0x00);
    encoded.insert(afterScreen + palette, extension);
    encoded.replace(0, 6, "GIF89a"); // extensions need the 89a reader
    return encoded;
}

}

std::optional<std::string> exifOf(std::string_view fileBytes)
{
    if (auto jpeg = carryJpegExif(fileBytes))
        return jpeg;
    if (auto png = PngCodec::exifBlock(fileBytes))
        return carryWithoutExifLead(*png);
    if (auto webp = WebpCodec::exifBlock(fileBytes))
        return carryWithoutExifLead(*webp);
    if (HeifCodec::hasSignature(fileBytes))
        return heifExifBlock(std::string(fileBytes));
    if (TiffCodec::hasSignature(fileBytes))
        return ImageMetadataExiv::exifBlockOf(fileBytes);
    return std::nullopt;
}

// Formats that carryingExif handles get an empty result here, so no format is given its metadata
// twice.
ImageToolIO::EncoderMetadata forEncoder(ImageFormat format, const std::string& tiffBlock,
    const ImageMetadataExiv::Descriptions& descriptions)
{
    ImageToolIO::EncoderMetadata metadata;
    if (tiffBlock.empty() && descriptions.empty())
        return metadata;
    if (format == ImageFormat::heic || format == ImageFormat::avif) {
        metadata.exif = tiffBlock;
        // The EXIF has its own item; the XMP carries the descriptions only.
        if (!descriptions.empty())
            metadata.xmp = ImageMetadataExiv::xmpPacketOf({}, descriptions);
    } else if (format == ImageFormat::pdf) {
        metadata.xmp = ImageMetadataExiv::xmpPacketOf(tiffBlock, descriptions);
    }
    return metadata;
}

// Overwrites two bytes in place, so the block's length and the offsets in it stay valid. Entries
// are 12 bytes after a two-byte count: with the directory at 8, the third starts at 8 + 2 + 24 =
// 34 and its value at 42.
std::string uprightExif(std::string block)
{
    if (block.size() < 8)
        return block;
    const bool little = block.compare(0, 2, "II") == 0;
    if (!little && block.compare(0, 2, "MM") != 0)
        return block;
    auto read16 = [&](std::size_t at) -> std::uint32_t {
        auto b = reinterpret_cast<const std::uint8_t*>(block.data() + at);
        return little ? b[0] | (b[1] << 8) : (b[0] << 8) | b[1];
    };
    auto read32 = [&](std::size_t at) -> std::uint32_t {
        auto b = reinterpret_cast<const std::uint8_t*>(block.data() + at);
        // The top byte is made unsigned before the shift, since 128 or more shifted by 24 does not
        // fit a signed int.
        return little ? b[0] | (b[1] << 8) | (b[2] << 16) | (std::uint32_t(b[3]) << 24)
                      : (std::uint32_t(b[0]) << 24) | (b[1] << 16) | (b[2] << 8) | b[3];
    };
    const std::size_t ifd = read32(4);
    if (ifd + 2 > block.size())
        return block;
    const std::size_t count = read16(ifd);
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t entry = ifd + 2 + i * 12;
        if (entry + 12 > block.size())
            return block;
        // Orientation: tag 0x0112, one SHORT stored in the entry itself.
        if (read16(entry) == 0x0112 && read16(entry + 2) == 3) {
            // The SHORT fills the first two bytes of the value field: 01 00 in little-endian
            // order, 00 01 in big-endian.
            block[entry + 8] = char(little ? 1 : 0);
            block[entry + 9] = char(little ? 0 : 1);
            return block;
        }
    }
    return block;
}

std::string carryingExif(std::string encoded, ImageFormat format, const std::string& tiffBlock,
    const ImageMetadataExiv::Descriptions& descriptions)
{
    if (tiffBlock.empty() && descriptions.empty())
        return encoded;
    if (format == ImageFormat::gif)
        return carryGifWithXmp(std::move(encoded), ImageMetadataExiv::xmpPacketOf(tiffBlock, descriptions));
    // Exiv2 writes the descriptions first, so the EXIF inserted after it
    // stays the first segment or chunk, where readers look for it.
    if (format == ImageFormat::jpeg || format == ImageFormat::png || format == ImageFormat::tiff)
        encoded = ImageMetadataExiv::carryingDescriptions(std::move(encoded), descriptions);
    // The descriptions are in by now; what follows places the EXIF block alone.
    if (tiffBlock.empty())
        return encoded;
    if (format == ImageFormat::jpeg) {
        // The 16-bit length counts itself and the lead, so the largest block that fits is 65535 -
        // 8 = 65527 bytes.
        const std::size_t segmentLength = 2 + carryExifLead.size() + tiffBlock.size();
        if (segmentLength > 0xFFFF || encoded.size() < 2)
            return encoded;
        // Right after SOI. An APP0 of length 16 moves this to 4 + 16 = 20, because its length
        // counts from byte 4.
        std::size_t at = 2;
        // After a JFIF APP0, so both readers find theirs where they look.
        if (encoded.size() > 6 && std::uint8_t(encoded[2]) == 0xFF && std::uint8_t(encoded[3]) == 0xE0)
            at = 4 + ((std::size_t(std::uint8_t(encoded[4])) << 8) | std::uint8_t(encoded[5]));
        std::string segment { char(0xFF), char(0xE1), char(segmentLength >> 8), char(segmentLength & 0xFF) };
        segment.append(carryExifLead);
        segment.append(tiffBlock);
        // The clamp is for an APP0 that states a length past the end of the file: insert throws
        // for such a position.
        encoded.insert(std::min(at, encoded.size()), segment);
        return encoded;
    }
    if (format == ImageFormat::png) {
        constexpr std::size_t afterHeader = 8 + 12 + 13; // signature, then the IHDR chunk
        if (encoded.size() < afterHeader || encoded.compare(12, 4, "IHDR") != 0)
            return encoded;
        std::string chunk;
        carryAppendBigEndian32(chunk, std::uint32_t(tiffBlock.size()));
        // The CRC covers the type and the data but not the length, so these two are joined first.
        std::string typed = "eXIf" + tiffBlock;
        chunk += typed;
        carryAppendBigEndian32(chunk, carryCrc32(typed));
        encoded.insert(afterHeader, chunk);
        return encoded;
    }
    if (format == ImageFormat::tiff)
        return ImageMetadataExiv::tiffCarryingExif(std::move(encoded), tiffBlock);
    return encoded;
}

}

}
