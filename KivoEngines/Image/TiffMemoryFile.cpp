/*
 * Lets libtiff read and write a TiffMemoryFile, and holds the RGB layout and row writing used for
 * output. The callbacks get the TiffMemoryFile as their handle and share its position, which
 * reads, writes and seeks all move. A writer opens the handle, sets the layout, writes the rows
 * and closes the handle, in that order, since the strip size is worked out from the layout.
 */
#include "KivoEngines/Image/TiffMemoryFile.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace kivo {

namespace {

tsize_t tiffMemoryRead(thandle_t handle, tdata_t buffer, tsize_t length)
{
    auto* file = static_cast<TiffMemoryFile*>(handle);
    if (file->position >= file->size())
        return 0;
    // Near the end the read is short: 32 bytes asked for at position 90 of 100 gives 10.
    auto count = std::min<std::size_t>(std::size_t(length), file->size() - file->position);
    std::memcpy(buffer, file->data() + file->position, count);
    file->position += count;
    return tsize_t(count);
}

tsize_t tiffMemoryWrite(thandle_t handle, tdata_t buffer, tsize_t length)
{
    auto* file = static_cast<TiffMemoryFile*>(handle);
    if (!file->output)
        return 0;
    std::size_t end = std::size_t(file->position) + std::size_t(length);
    // Writing past the end grows the buffer, and resize() zeroes any gap: 8 bytes at position 120
    // of 100 make it 128 long.
    if (end > file->output->size())
        file->output->resize(end);
    std::memcpy(file->output->data() + file->position, buffer, std::size_t(length));
    file->position = end;
    return length;
}

toff_t tiffMemorySeek(thandle_t handle, toff_t offset, int whence)
{
    auto* file = static_cast<TiffMemoryFile*>(handle);
    toff_t base = whence == SEEK_CUR ? file->position : whence == SEEK_END ? toff_t(file->size()) : 0;
    // toff_t is unsigned, so a negative offset arrives wrapped and the addition wraps it back.
    file->position = base + offset;
    return file->position;
}

int tiffMemoryClose(thandle_t) { return 0; }
toff_t tiffMemorySize(thandle_t handle) { return static_cast<TiffMemoryFile*>(handle)->size(); }
// 0 means no mapping, which sends libtiff to the read callback.
int tiffMemoryMapNothing(thandle_t, tdata_t*, toff_t*) { return 0; }
void tiffMemoryUnmapNothing(thandle_t, tdata_t, toff_t) { }

}

TiffHandle openTiffMemory(TiffMemoryFile& file, const char* mode)
{
    // libtiff's default handlers print to stderr; a bad file is reported by
    // our error instead.
    static const bool silenced = [] {
        TIFFSetErrorHandler(nullptr);
        TIFFSetWarningHandler(nullptr);
        return true;
    }();
    (void)silenced;
    // The handle keeps the address of `file`, which must therefore stay put and outlive it.
    return TiffHandle(TIFFClientOpen("memory", mode, &file, tiffMemoryRead, tiffMemoryWrite, tiffMemorySeek, tiffMemoryClose,
        tiffMemorySize, tiffMemoryMapNothing, tiffMemoryUnmapNothing));
}

void setTiffRgbLayout(TIFF* tiff, int width, int height, bool hasAlpha)
{
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, uint32_t(width));
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, uint32_t(height));
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, hasAlpha ? 4 : 3);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_ADOBE_DEFLATE);
    // Compression level and predictor belong to the Deflate codec, so libtiff accepts these tags
    // once the compression is set.
    TIFFSetField(tiff, TIFFTAG_ZIPQUALITY, 1);
    TIFFSetField(tiff, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL);
    if (hasAlpha) {
        uint16_t extra[] = { EXTRASAMPLE_UNASSALPHA };
        TIFFSetField(tiff, TIFFTAG_EXTRASAMPLES, 1, extra);
    }
}

bool writeTiffRgbRows(TIFF* tiff, const QImage& pixels)
{
    TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(tiff, 0));
    const std::size_t samples = pixels.format() == QImage::Format_RGBA8888 ? 4 : 3;
    // Leaves out QImage's padding: 5 RGB pixels fill 15 bytes of a 16-byte scan line.
    std::vector<unsigned char> row(std::size_t(pixels.width()) * samples);
    for (int y = 0; y < pixels.height(); ++y) {
        // libtiff may scribble on the row while predicting, so hand it a copy.
        std::memcpy(row.data(), pixels.constScanLine(y), row.size());
        if (TIFFWriteScanline(tiff, row.data(), uint32_t(y), 0) < 0)
            return false;
    }
    return TIFFWriteDirectory(tiff) != 0;
}

}
