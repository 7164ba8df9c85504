/*
 * Lets libtiff work on a TiffMemoryFile through client callbacks, which get the struct back as the
 * handle on each call. Reading, writing and seeking share its one `position`, and since the map
 * callback offers nothing, bytes move by copying. libtiff keeps a plain pointer to the struct, so
 * the caller must keep it alive until the returned handle is closed.
 */
#include "KivoEngines/TiffMemoryFile.h"

#include <algorithm>
#include <cstring>

namespace kivo {

namespace {

tsize_t tiffMemoryRead(thandle_t handle, tdata_t buffer, tsize_t length)
{
    auto* file = static_cast<TiffMemoryFile*>(handle);
    // A seek may leave the position past the end. Testing that first keeps the subtraction below
    // from wrapping.
    if (file->position >= file->size())
        return 0;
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
    // Grows only when the write ends past the buffer: with 10 bytes held, 4 bytes at position 8
    // give 12, while 4 at position 0 keep 10.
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
    file->position = base + offset;
    return file->position;
}

int tiffMemoryClose(thandle_t) { return 0; }
toff_t tiffMemorySize(thandle_t handle) { return static_cast<TiffMemoryFile*>(handle)->size(); }
int tiffMemoryMapNothing(thandle_t, tdata_t*, toff_t*) { return 0; }
void tiffMemoryUnmapNothing(thandle_t, tdata_t, toff_t) { }

}

TiffHandle openTiffMemory(TiffMemoryFile& file, const char* mode)
{
    // libtiff's default handlers print to stderr; a bad file is reported by
    // our error instead.
    static const bool silenced = [] {
        // The handlers are global to libtiff, so the static sets them once per process.
        TIFFSetErrorHandler(nullptr);
        TIFFSetWarningHandler(nullptr);
        return true;
    }();
    (void)silenced;
    return TiffHandle(TIFFClientOpen("memory", mode, &file, tiffMemoryRead, tiffMemoryWrite, tiffMemorySeek, tiffMemoryClose,
        tiffMemorySize, tiffMemoryMapNothing, tiffMemoryUnmapNothing));
}

}
