/*
 * Converts between QImage and PNG bytes with libpng, and hands most encoding to PngDeflateWriter.
 * Decoding goes through decodeSource, whether the bytes come from memory or an open file: header,
 * size check, transforms, pixels, then metadata, in that order because each step relies on the one
 * before. Encoding picks a pixel layout that avoids a copy where it can, tries the whole-image
 * writer, and falls back to streaming rows through libpng. The libpng phases report failure by
 * returning false after a jump, and their callers, which own the objects needing cleanup, turn
 * that into an exception or an empty result.
 */
#include "KivoEngines/Image/PngCodec.h"

#include "KivoEngines/Image/ImageConversionError.h"
#include "KivoEngines/Image/ImagePixelBudget.h"
#include "KivoEngines/Image/LargeImage.h"
#include "KivoEngines/Image/OpaquePixels.h"
#include "KivoEngines/Image/PngDeflateWriter.h"

#include <QtGui/QColorSpace>

#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <vector>

namespace kivo {

namespace {

// Ancillary chunks (ICC profiles, text) larger than this are refused, so a
// tiny file cannot make libpng inflate a huge metadata chunk either.
constexpr png_alloc_size_t maxAncillaryChunkBytes = 16 * 1024 * 1024;

// Pictures up to this many filtered bytes (about 64 megapixels of RGB) are
// written whole by libdeflate; larger ones stream through libpng, so their
// encoding never holds a second copy of the picture.
constexpr std::size_t maxWholeFilteredBytes = 256u << 20;

// libpng reports errors by calling this, which must not return. It jumps back
// to the setjmp of whichever phase below is running; nothing with a destructor
// lives in those frames, so the jump skips no cleanup.
[[noreturn]] void onPngError(png_structp png, png_const_charp)
{
    png_longjmp(png, 1);
}

// Passing no handler would make libpng print its warnings to stderr; this one drops them.
void onPngWarning(png_structp, png_const_charp) { }

// Input for readFromSource: the open file when `file` is set, otherwise `bytes` from `offset` on.
// It owns neither, so both must outlive the read.
struct PngReadSource {
    std::string_view bytes;
    std::size_t offset = 0;
    std::FILE* file = nullptr;
};

void readFromSource(png_structp png, png_bytep out, png_size_t length)
{
    // The pointer that readHeader gave to png_set_read_fn. The same source has to stay alive
    // through readRows, which goes on reading from it.
    auto* source = static_cast<PngReadSource*>(png_get_io_ptr(png));
    if (source->file) {
        if (std::fread(out, 1, length, source->file) != length)
            png_error(png, "short read");
        return;
    }
    // The offset never exceeds the size, so the subtraction cannot wrap, whereas offset + length
    // could. With 100 bytes, offset 90 and a request for 12, 10 < 12 ends the read; png_error does
    // not return, so the copy below is not reached.
    if (source->bytes.size() - source->offset < length)
        png_error(png, "truncated");
    std::memcpy(out, source->bytes.data() + source->offset, length);
    source->offset += length;
}

// Owns libpng's read state. It lives in the caller of the setjmp phases, so its destructor still
// runs after an error jump. Construction does not throw: users must check both pointers before the
// first phase.
class ReadStruct {
public:
    ReadStruct()
    {
        png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, onPngError, onPngWarning);
        if (png)
            info = png_create_info_struct(png);
    }
    ~ReadStruct()
    {
        // The info struct may be missing when only its own allocation failed; the read struct
        // still has to be freed then.
        if (png)
            png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
    }
    ReadStruct(const ReadStruct&) = delete;
    ReadStruct& operator=(const ReadStruct&) = delete;

    png_structp png = nullptr;
    png_infop info = nullptr;
};

struct PngHeader {
    png_uint_32 width = 0;
    png_uint_32 height = 0;
    bool hasAlpha = false;
};

// Reads the chunks up to the image data and sets up conversion to 8-bit RGBA
// or RGBX. Returns false when the stream is not a PNG libpng accepts.
bool readHeader(ReadStruct& reader, PngReadSource& source, PngHeader& header)
{
    png_structp png = reader.png;
    png_infop info = reader.info;
    // Each phase arms its own setjmp, because jumping into a function that has already returned is
    // undefined. A libpng error further down comes back here with a non-zero value.
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_set_read_fn(png, &source, readFromSource);
    // A side beyond the limit makes png_read_info fail, so such a file ends in the false return
    // above. declaredSize therefore looks at the IHDR fields before it calls this.
    png_set_user_limits(png, ImagePixelBudget::maxSide, ImagePixelBudget::maxSide);
    png_set_chunk_malloc_max(png, maxAncillaryChunkBytes);
    png_read_info(png, info);

    int bitDepth = 0;
    int colorType = 0;
    png_get_IHDR(png, info, &header.width, &header.height, &bitDepth, &colorType, nullptr, nullptr, nullptr);
    // A palette, gray or RGB file can carry transparency in a tRNS chunk without an alpha colour
    // type. png_read_info has read everything before the image data, so the chunk is known by now.
    bool hasTransparencyChunk = png_get_valid(png, info, PNG_INFO_tRNS) != 0;
    header.hasAlpha = (colorType & PNG_COLOR_MASK_ALPHA) != 0 || hasTransparencyChunk;
    return true;
}

// Brings every PNG colour type and depth to four 8-bit channels, the layout of the raster
// decodeSource allocates. Needs a successful readHeader on the same reader.
bool configureTransforms(ReadStruct& reader, const PngHeader& header)
{
    png_structp png = reader.png;
    png_infop info = reader.info;
    if (setjmp(png_jmpbuf(png)))
        return false;
    int colorType = png_get_color_type(png, info);
    int bitDepth = png_get_bit_depth(png, info);
    if (colorType == PNG_COLOR_TYPE_PALETTE)
        png_set_palette_to_rgb(png);
    if (colorType == PNG_COLOR_TYPE_GRAY && bitDepth < 8)
        png_set_expand_gray_1_2_4_to_8(png);
    if (png_get_valid(png, info, PNG_INFO_tRNS))
        png_set_tRNS_to_alpha(png);
    // Scales 16-bit samples to 8 bits, 65535 becoming 255, rather than just cutting off the low
    // byte.
    if (bitDepth == 16)
        png_set_scale_16(png);
    if (colorType == PNG_COLOR_TYPE_GRAY || colorType == PNG_COLOR_TYPE_GRAY_ALPHA)
        png_set_gray_to_rgb(png);
    // Opaque files get a fourth byte of 255, which is what Qt expects in the unused byte of
    // RGBX8888.
    if (!header.hasAlpha)
        png_set_filler(png, 0xff, PNG_FILLER_AFTER);
    // Lets libpng combine the passes of an interlaced file into full rows. It has to precede
    // png_read_update_info, which settles the transforms and the row size.
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    // The rows are decoded straight into a raster of 4 bytes a pixel, so any other row size would
    // write out of bounds. A width of 100 must give 400.
    return png_get_rowbytes(png, info) == png_size_t(header.width) * 4;
}

// Fills all rows, going over them several times for an interlaced file. Reading stops after the
// image data, so chunks behind it play no part in applyMetadata.
bool readRows(ReadStruct& reader, png_bytepp rows)
{
    png_structp png = reader.png;
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_read_image(png, rows);
    return true;
}

// Copies colour space and resolution from the chunks readHeader collected. There is no setjmp
// here, so only getters that raise no libpng error belong in this function.
void applyMetadata(ReadStruct& reader, QImage& image)
{
    png_structp png = reader.png;
    png_infop info = reader.info;
    png_charp name = nullptr;
    int compression = 0;
    png_bytep profile = nullptr;
    png_uint_32 profileLength = 0;
    // An embedded profile takes precedence over an sRGB chunk. If Qt cannot use the profile, the
    // image stays without a colour space. The QByteArray copies the data, which belongs to the
    // info struct.
    if (png_get_iCCP(png, info, &name, &compression, &profile, &profileLength) && profileLength > 0) {
        auto colorSpace = QColorSpace::fromIccProfile(QByteArray(reinterpret_cast<const char*>(profile), int(profileLength)));
        if (colorSpace.isValid())
            image.setColorSpace(colorSpace);
    } else if (png_get_valid(png, info, PNG_INFO_sRGB)) {
        image.setColorSpace(QColorSpace(QColorSpace::SRgb));
    }
    png_uint_32 resolutionX = 0;
    png_uint_32 resolutionY = 0;
    int unit = 0;
    // A density without a unit only gives the pixel's aspect ratio, so it is ignored, as are zero
    // and implausibly large values. For scale, 300 dpi is about 11,811 dots per metre.
    if (png_get_pHYs(png, info, &resolutionX, &resolutionY, &unit) && unit == PNG_RESOLUTION_METER
        && resolutionX > 0 && resolutionY > 0 && resolutionX < 1'000'000 && resolutionY < 1'000'000) {
        image.setDotsPerMeterX(int(resolutionX));
        image.setDotsPerMeterY(int(resolutionY));
    }
}

QImage decodeSource(PngReadSource& source, const std::string& fileName)
{
    ReadStruct reader;
    if (!reader.png || !reader.info)
        throw ImageConversionError::unreadable(fileName);
    PngHeader header;
    if (!readHeader(reader, source, header))
        throw ImageConversionError::unreadable(fileName);
    // The declared size is checked before any raster exists: a bomb stops here.
    if (!ImagePixelBudget::allows(header.width, header.height))
        throw ImageConversionError::unreadable(fileName);
    if (!configureTransforms(reader, header))
        throw ImageConversionError::unreadable(fileName);

    QImage image = LargeImage::create(int(header.width), int(header.height), header.hasAlpha ? QImage::Format_RGBA8888 : QImage::Format_RGBX8888);
    if (image.isNull())
        throw ImageConversionError::unreadable(fileName);
    // libpng writes through these pointers directly into the image, so it must not be shared or
    // replaced until readRows is done. The vector lives here, not in readRows, so that an error
    // jump cannot skip its destructor.
    std::vector<png_bytep> rows(header.height);
    for (png_uint_32 y = 0; y < header.height; ++y)
        rows[y] = image.scanLine(int(y));
    if (!readRows(reader, rows.data()))
        throw ImageConversionError::unreadable(fileName);
    applyMetadata(reader, image);
    return image;
}

// --- encoding ---------------------------------------------------------------

void appendToString(png_structp png, png_bytep data, png_size_t length)
{
    auto* out = static_cast<std::string*>(png_get_io_ptr(png));
    out->append(reinterpret_cast<const char*>(data), length);
}

// Without a flush callback libpng would use its default, which treats the I/O pointer as a FILE*;
// here it is a std::string.
void flushNothing(png_structp) { }

// The writing counterpart of ReadStruct, with the same rules: check both pointers, and keep it
// outside the function that calls setjmp.
class WriteStruct {
public:
    WriteStruct()
    {
        png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, onPngError, onPngWarning);
        if (png)
            info = png_create_info_struct(png);
    }
    ~WriteStruct()
    {
        if (png)
            png_destroy_write_struct(&png, info ? &info : nullptr);
    }
    WriteStruct(const WriteStruct&) = delete;
    WriteStruct& operator=(const WriteStruct&) = delete;

    png_structp png = nullptr;
    png_infop info = nullptr;
};

// What encode settled on for writePng. The pointers are borrowed from locals of encode and must
// stay valid until writePng returns.
struct EncodeInput {
    const QImage* pixels = nullptr; // R, G, B, A/X bytes (B, G, R, X with blueFirst); alpha straight when written
    bool writeAlpha = false;
    bool blueFirst = false;
    const QByteArray* iccProfile = nullptr;
    bool srgb = false;
};

// Appends a complete PNG to `out`. After a false return `out` may hold the start of a file and
// must be discarded.
bool writePng(WriteStruct& writer, const EncodeInput& input, std::string* out)
{
    png_structp png = writer.png;
    png_infop info = writer.info;
    if (setjmp(png_jmpbuf(png)))
        return false;
    const QImage& pixels = *input.pixels;
    png_set_write_fn(png, out, appendToString, flushNothing);
    // A profile libpng finds odd is written anyway rather than failing the save.
    png_set_benign_errors(png, 1);
    png_set_IHDR(png, info, png_uint_32(pixels.width()), png_uint_32(pixels.height()), 8,
        input.writeAlpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB,
        PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_BASE, PNG_FILTER_TYPE_BASE);
    if (input.iccProfile && !input.iccProfile->isEmpty()) {
        png_set_iCCP(png, info, "ICC profile", PNG_COMPRESSION_TYPE_BASE,
            reinterpret_cast<png_const_bytep>(input.iccProfile->constData()), png_uint_32(input.iccProfile->size()));
    } else if (input.srgb) {
        png_set_sRGB(png, info, PNG_sRGB_INTENT_PERCEPTUAL);
    }
    if (pixels.dotsPerMeterX() > 0 && pixels.dotsPerMeterY() > 0)
        png_set_pHYs(png, info, png_uint_32(pixels.dotsPerMeterX()), png_uint_32(pixels.dotsPerMeterY()), PNG_RESOLUTION_METER);
    // Only pictures too large to hold filtered in memory come here (see
    // PngDeflateWriter): zlib's fast matcher (level 3) behind the three
    // cheapest row filters, streaming row by row.
    png_set_compression_level(png, 3);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE | PNG_FILTER_SUB | PNG_FILTER_UP);
    // The header has to go out before the two transforms below: png_write_info sets the expected
    // row layout from IHDR, and the transforms then describe how the supplied rows differ from it.
    png_write_info(png, info);
    if (!input.writeAlpha)
        png_set_filler(png, 0, PNG_FILLER_AFTER); // drops the fourth byte of RGBX
    if (input.blueFirst)
        png_set_bgr(png);
    for (int y = 0; y < pixels.height(); ++y)
        png_write_row(png, pixels.constScanLine(y));
    png_write_end(png, info);
    return true;
}

} // namespace

namespace PngCodec {

bool hasSignature(std::string_view bytes)
{
    // The length is tested first because png_sig_cmp reads eight bytes; it returns 0 on a match.
    return bytes.size() >= 8 && png_sig_cmp(reinterpret_cast<png_const_bytep>(bytes.data()), 0, 8) == 0;
}

// Walks the chunks without libpng and without checking their CRCs, returning the data of the first
// eXIf chunk. Finding IEND, a chunk that runs past the end, or too few bytes for another chunk
// gives none.
std::optional<std::string> exifBlock(std::string_view bytes)
{
    if (!hasSignature(bytes))
        return std::nullopt;
    std::size_t at = 8;
    // A chunk takes 12 bytes besides its data: length, type and CRC, 4 each. `at` never passes the
    // end, so the subtraction cannot wrap.
    while (bytes.size() - at >= 12) {
        auto b = reinterpret_cast<const unsigned char*>(bytes.data() + at);
        std::uint64_t length = (std::uint64_t(b[0]) << 24) | (b[1] << 16) | (b[2] << 8) | b[3];
        std::string_view type = bytes.substr(at + 4, 4);
        // Checked before `at` moves, which keeps it within the bytes even for a length near 4 GiB.
        if (length > bytes.size() - at - 12)
            return std::nullopt;
        if (type == "eXIf")
            return std::string(bytes.substr(at + 8, std::size_t(length)));
        if (type == "IEND")
            return std::nullopt;
        // For example, the 13-byte IHDR at offset 8 puts the next chunk at 8 + 12 + 13 = 33.
        at += 12 + std::size_t(length);
    }
    return std::nullopt;
}

// Needs the bytes up to the start of the image data, not just the header: readHeader reads all the
// chunks in between, and a cut or damaged one gives nullopt. The oversized case below needs only
// the first 24 bytes.
std::optional<QSize> declaredSize(std::string_view bytes)
{
    if (!hasSignature(bytes))
        return std::nullopt;
    ReadStruct reader;
    if (!reader.png || !reader.info)
        return std::nullopt;
    PngReadSource source { bytes };
    PngHeader header;
    // Larger than the user limits is reported by libpng as an error; report
    // those from the IHDR fields directly so callers can tell bombs apart.
    if (bytes.size() >= 24 && std::memcmp(bytes.data() + 12, "IHDR", 4) == 0) {
        auto field = [&](std::size_t at) {
            auto b = reinterpret_cast<const unsigned char*>(bytes.data() + at);
            return (std::uint32_t(b[0]) << 24) | (std::uint32_t(b[1]) << 16) | (std::uint32_t(b[2]) << 8) | b[3];
        };
        // Width and height follow the 8-byte signature and the 4-byte length and type of IHDR,
        // hence offsets 16 and 20. Values above 0x7fffffff are not reported, as they would not fit
        // QSize's int.
        std::uint32_t width = field(16);
        std::uint32_t height = field(20);
        if (width > 0 && height > 0 && width <= 0x7fffffffu && height <= 0x7fffffffu
            && (width > ImagePixelBudget::maxSide || height > ImagePixelBudget::maxSide))
            return QSize(int(width), int(height));
    }
    if (!readHeader(reader, source, header))
        return std::nullopt;
    return QSize(int(header.width), int(header.height));
}

QImage decode(std::string_view bytes, const std::string& fileName)
{
    if (!hasSignature(bytes))
        throw ImageConversionError::unreadable(fileName);
    PngReadSource source { bytes };
    return decodeSource(source, fileName);
}

// Streams from the file instead of loading it first. The signature is not tested here;
// png_read_info rejects a file without it.
QImage decodeFile(const std::filesystem::path& path)
{
    std::string fileName = path.filename().string();
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file)
        throw ImageConversionError::unreadable(fileName);
    // Closes the file on return and on any exception from decodeSource. It is set up only after
    // the null check, since fclose needs a valid stream.
    struct Closer {
        std::FILE* file;
        ~Closer() { std::fclose(file); }
    } closer { file };
    PngReadSource source;
    source.file = file;
    return decodeSource(source, fileName);
}

std::string encode(const QImage& image, const std::string& fileName)
{
    if (image.isNull() || !ImagePixelBudget::allows(image.width(), image.height()))
        throw ImageConversionError::encodeFailed(fileName);

    EncodeInput input;
    QImage pixels;
    bool rgbaLayout = image.format() == QImage::Format_RGBA8888 || image.format() == QImage::Format_RGBA8888_Premultiplied
        || image.format() == QImage::Format_RGBX8888;
    // Opaque 32-bit pixels in memory order B, G, R, X (a rendered page, a
    // capture): libpng reorders each row as it writes it, so the whole image
    // is never copied into a second buffer.
    const bool blueFirstLayout = Q_BYTE_ORDER == Q_LITTLE_ENDIAN
        && (image.format() == QImage::Format_RGB32 || image.format() == QImage::Format_ARGB32
            || image.format() == QImage::Format_ARGB32_Premultiplied);
    // Only layouts that can be written as they are skip the conversion. everyPixelOpaque scans the
    // pixels, so the formats without alpha are tested first and avoid the scan.
    if (rgbaLayout && (image.format() == QImage::Format_RGBX8888 || everyPixelOpaque(image))) {
        // Opaque premultiplied pixels are their own straight values: no copy.
        pixels = image;
    } else if (blueFirstLayout && (image.format() == QImage::Format_RGB32 || everyPixelOpaque(image))) {
        pixels = image;
        input.blueFirst = true;
    } else if (image.hasAlphaChannel()) {
        // Reached with a translucent pixel or an alpha format outside the two layouts. The
        // conversion also turns premultiplied colours into straight ones, as PNG requires; if all
        // pixels prove opaque, the file is still written as RGB.
        pixels = image.convertToFormat(QImage::Format_RGBA8888);
        input.writeAlpha = !everyPixelOpaque(pixels);
    } else {
        pixels = image.convertToFormat(QImage::Format_RGBX8888);
    }
    if (pixels.isNull())
        throw ImageConversionError::encodeFailed(fileName);
    input.pixels = &pixels;

    QByteArray iccProfile;
    // Taken from the source image. sRGB is written as its short chunk, any other valid space as an
    // ICC profile.
    QColorSpace colorSpace = image.colorSpace();
    if (colorSpace.isValid()) {
        if (colorSpace == QColorSpace(QColorSpace::SRgb))
            input.srgb = true;
        else
            iccProfile = colorSpace.iccProfile();
    }
    input.iccProfile = &iccProfile;

    // One filter byte plus the samples for each row: 1920 x 1080 in RGB gives (5760 + 1) * 1080 =
    // 6,221,880 bytes, well within the limit. Widening before multiplying keeps large sizes from
    // overflowing int.
    const std::size_t filteredBytes = (std::size_t(pixels.width()) * (input.writeAlpha ? 4 : 3) + 1) * std::size_t(pixels.height());
    // The braces fill PngDeflateWriter::Input by position, so they depend on its field order. When
    // the writer returns nothing, encoding carries on with libpng below instead of failing.
    if (filteredBytes <= maxWholeFilteredBytes)
        if (auto whole = PngDeflateWriter::write({ &pixels, input.writeAlpha, input.blueFirst, iccProfile, input.srgb }))
            return std::move(*whole);

    WriteStruct writer;
    if (!writer.png || !writer.info)
        throw ImageConversionError::encodeFailed(fileName);
    std::string out;
    // A starting capacity to save reallocations, not a limit: a quarter of the raw pixels, so
    // 2,073,600 bytes for 1920 x 1080.
    out.reserve(std::size_t(pixels.sizeInBytes() / 4));
    if (!writePng(writer, input, &out))
        throw ImageConversionError::encodeFailed(fileName);
    return out;
}

}

}
