/*
 * Reads and writes HEIF images, compressed as HEVC or AV1, through libheif. Reading opens the file
 * and takes the primary image's handle, checks the size it would be decoded at, and only then
 * decodes and copies rows into a QImage. Writing goes the other way: pixels into a libheif image,
 * encode, attach metadata to the resulting handle, serialise to a string. libheif objects sit in
 * owning pointers as soon as they are obtained, so the many early exits release them.
 */
#include "KivoEngines/Image/HeifCodec.h"

#include "KivoEngines/Image/HeifBoxes.h"
#include "KivoEngines/Image/ImageConversionError.h"
#include "KivoEngines/Image/ImagePixelBudget.h"

#include <libheif/heif.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

namespace kivo {

namespace {

// The release function is part of the type, so the owning pointers carry no function pointer of
// their own. T may be const where libheif's release function takes a const pointer.
template<typename T, void (*Release)(T*)>
struct Releaser {
    void operator()(T* object) const
    {
        if (object)
            Release(object);
    }
};

using Context = std::unique_ptr<heif_context, Releaser<heif_context, heif_context_free>>;
using ImageHandle = std::unique_ptr<heif_image_handle, Releaser<const heif_image_handle, heif_image_handle_release>>;
using Image = std::unique_ptr<heif_image, Releaser<const heif_image, heif_image_release>>;
using Encoder = std::unique_ptr<heif_encoder, Releaser<heif_encoder, heif_encoder_release>>;
using EncodingOptions = std::unique_ptr<heif_encoding_options, Releaser<heif_encoding_options, heif_encoding_options_free>>;
using NclxProfile = std::unique_ptr<heif_color_profile_nclx, Releaser<heif_color_profile_nclx, heif_nclx_color_profile_free>>;

// libheif keeps plugin tables of its own; it wants one init per user.
struct LibraryUse {
    LibraryUse() { heif_init(nullptr); }
};
// The local static is built on the first call, once even with several threads, and later calls do
// nothing. Entry points that may be the first to use libheif call this.
void ensureInitialised()
{
    static LibraryUse use;
}

heif_compression_format formatOf(HeifCodec::Compression compression)
{
    return compression == HeifCodec::Compression::hevc ? heif_compression_HEVC : heif_compression_AV1;
}

// libheif may deliver the file in several pieces, so each is appended. userdata is the string
// given to heif_context_write.
heif_error writeToString(heif_context*, const void* data, size_t size, void* userdata)
{
    static_cast<std::string*>(userdata)->append(static_cast<const char*>(data), size);
    return heif_error { heif_error_Ok, heif_suberror_Unspecified, "" };
}

// Members are destroyed in reverse order, so the handle goes before its context. The context reads
// the caller's bytes without copying them, so those must stay alive as long as this object.
struct OpenedFile {
    Context context;
    ImageHandle primary;
};

// Parses the structure without decoding pixels. Any failure gives nullopt, which decode turns into
// an error and declaredSize passes on.
std::optional<OpenedFile> open(std::string_view bytes)
{
    ensureInitialised();
    OpenedFile file;
    file.context.reset(heif_context_alloc());
    if (!file.context)
        return std::nullopt;
    // libheif's own cap per side (tighter on some builds); the pixel budget,
    // for the declared size and for a derived image's output, is ours.
    heif_context_set_maximum_image_size_limit(file.context.get(), int(ImagePixelBudget::maxSide));
    if (heif_context_read_from_memory_without_copy(file.context.get(), bytes.data(), bytes.size(), nullptr).code != heif_error_Ok)
        return std::nullopt;
    heif_image_handle* primary = nullptr;
    if (heif_context_get_primary_image_handle(file.context.get(), &primary).code != heif_error_Ok || !primary)
        return std::nullopt;
    file.primary.reset(primary);
    return file;
}

// The size the primary image is decoded at. libheif allocates a grid or an
// overlay at the output size in that image's own data, not at the size the
// file declares for it (a few bytes may declare 64 x 64 and a grid of 32,767
// x 32,767), so that size counts, and a derived image whose data cannot be
// read counts as too large. For any other image, the declared size.
std::optional<QSize> heifDecodedSize(std::string_view bytes, const heif_image_handle* primary)
{
    const QSize declared(heif_image_handle_get_width(primary), heif_image_handle_get_height(primary));
    const auto meta = HeifBoxes::readMeta(bytes);
    // When the box reader finds no usable meta box although libheif opened the file, the declared
    // size is all there is to go by.
    if (!meta)
        return declared;
    const auto type = meta->types.find(meta->primary);
    if (type == meta->types.end() || (type->second != "grid" && type->second != "iovl"))
        return declared;
    // The size fields end within 12 bytes for a grid and 18 for an overlay. Data longer than 64
    // bytes gives nullopt, so such an image is refused as too large.
    const auto data = HeifBoxes::itemData(bytes, *meta, meta->primary, 64);
    if (!data)
        return std::nullopt;
    return HeifBoxes::derivedOutputSize(type->second, *data);
}

}

namespace HeifCodec {

// The answer depends on the encoders the installed libheif has, so it can differ between machines
// for the same format.
bool canEncode(Compression compression)
{
    ensureInitialised();
    return heif_have_encoder_for_format(formatOf(compression)) != 0;
}

bool canDecode(Compression compression)
{
    ensureInitialised();
    return heif_have_decoder_for_format(formatOf(compression)) != 0;
}

bool hasSignature(std::string_view bytes)
{
    // The first four bytes are the box size, so the type stands at offset 4 and the main brand
    // fills bytes 8 to 11.
    if (bytes.size() < 12 || std::memcmp(bytes.data() + 4, "ftyp", 4) != 0)
        return false;
    // The file type box comes first, so a short prefix is enough and the length fits an int.
    heif_filetype_result result = heif_check_filetype(reinterpret_cast<const uint8_t*>(bytes.data()), int(std::min<size_t>(bytes.size(), 64)));
    return result == heif_filetype_yes_supported || result == heif_filetype_maybe;
}

std::optional<QSize> declaredSize(std::string_view bytes)
{
    auto file = open(bytes);
    if (!file)
        return std::nullopt;
    // A derived image whose output size cannot be read declares no size
    // anyone may allocate.
    return heifDecodedSize(bytes, file->primary.get())
        .value_or(QSize(int(ImagePixelBudget::maxSide) + 1, int(ImagePixelBudget::maxSide) + 1));
}

QImage decode(std::string_view bytes, const std::string& fileName)
{
    auto file = open(bytes);
    if (!file)
        throw ImageConversionError::unreadable(fileName);
    heif_image_handle* primary = file->primary.get();
    const auto decodedSize = heifDecodedSize(bytes, primary);
    // Both the output size and the declared size must fit before decoding, because libheif
    // allocates its pixels during the decode call.
    if (!decodedSize || !ImagePixelBudget::allows(decodedSize->width(), decodedSize->height())
        || !ImagePixelBudget::allows(heif_image_handle_get_width(primary), heif_image_handle_get_height(primary)))
        throw ImageConversionError::unreadable(fileName);

    bool hasAlpha = heif_image_handle_has_alpha_channel(primary) != 0;
    heif_image* decoded = nullptr;
    // Asking for interleaved RGB puts all channels in one plane, whatever the file stores, with
    // four bytes per pixel with alpha and three without.
    heif_error error = heif_decode_image(primary, &decoded, heif_colorspace_RGB,
        hasAlpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB, nullptr);
    // Takes ownership before the error check, so the image is released on either path.
    Image image(decoded);
    if (error.code != heif_error_Ok || !image)
        throw ImageConversionError::unreadable(fileName);

    int stride = 0;
    const uint8_t* plane = heif_image_get_plane_readonly(image.get(), heif_channel_interleaved, &stride);
    const int width = heif_image_get_width(image.get(), heif_channel_interleaved);
    const int height = heif_image_get_height(image.get(), heif_channel_interleaved);
    // The sizes checked earlier came from the file; these are the decoded ones, which the QImage
    // and the copy below rely on.
    if (!plane || !ImagePixelBudget::allows(width, height))
        throw ImageConversionError::unreadable(fileName);

    QImage::Format format = QImage::Format_RGB888;
    // Premultiplied colours keep that label, or Qt would treat the darkened values as plain
    // colours.
    if (hasAlpha)
        format = heif_image_handle_is_premultiplied_alpha(primary) ? QImage::Format_RGBA8888_Premultiplied : QImage::Format_RGBA8888;
    QImage result(width, height, format);
    if (result.isNull())
        throw ImageConversionError::unreadable(fileName);
    std::size_t rowBytes = std::size_t(width) * (hasAlpha ? 4 : 3);
    // Copied by row because the two sides may pad differently: five RGB pixels are 15 bytes, while
    // QImage gives the row 16 and libheif uses its own stride.
    for (int y = 0; y < height; ++y)
        std::memcpy(result.scanLine(y), plane + std::size_t(y) * stride, rowBytes);
    return result;
}

// Quality runs from 0 to 1. Empty exif or xmp means none, but given metadata that cannot be
// attached fails the whole encode instead of being dropped.
std::string encode(const QImage& source, Compression compression, double quality, const std::string& fileName, std::string_view exif,
    std::string_view xmp)
{
    ensureInitialised();
    if (source.isNull() || !ImagePixelBudget::allows(source.width(), source.height()))
        throw ImageConversionError::encodeFailed(fileName);
    Context context(heif_context_alloc());
    if (!context)
        throw ImageConversionError::encodeFailed(fileName);
    heif_encoder* rawEncoder = nullptr;
    if (heif_context_get_encoder_for_format(context.get(), formatOf(compression), &rawEncoder).code != heif_error_Ok || !rawEncoder)
        throw ImageConversionError::encodeFailed(fileName);
    Encoder encoder(rawEncoder);
    // NaN or infinity has no usable rounded value, so a default takes its place before the
    // conversion to an integer.
    if (!std::isfinite(quality))
        quality = 0.9;
    // 0.856 becomes 86, and 1.5 becomes 150 and is held at 100.
    int percent = std::clamp(int(std::lround(quality * 100.0)), 0, 100);
    heif_encoder_set_lossy_quality(encoder.get(), percent);
    heif_encoder_set_lossless(encoder.get(), 0);

    // This looks at the pixel format, not the pixels, so a fully opaque image in an alpha format
    // is still written with alpha.
    bool hasAlpha = source.hasAlphaChannel();
    QImage pixels = source.convertToFormat(hasAlpha ? QImage::Format_RGBA8888 : QImage::Format_RGB888);
    if (pixels.isNull())
        throw ImageConversionError::encodeFailed(fileName);
    heif_image* rawImage = nullptr;
    if (heif_image_create(pixels.width(), pixels.height(), heif_colorspace_RGB,
            hasAlpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB, &rawImage).code != heif_error_Ok)
        throw ImageConversionError::encodeFailed(fileName);
    Image image(rawImage);
    // Creating the image allocates no pixels; the plane must be added before its address and
    // stride can be asked for.
    if (heif_image_add_plane(image.get(), heif_channel_interleaved, pixels.width(), pixels.height(), 8).code != heif_error_Ok)
        throw ImageConversionError::encodeFailed(fileName);
    int stride = 0;
    uint8_t* plane = heif_image_get_plane(image.get(), heif_channel_interleaved, &stride);
    if (!plane)
        throw ImageConversionError::encodeFailed(fileName);
    std::size_t rowBytes = std::size_t(pixels.width()) * (hasAlpha ? 4 : 3);
    for (int y = 0; y < pixels.height(); ++y)
        std::memcpy(plane + std::size_t(y) * stride, pixels.constScanLine(y), rowBytes);

    // Say sRGB with full-range BT.601 matrices, so every reader converts back the same way.
    NclxProfile nclx(heif_nclx_color_profile_alloc());
    // A failed allocation here is tolerated: the image is then encoded without this colour
    // description.
    if (nclx) {
        nclx->color_primaries = heif_color_primaries_ITU_R_BT_709_5;
        nclx->transfer_characteristics = heif_transfer_characteristic_IEC_61966_2_1;
        nclx->matrix_coefficients = heif_matrix_coefficients_ITU_R_BT_601_6;
        nclx->full_range_flag = 1;
        // Attached before encoding, since the encoder takes the conversion matrix from the image.
        heif_image_set_nclx_color_profile(image.get(), nclx.get());
    }

    EncodingOptions options(heif_encoding_options_alloc());
    if (!options)
        throw ImageConversionError::encodeFailed(fileName);
    options->save_alpha_channel = hasAlpha ? 1 : 0;
    heif_image_handle* rawHandle = nullptr;
    // The returned handle names the encoded image inside the context; the metadata calls below
    // need it, so they come after this and before the write.
    if (heif_context_encode_image(context.get(), image.get(), encoder.get(), options.get(), &rawHandle).code != heif_error_Ok)
        throw ImageConversionError::encodeFailed(fileName);
    ImageHandle handle(rawHandle);
    if (!exif.empty() && (!handle || heif_context_add_exif_metadata(context.get(), handle.get(), exif.data(), int(exif.size())).code != heif_error_Ok))
        throw ImageConversionError::encodeFailed(fileName);
    if (!xmp.empty() && (!handle || heif_context_add_XMP_metadata(context.get(), handle.get(), xmp.data(), int(xmp.size())).code != heif_error_Ok))
        throw ImageConversionError::encodeFailed(fileName);

    std::string out;
    heif_writer writer {};
    writer.writer_api_version = 1;
    writer.write = writeToString;
    // The writer passes &out to writeToString. An empty result counts as a failure even when
    // libheif reports success.
    if (heif_context_write(context.get(), &writer, &out).code != heif_error_Ok || out.empty())
        throw ImageConversionError::encodeFailed(fileName);
    return out;
}

}

}
