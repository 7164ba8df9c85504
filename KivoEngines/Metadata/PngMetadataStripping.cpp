/*
 * Cleans a PNG chunk by chunk, copying the compressed image data byte for byte without decoding
 * it. stripPngMetadata walks the chunks twice: the first pass checks that they run whole to IEND
 * with an IHDR among them and takes the orientation out of eXIf, the second copies what is not
 * descriptive. An orientation worth keeping goes into a new, minimal eXIf chunk ahead of the first
 * IDAT. The second pass ignores the walk's result, because the first has already vouched for the
 * same bytes.
 */
#include "KivoEngines/Metadata/ImageMetadataStripping.h"
#include "KivoEngines/Metadata/MetadataError.h"

#include <zlib.h>

#include <cstdint>
#include <optional>
#include <set>

namespace kivo {

namespace {

std::uint32_t pngStripBigEndian(const std::string& bytes, std::size_t at)
{
    auto b = [&](std::size_t i) { return std::uint32_t(static_cast<unsigned char>(bytes[at + i])); };
    return (b(0) << 24) | (b(1) << 16) | (b(2) << 8) | b(3);
}

std::uint16_t pngStripTiffShort(const std::string& tiff, std::size_t at, bool bigEndian)
{
    auto b0 = std::uint16_t(static_cast<unsigned char>(tiff[at])), b1 = std::uint16_t(static_cast<unsigned char>(tiff[at + 1]));
    return bigEndian ? std::uint16_t(b0 << 8 | b1) : std::uint16_t(b1 << 8 | b0);
}

// The high half comes first in big-endian data and second in little-endian: the bytes 08 00 00 00
// read as little-endian give high 0 and low 8, so 8.
std::uint32_t pngStripTiffLong(const std::string& tiff, std::size_t at, bool bigEndian)
{
    std::uint32_t high = pngStripTiffShort(tiff, bigEndian ? at : at + 2, bigEndian);
    std::uint32_t low = pngStripTiffShort(tiff, bigEndian ? at + 2 : at, bigEndian);
    return high << 16 | low;
}

// The orientation entry of an eXIf chunk's first IFD, when it has one.
std::optional<std::uint16_t> pngStripOrientation(const std::string& tiff)
{
    if (tiff.size() < 8 || (tiff.compare(0, 2, "MM") != 0 && tiff.compare(0, 2, "II") != 0))
        return std::nullopt;
    const bool bigEndian = tiff[0] == 'M';
    const std::uint32_t ifd = pngStripTiffLong(tiff, 4, bigEndian);
    // The size is at least 8 here, so the subtraction cannot wrap, and passing the test means that
    // both bytes of the entry count can be read.
    if (ifd > tiff.size() - 2)
        return std::nullopt;
    const std::uint16_t count = pngStripTiffShort(tiff, ifd, bigEndian);
    for (std::uint32_t i = 0; i < count; ++i) {
        // Entries of 12 bytes follow the 2-byte count: with the IFD at 8, entry 0 starts at 10 and
        // entry 1 at 22.
        const std::size_t entry = ifd + 2 + std::size_t(i) * 12;
        if (entry + 12 > tiff.size())
            break;
        // A single SHORT is stored in the entry's own value field, 8 bytes in, so there is no
        // offset to follow.
        if (pngStripTiffShort(tiff, entry, bigEndian) == 0x0112 && pngStripTiffShort(tiff, entry + 2, bigEndian) == 3)
            return pngStripTiffShort(tiff, entry + 8, bigEndian);
    }
    return std::nullopt;
}

void pngStripAppendBigEndian(std::string& out, std::uint32_t value)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out += char((value >> shift) & 0xff);
}

// The length field counts the data alone, while the CRC covers type and data but not the length.
void pngStripAppendChunk(std::string& out, const std::string& type, const std::string& data)
{
    pngStripAppendBigEndian(out, std::uint32_t(data.size()));
    const std::string body = type + data;
    out += body;
    pngStripAppendBigEndian(out, std::uint32_t(crc32(0, reinterpret_cast<const Bytef*>(body.data()), uInt(body.size()))));
}

// An eXIf chunk's content holding only an orientation: a big-endian TIFF
// header and one IFD of one entry.
std::string pngStripOrientationExif(std::uint16_t orientation)
{
    // The explicit lengths matter here and below: the literals contain zero bytes, at which a
    // plain conversion to a string would stop. The header's last four bytes place the IFD at 8,
    // directly after it.
    std::string tiff("MM\0*\0\0\0\x08", 8);
    tiff += std::string("\0\x01", 2);                              // one entry
    tiff += std::string("\x01\x12\0\x03\0\0\0\x01", 8);            // Orientation, SHORT, count 1
    tiff += char(orientation >> 8);
    tiff += char(orientation & 0xff);
    tiff += std::string("\0\0", 2);
    tiff += std::string("\0\0\0\0", 4);                            // no next IFD
    return tiff;
}

// Chunks that describe the picture rather than draw it.
bool pngStripIsDescriptive(const std::string& type)
{
    static const std::set<std::string> descriptive = { "tEXt", "zTXt", "iTXt", "eXIf", "tIME" };
    return descriptive.count(type) > 0;
}

// Calls `visit` with each whole chunk's type, offset and size, in file order,
// up to IEND; false when the chunks end before IEND or overrun the file.
template <typename Visit>
bool pngStripWalk(const std::string& bytes, Visit visit)
{
    std::size_t at = 8;
    while (at + 12 <= bytes.size()) {
        const std::uint32_t length = pngStripBigEndian(bytes, at);
        // The loop condition guarantees 12 bytes from here on, so the subtraction cannot wrap,
        // whatever length the file claims.
        if (length > bytes.size() - at - 12)
            return false;
        const std::string type = bytes.substr(at + 4, 4);
        visit(type, at, 12 + std::size_t(length));
        if (type == "IEND")
            return true;
        at += 12 + std::size_t(length);
    }
    return false;
}

}

std::string stripPngMetadata(const std::string& bytes, const std::string& fileName)
{
    std::optional<std::uint16_t> orientation;
    bool sawHeader = false;
    bool whole = pngStripWalk(bytes, [&](const std::string& type, std::size_t at, std::size_t size) {
        sawHeader = sawHeader || type == "IHDR";
        // The data starts after the length and type fields, 8 bytes in, and is 12 bytes shorter
        // than the chunk. With several eXIf chunks the last one decides.
        if (type == "eXIf")
            orientation = pngStripOrientation(bytes.substr(at + 8, size - 12));
    });
    if (!whole || !sawHeader)
        throw MetadataError::unreadable(fileName);

    std::string out = bytes.substr(0, 8);
    // Orientation 1 means upright, the same as having none, so it needs no chunk; a 6, for
    // example, does.
    bool orientationWritten = !orientation || *orientation == 1;
    pngStripWalk(bytes, [&](const std::string& type, std::size_t at, std::size_t size) {
        if (type == "IDAT" && !orientationWritten) {
            // Where the PNG rules want eXIf: before the image data.
            pngStripAppendChunk(out, "eXIf", pngStripOrientationExif(*orientation));
            orientationWritten = true;
        }
        // Kept chunks are copied with their own CRC. Bytes after IEND are not visited and so do
        // not reach the copy.
        if (!pngStripIsDescriptive(type))
            out.append(bytes, at, size);
    });
    return out;
}

}
