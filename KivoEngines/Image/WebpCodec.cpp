/*
 * Encodes images as lossy WebP and decodes WebP files through libwebp. encode and writeWebP share
 * encodeInto, which picks one of three routes: opaque 32-bit sRGB pixels go straight to the
 * encoder, an opaque premultiplied buffer is encoded as it stands, and other images are first
 * drawn into an sRGB buffer and unpremultiplied. The encoded bytes stay in a WebpBytes until they
 * are copied out or written. Decoding checks signature, header and pixel budget before it
 * allocates, then splits between still pictures and the first frame of an animation.
 */
#include "KivoEngines/Image/WebpCodec.h"

#include "KivoEngines/Image/ImageConversionError.h"
#include "KivoEngines/Image/ImageFileStaging.h"
#include "KivoEngines/Image/ImagePixelBudget.h"
#include "KivoEngines/Image/LargeImage.h"
#include "KivoEngines/Image/OpaquePixels.h"

#include <QtGui/QColorSpace>
#include <QtGui/QPainter>

#include <webp/decode.h>
#include <webp/demux.h>
#include <webp/encode.h>

#include <cstring>
#include <memory>

namespace kivo {

namespace {

// Owns a buffer allocated by libwebp, which has to go back through WebPFree. Pass it by reference:
// a copy would free the same buffer twice.
struct WebpBytes {
    uint8_t* data = nullptr;
    size_t size = 0;
    ~WebpBytes() { WebPFree(data); }
};

QImage premultipliedSrgbBuffer(const QImage& image)
{
    // Drawing into a fresh transparent buffer is what puts any source format
    // into R, G, B, A premultiplied bytes, 4 x width per row.
    QImage buffer(image.size(), QImage::Format_RGBA8888_Premultiplied);
    // unpremultiplyInPlace walks the buffer as one run of pixels, so padding between rows is
    // refused. The null image makes encodeInto throw.
    if (buffer.isNull() || buffer.bytesPerLine() != 4 * qsizetype(image.width()))
        return {};
    buffer.fill(Qt::transparent);
    QImage source = image;
    // A picture without a colour space is taken as sRGB already and drawn unconverted.
    if (source.colorSpace().isValid() && source.colorSpace() != QColorSpace(QColorSpace::SRgb))
        source = source.convertedToColorSpace(QColorSpace(QColorSpace::SRgb));
    QPainter painter(&buffer);
    // Source mode copies pixels with their alpha instead of blending them.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.drawImage(QRect(0, 0, image.width(), image.height()), source);
    painter.end();
    return buffer;
}

QImage firstAnimationFrame(std::string_view bytes, const std::string& fileName)
{
    WebPData data { reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size() };
    WebPAnimDecoderOptions options;
    if (!WebPAnimDecoderOptionsInit(&options))
        throw ImageConversionError::unreadable(fileName);
    options.color_mode = MODE_RGBA;
    std::unique_ptr<WebPAnimDecoder, void (*)(WebPAnimDecoder*)> decoder(WebPAnimDecoderNew(&data, &options), WebPAnimDecoderDelete);
    WebPAnimInfo info;
    if (!decoder || !WebPAnimDecoderGetInfo(decoder.get(), &info))
        throw ImageConversionError::unreadable(fileName);
    if (!ImagePixelBudget::allows(info.canvas_width, info.canvas_height))
        throw ImageConversionError::unreadable(fileName);
    // The decoder owns this canvas and frees it with itself, so the rows are copied into an image
    // of our own.
    uint8_t* frame = nullptr;
    int timestamp = 0;
    if (!WebPAnimDecoderGetNext(decoder.get(), &frame, &timestamp) || !frame)
        throw ImageConversionError::unreadable(fileName);
    QImage image = LargeImage::create(int(info.canvas_width), int(info.canvas_height), QImage::Format_RGBA8888);
    if (image.isNull())
        throw ImageConversionError::unreadable(fileName);
    // Source rows are canvas_width * 4 bytes apart with no padding: on a 100-pixel canvas row 2
    // starts at byte 800.
    for (int y = 0; y < image.height(); ++y)
        std::memcpy(image.scanLine(y), frame + std::size_t(y) * info.canvas_width * 4, std::size_t(info.canvas_width) * 4);
    return image;
}

}

namespace WebpCodec {

bool hasSignature(std::string_view bytes)
{
    return bytes.size() >= 12 && std::memcmp(bytes.data(), "RIFF", 4) == 0 && std::memcmp(bytes.data() + 8, "WEBP", 4) == 0;
}

std::optional<QSize> declaredSize(std::string_view bytes)
{
    WebPBitstreamFeatures features;
    if (!hasSignature(bytes) || WebPGetFeatures(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), &features) != VP8_STATUS_OK)
        return std::nullopt;
    return QSize(features.width, features.height);
}

void unpremultiplyInPlace(unsigned char* pixels, std::size_t byteCount)
{
    // A tail shorter than four bytes is left alone.
    for (std::size_t i = 0; i + 3 < byteCount; i += 4) {
        unsigned alpha = pixels[i + 3];
        // Alpha 0 would divide by zero, and alpha 255 would give back the same value.
        if (alpha == 0 || alpha == 255)
            continue;
        for (int c = 0; c < 3; ++c) {
            // Adding half of alpha rounds to nearest: 64 at alpha 128 gives (16320 + 64) / 128 =
            // 128. A colour above its alpha, such as 200 at 128, gives 398 and is capped at 255.
            unsigned value = (unsigned(pixels[i + c]) * 255 + alpha / 2) / alpha;
            pixels[i + c] = static_cast<unsigned char>(value > 255 ? 255 : value);
        }
    }
}

// Pixels without alpha (a decoded JPEG, a capture) go to the encoder as they
// are, 4 bytes a pixel with the fourth ignored: the same settings as
// WebPEncodeRGBA (the default preset at the quality), without drawing a
// premultiplied copy, unpremultiplying it and having the encoder look for
// transparency in it, which cost a quarter more CPU than cwebp on a photo.
static bool encodeOpaqueInto(WebpBytes& output, const QImage& image, float qualityFactor)
{
    // RGB32 is a 32-bit word per pixel, which lies in memory as B, G, R, X on little-endian
    // machines; RGBX8888 has the same byte order everywhere.
    const bool blueFirst = image.format() == QImage::Format_RGB32;
    if (Q_BYTE_ORDER != Q_LITTLE_ENDIAN && blueFirst)
        return false;
    WebPConfig config;
    WebPPicture picture;
    if (!WebPConfigPreset(&config, WEBP_PRESET_DEFAULT, qualityFactor) || !WebPPictureInit(&picture))
        return false;
    picture.width = image.width();
    picture.height = image.height();
    // Has the import convert to YUV, the form lossy encoding works on.
    picture.use_argb = 0;
    WebPMemoryWriter writer;
    WebPMemoryWriterInit(&writer);
    picture.writer = WebPMemoryWrite;
    picture.custom_ptr = &writer;
    const int stride = int(image.bytesPerLine());
    const bool imported = blueFirst ? WebPPictureImportBGRX(&picture, image.constBits(), stride)
                                    : WebPPictureImportRGBX(&picture, image.constBits(), stride);
    const bool encoded = imported && WebPEncode(&config, &picture);
    // Frees the picture's planes whether or not encoding worked; the encoded bytes belong to
    // `writer` and survive.
    WebPPictureFree(&picture);
    if (!encoded || writer.size == 0) {
        WebPMemoryWriterClear(&writer);
        return false;
    }
    // Ownership passes to `output`, whose destructor frees the memory, so the writer must not be
    // cleared on this path.
    output.data = writer.mem;
    output.size = writer.size;
    return true;
}

// Draw, unpremultiply, encode: the encoder's output stays in `output`.
static void encodeInto(WebpBytes& output, const QImage& image, const std::string& fileName, float qualityFactor)
{
    if (image.isNull() || image.width() > maxSide || image.height() > maxSide)
        throw ImageConversionError::encodeFailed(fileName);
    bool srgb = !image.colorSpace().isValid() || image.colorSpace() == QColorSpace(QColorSpace::SRgb);
    // These formats have no alpha to undo. An image in another colour space skips this route even
    // in the same format, since it needs converting first.
    if (srgb && (image.format() == QImage::Format_RGBX8888 || image.format() == QImage::Format_RGB32)) {
        if (!encodeOpaqueInto(output, image, qualityFactor))
            throw ImageConversionError::encodeFailed(fileName);
        return;
    }
    QImage buffer;
    if (srgb && image.format() == QImage::Format_RGBA8888_Premultiplied && image.bytesPerLine() == 4 * qsizetype(image.width())
        && everyPixelOpaque(image)) {
        // Already the buffer we would draw, and unpremultiplying opaque
        // pixels changes nothing: encode from it without a copy.
        buffer = image;
    } else {
        buffer = premultipliedSrgbBuffer(image);
        if (buffer.isNull())
            throw ImageConversionError::encodeFailed(fileName);
        unpremultiplyInPlace(buffer.bits(), std::size_t(buffer.sizeInBytes()));
    }
    // The size is 0 on failure. The pointer goes straight into `output`, so it is freed even when
    // the check below throws.
    output.size = WebPEncodeRGBA(buffer.constBits(), buffer.width(), buffer.height(), int(buffer.bytesPerLine()), qualityFactor, &output.data);
    if (output.size == 0 || !output.data)
        throw ImageConversionError::encodeFailed(fileName);
}

std::string encode(const QImage& image, const std::string& fileName, float qualityFactor)
{
    WebpBytes output;
    encodeInto(output, image, fileName, qualityFactor);
    return std::string(reinterpret_cast<const char*>(output.data), output.size);
}

// Encoding finishes before the target is touched, so an image that cannot be encoded leaves an
// existing file alone.
void writeWebP(const QImage& image, const std::filesystem::path& url, const std::string& fileName, float qualityFactor)
{
    WebpBytes output;
    encodeInto(output, image, fileName, qualityFactor);
    // The encoder's buffer goes to the file as it is; WebpBytes frees it after
    // the write, whether the write worked or threw.
    writeImageFileAtomically(url, std::string_view(reinterpret_cast<const char*>(output.data), output.size));
}

std::optional<std::string> exifBlock(std::string_view bytes)
{
    if (!hasSignature(bytes))
        return std::nullopt;
    WebPData data { reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size() };
    std::unique_ptr<WebPDemuxer, void (*)(WebPDemuxer*)> demuxer(WebPDemux(&data), WebPDemuxDelete);
    // A file whose header flags do not announce EXIF is not searched for the chunk.
    if (!demuxer || !(WebPDemuxGetI(demuxer.get(), WEBP_FF_FORMAT_FLAGS) & EXIF_FLAG))
        return std::nullopt;
    WebPChunkIterator chunk;
    if (!WebPDemuxGetChunk(demuxer.get(), "EXIF", 1, &chunk))
        return std::nullopt;
    // The chunk points into the caller's bytes, so it is copied out before the iterator is
    // released.
    std::string block(reinterpret_cast<const char*>(chunk.chunk.bytes), chunk.chunk.size);
    WebPDemuxReleaseChunkIterator(&chunk);
    return block;
}

QImage decode(std::string_view bytes, const std::string& fileName)
{
    WebPBitstreamFeatures features;
    auto data = reinterpret_cast<const uint8_t*>(bytes.data());
    if (!hasSignature(bytes) || WebPGetFeatures(data, bytes.size(), &features) != VP8_STATUS_OK)
        throw ImageConversionError::unreadable(fileName);
    if (!ImagePixelBudget::allows(features.width, features.height))
        throw ImageConversionError::unreadable(fileName);
    if (features.has_animation)
        return firstAnimationFrame(bytes, fileName);
    // libwebp writes straight alpha here, hence the unpremultiplied format.
    QImage image = LargeImage::create(features.width, features.height, features.has_alpha ? QImage::Format_RGBA8888 : QImage::Format_RGBX8888);
    if (image.isNull())
        throw ImageConversionError::unreadable(fileName);
    if (!WebPDecodeRGBAInto(data, bytes.size(), image.bits(), std::size_t(image.sizeInBytes()), int(image.bytesPerLine())))
        throw ImageConversionError::unreadable(fileName);
    return image;
}

}

}
