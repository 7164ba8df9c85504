/*
 * Converts between QImage and GIF bytes through giflib, whose callbacks read from a string view
 * and append to a string. Reading walks the file's records in order, since giflib keeps a single
 * position: each record must be consumed before the next type is asked for. Decoding collects the
 * first frame's colour indexes, then paints them on a transparent canvas. Encoding reduces the
 * colours to a palette first and then writes the screen, an optional transparency block, the frame
 * and the trailer in that order.
 */
#include "KivoEngines/Image/GifCodec.h"

#include "KivoEngines/Image/ImageConversionError.h"
#include "KivoEngines/Image/ImagePixelBudget.h"

#include <QtCore/QRect>

#include <gif_lib.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

namespace kivo {

namespace {

// Read position for giflib's callback. giflib keeps the address of this object and the object only
// views the bytes, so both must outlive the reader. The offset never passes the end of the bytes.
struct GifReadSource {
    std::string_view bytes;
    std::size_t offset = 0;
};

// Copies what is left when fewer than length bytes remain. giflib takes the short count as a
// failed read, which is how a truncated file surfaces as GIF_ERROR.
int readFromSource(GifFileType* gif, GifByteType* out, int length)
{
    auto* source = static_cast<GifReadSource*>(gif->UserData);
    auto count = std::min<std::size_t>(std::size_t(std::max(length, 0)), source->bytes.size() - source->offset);
    std::memcpy(out, source->bytes.data() + source->offset, count);
    source->offset += count;
    return int(count);
}

// UserData is the output string handed to EGifOpen. Returning the full length tells giflib that
// the write succeeded.
int appendToString(GifFileType* gif, const GifByteType* data, int length)
{
    static_cast<std::string*>(gif->UserData)->append(reinterpret_cast<const char*>(data), std::size_t(length));
    return length;
}

// Closes the reader on every way out, exceptions included. The close error is dropped because the
// data needed has been read by then.
struct GifReaderCloser {
    void operator()(GifFileType* gif) const
    {
        int error = 0;
        DGifCloseFile(gif, &error);
    }
};
using GifReader = std::unique_ptr<GifFileType, GifReaderCloser>;

// DGifOpen reads the header and the screen descriptor at once, so SWidth, SHeight and SColorMap
// are filled in when this returns. The result is null when that fails.
GifReader openForReading(GifReadSource& source)
{
    int error = 0;
    return GifReader(DGifOpen(&source, readFromSource, &error));
}

// The frame row that each decoded line fills: in order, or in the four
// passes of an interlaced frame.
std::vector<int> gifRowOrder(int height, bool interlaced)
{
    std::vector<int> order;
    order.reserve(std::size_t(height));
    if (!interlaced) {
        for (int row = 0; row < height; ++row)
            order.push_back(row);
        return order;
    }
    // For height 10 the passes give 0, 8, then 4, then 2, 6, then 1, 3, 5, 7, 9: each row once, in
    // the order in which the file stores them.
    const int starts[] = { 0, 4, 2, 1 };
    const int steps[] = { 8, 8, 4, 2 };
    for (int pass = 0; pass < 4; ++pass)
        for (int row = starts[pass]; row < height; row += steps[pass])
            order.push_back(row);
    return order;
}

// The part of the logical screen the image keeps: the whole screen, unless it
// is large and far larger than the frame on it. Everything outside the first
// frame is transparent, so cutting such a screen to the frame loses no
// picture, and a few bytes declaring a vast screen never become a vast
// empty bitmap.
QRect gifCanvasArea(QSize screenSize, const QRect& frame)
{
    const QRect screen(QPoint(0, 0), screenSize);
    // A frame may stick out of the screen or miss it altogether; in the latter case this is empty
    // and counts as 0 pixels below.
    const QRect visible = frame.intersected(screen);
    constexpr std::int64_t largeScreen = std::int64_t(4096) * 4096;
    const std::int64_t screenPixels = std::int64_t(screen.width()) * screen.height();
    const std::int64_t framePixels = std::int64_t(visible.width()) * visible.height();
    // A 5000 x 5000 screen has 25,000,000 pixels, above the limit of 16,777,216. With a 1000 x
    // 1000 frame, 16 times the frame is 16,000,000, so the frame alone is kept; with a 1500 x 1500
    // frame it is 36,000,000 and the whole screen stays.
    if (screenPixels > largeScreen && screenPixels > 16 * framePixels)
        return visible;
    return screen;
}

// Steps over a frame's compressed blocks without unpacking them. It must follow DGifGetImageDesc,
// and it leaves the reader at the next record once giflib reports a null block.
bool skipImageData(GifFileType* gif)
{
    int codeSize = 0;
    GifByteType* block = nullptr;
    if (DGifGetCode(gif, &codeSize, &block) == GIF_ERROR)
        return false;
    while (block) {
        if (DGifGetCodeNext(gif, &block) == GIF_ERROR)
            return false;
    }
    return true;
}

// Consumes a whole extension, whatever its kind. On success *block is null; code keeps the
// extension's type.
bool skipExtension(GifFileType* gif, int* code, GifByteType** block)
{
    if (DGifGetExtension(gif, code, block) == GIF_ERROR)
        return false;
    while (*block) {
        if (DGifGetExtensionNext(gif, block) == GIF_ERROR)
            return false;
    }
    return true;
}

}

namespace GifCodec {

bool hasSignature(std::string_view bytes)
{
    return bytes.size() >= 6 && (std::memcmp(bytes.data(), "GIF87a", 6) == 0 || std::memcmp(bytes.data(), "GIF89a", 6) == 0);
}

std::optional<QSize> declaredSize(std::string_view bytes)
{
    if (!hasSignature(bytes) || bytes.size() < 10)
        return std::nullopt;
    // The screen size follows the six signature bytes, low byte first: 0x40 0x01 reads as 64 + 256
    // = 320.
    auto b = reinterpret_cast<const unsigned char*>(bytes.data());
    return QSize(b[6] | (b[7] << 8), b[8] | (b[9] << 8));
}

// The answer is 0, 1 or 2, as the walk ends at the second frame. A file that breaks off after a
// complete first frame still gives 1, one that breaks before it gives nullopt, and one that
// reaches its trailer without a frame gives 0.
std::optional<int> frameCount(std::string_view bytes)
{
    if (!hasSignature(bytes))
        return std::nullopt;
    GifReadSource source { bytes };
    GifReader gif = openForReading(source);
    if (!gif)
        return std::nullopt;
    int count = 0;
    GifRecordType record = UNDEFINED_RECORD_TYPE;
    do {
        if (DGifGetRecordType(gif.get(), &record) == GIF_ERROR)
            return count > 0 ? std::optional<int>(count) : std::nullopt;
        if (record == IMAGE_DESC_RECORD_TYPE) {
            if (DGifGetImageDesc(gif.get()) == GIF_ERROR || !skipImageData(gif.get()))
                return count > 0 ? std::optional<int>(count) : std::nullopt;
            // Counted only after the frame's blocks were skipped, so a frame cut short is not
            // included.
            ++count;
            if (count > 1)
                return count; // enough to know it is animated
        } else if (record == EXTENSION_RECORD_TYPE) {
            int code = 0;
            GifByteType* block = nullptr;
            if (!skipExtension(gif.get(), &code, &block))
                return count > 0 ? std::optional<int>(count) : std::nullopt;
        }
    } while (record != TERMINATE_RECORD_TYPE);
    return count;
}

QImage decode(std::string_view bytes, const std::string& fileName)
{
    if (!hasSignature(bytes))
        throw ImageConversionError::unreadable(fileName);
    GifReadSource source { bytes };
    GifReader gif = openForReading(source);
    if (!gif || !ImagePixelBudget::allows(gif->SWidth, gif->SHeight))
        throw ImageConversionError::unreadable(fileName);

    // This value lies outside the range of a pixel index, so without a control block no pixel is
    // treated as transparent.
    int transparentIndex = NO_TRANSPARENT_COLOR;
    GifRecordType record = UNDEFINED_RECORD_TYPE;
    do {
        if (DGifGetRecordType(gif.get(), &record) == GIF_ERROR)
            throw ImageConversionError::unreadable(fileName);
        if (record == EXTENSION_RECORD_TYPE) {
            int code = 0;
            GifByteType* block = nullptr;
            if (DGifGetExtension(gif.get(), &code, &block) == GIF_ERROR)
                throw ImageConversionError::unreadable(fileName);
            // block[0] is the length of the data that starts at block + 1, and a graphics control
            // block needs four bytes. If several come before the frame, the last one that parses
            // decides.
            if (code == GRAPHICS_EXT_FUNC_CODE && block && block[0] >= 4) {
                GraphicsControlBlock control;
                if (DGifExtensionToGCB(block[0], block + 1, &control) == GIF_OK)
                    transparentIndex = control.TransparentColor;
            }
            // The remaining sub-blocks must be drained, or the next record type would be read from
            // the middle of this extension.
            while (block) {
                if (DGifGetExtensionNext(gif.get(), &block) == GIF_ERROR)
                    throw ImageConversionError::unreadable(fileName);
            }
            // In a do-while loop, continue goes to the condition at the bottom, not straight to
            // the next read.
            continue;
        }
        if (record != IMAGE_DESC_RECORD_TYPE)
            continue;

        if (DGifGetImageDesc(gif.get()) == GIF_ERROR)
            throw ImageConversionError::unreadable(fileName);
        const GifImageDesc& frame = gif->Image;
        // A frame's own colour table takes precedence over the one shared by the screen.
        const ColorMapObject* colors = frame.ColorMap ? frame.ColorMap : gif->SColorMap;
        if (!colors || frame.Width <= 0 || frame.Height <= 0 || !ImagePixelBudget::allows(frame.Width, frame.Height))
            throw ImageConversionError::unreadable(fileName);

        // The frame's rows come first, into a buffer that grows only as rows
        // decode: a small file declaring a huge screen or frame runs out of data
        // long before it costs anything, and no canvas is made for it.
        std::vector<GifPixelType> indices;
        std::vector<GifPixelType> line(std::size_t(frame.Width));
        for (int row = 0; row < frame.Height; ++row) {
            if (DGifGetLine(gif.get(), line.data(), frame.Width) == GIF_ERROR)
                throw ImageConversionError::unreadable(fileName);
            // Rows are kept in file order here; an interlaced frame is put right when it is
            // painted.
            indices.insert(indices.end(), line.begin(), line.end());
        }
        const QRect area = gifCanvasArea(QSize(gif->SWidth, gif->SHeight),
            QRect(frame.Left, frame.Top, frame.Width, frame.Height));
        // Reached when the screen has a zero side, or when a large screen has its frame wholly
        // outside it.
        if (area.isEmpty())
            throw ImageConversionError::unreadable(fileName);
        QImage canvas(area.size(), QImage::Format_RGBA8888);
        if (canvas.isNull())
            throw ImageConversionError::unreadable(fileName);
        canvas.fill(Qt::transparent);
        const std::vector<int> rowOrder = gifRowOrder(frame.Height, frame.Interlace);
        for (int k = 0; k < frame.Height; ++k) {
            // Moves the row from screen to canvas coordinates. With Top 10, a canvas cut to the
            // frame has area.top() 10, so row 0 lands on 0; on the full screen area.top() is 0 and
            // it lands on 10.
            const int y = frame.Top + rowOrder[std::size_t(k)] - area.top();
            if (y < 0 || y >= canvas.height())
                continue;
            uchar* out = canvas.scanLine(y);
            const GifPixelType* in = indices.data() + std::size_t(k) * std::size_t(frame.Width);
            for (int i = 0; i < frame.Width; ++i) {
                const int x = frame.Left + i - area.left();
                const int index = in[i];
                // Pixels outside the canvas are dropped, and an index beyond the colour table
                // leaves the pixel transparent instead of reading past the table.
                if (x < 0 || x >= canvas.width() || index == transparentIndex || index >= colors->ColorCount)
                    continue;
                const GifColorType& color = colors->Colors[index];
                out[4 * x + 0] = color.Red;
                out[4 * x + 1] = color.Green;
                out[4 * x + 2] = color.Blue;
                out[4 * x + 3] = 0xff;
            }
        }
        return canvas;
    } while (record != TERMINATE_RECORD_TYPE);
    // The trailer came before any frame.
    throw ImageConversionError::unreadable(fileName);
}

std::string encode(const QImage& source, const std::string& fileName)
{
    // GIF stores width and height in 16 bits, hence the limit of 65535 per side.
    if (source.isNull() || source.width() > 65535 || source.height() > 65535
        || !ImagePixelBudget::allows(source.width(), source.height()))
        throw ImageConversionError::encodeFailed(fileName);
    QImage pixels = source.convertToFormat(QImage::Format_RGBA8888);
    if (pixels.isNull())
        throw ImageConversionError::encodeFailed(fileName);
    const int width = pixels.width();
    const int height = pixels.height();
    const std::size_t count = std::size_t(width) * height;

    std::vector<GifByteType> red(count), green(count), blue(count), indices(count);
    bool anyTransparent = false;
    for (int y = 0; y < height; ++y) {
        const uchar* in = pixels.constScanLine(y);
        for (int x = 0; x < width; ++x) {
            std::size_t i = std::size_t(y) * width + x;
            red[i] = in[4 * x];
            green[i] = in[4 * x + 1];
            blue[i] = in[4 * x + 2];
            anyTransparent = anyTransparent || in[4 * x + 3] < 128;
        }
    }
    // Index 255 is kept free for transparency.
    constexpr int transparentIndex = 255;
    // Passed in as the most colours wanted and overwritten with the number found. Asking for 255
    // keeps the quantiser to indexes 0 to 254.
    int colorCount = 255;
    std::vector<GifColorType> palette(256);
    if (GifQuantizeBuffer(unsigned(width), unsigned(height), &colorCount, red.data(), green.data(), blue.data(),
            indices.data(), palette.data()) == GIF_ERROR)
        throw ImageConversionError::encodeFailed(fileName);
    // Done after quantising, which fills indices and would overwrite these marks. A pixel with
    // alpha 127 becomes index 255; one with alpha 128 keeps its colour and comes out opaque.
    if (anyTransparent) {
        for (int y = 0; y < height; ++y) {
            const uchar* in = pixels.constScanLine(y);
            for (int x = 0; x < width; ++x) {
                if (in[4 * x + 3] < 128)
                    indices[std::size_t(y) * width + x] = transparentIndex;
            }
        }
    }
    // giflib wants a power of two as the table size, so all 256 entries are passed even when fewer
    // are in use.
    std::unique_ptr<ColorMapObject, void (*)(ColorMapObject*)> colorMap(GifMakeMapObject(256, palette.data()), GifFreeMapObject);
    if (!colorMap)
        throw ImageConversionError::encodeFailed(fileName);

    std::string out;
    int error = 0;
    GifFileType* gif = EGifOpen(&out, appendToString, &error);
    if (!gif)
        throw ImageConversionError::encodeFailed(fileName);
    // The writer is a raw pointer, so an error after this point has to close it before throwing.
    auto fail = [&]() {
        EGifCloseFile(gif, &error);
        return ImageConversionError::encodeFailed(fileName);
    };
    // The transparency block belongs to GIF89a. The version has to be chosen before the screen
    // descriptor, which writes the file header.
    EGifSetGifVersion(gif, true);
    if (EGifPutScreenDesc(gif, width, height, 8, 0, colorMap.get()) == GIF_ERROR)
        throw fail();
    // A control block applies to the image that follows it, so it goes out before the image
    // descriptor.
    if (anyTransparent) {
        GraphicsControlBlock control {};
        control.DisposalMode = DISPOSAL_UNSPECIFIED;
        control.UserInputFlag = false;
        control.DelayTime = 0;
        control.TransparentColor = transparentIndex;
        GifByteType extension[4];
        std::size_t length = EGifGCBToExtension(&control, extension);
        if (EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, int(length), extension) == GIF_ERROR)
            throw fail();
    }
    // With no colour map of its own the frame uses the screen's, and without interlacing the rows
    // are written from top to bottom.
    if (EGifPutImageDesc(gif, 0, 0, width, height, false, nullptr) == GIF_ERROR)
        throw fail();
    for (int y = 0; y < height; ++y) {
        if (EGifPutLine(gif, indices.data() + std::size_t(y) * width, width) == GIF_ERROR)
            throw fail();
    }
    // Closing writes the trailer, so out is complete only after this succeeds. The close has
    // already been tried here, so the error is thrown without going through fail.
    if (EGifCloseFile(gif, &error) == GIF_ERROR)
        throw ImageConversionError::encodeFailed(fileName);
    return out;
}

}

}
