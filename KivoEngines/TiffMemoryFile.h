#pragma once

#include <tiffio.h>

#include <memory>
#include <string>
#include <string_view>

namespace kivo {

// A growable (writing) or fixed (reading) byte buffer that libtiff reads and
// writes through its client callbacks.
struct TiffMemoryFile {
    std::string_view input;
    std::string* output = nullptr;
    toff_t position = 0;

    std::size_t size() const { return output ? output->size() : input.size(); }
    const char* data() const { return output ? output->data() : input.data(); }
};

struct TiffHandleCloser {
    void operator()(TIFF* tiff) const { TIFFClose(tiff); }
};
using TiffHandle = std::unique_ptr<TIFF, TiffHandleCloser>;

// libtiff on the buffer with `mode` ("rm" to read without mapping, "w" to
// write); empty when libtiff refuses. libtiff's own messages to stderr are
// silenced: a bad file is reported by our errors instead.
TiffHandle openTiffMemory(TiffMemoryFile& file, const char* mode);

}
