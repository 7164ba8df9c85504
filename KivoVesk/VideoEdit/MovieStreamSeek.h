#pragma once

#include <cstdint>

struct AVFormatContext;
struct AVPacket;
struct AVStream;

namespace kivo {

// Moves a container's reading to the key packet of `stream` that shows at or
// before `target` (in the stream's time base), or to its first key packet when
// none does. A container with an index of its key pictures (MP4, Matroska)
// lands there at once; one searched by the times it holds (MPEG-TS, whose
// search stops at a packet near the time, often just after a key picture) may
// land a key picture late, and is then searched again further back (a search
// that met no key packet before the end of the file does not read the part
// an earlier one read again), and read on from where that lands to the
// nearest key packet at or before `target`. The
// packets read on the way to the key packet could not be decoded without the
// pictures before them and are left out.
//
// Returns 1 with that key packet in `first`, to be decoded before the file is
// read on; 0 when no key packet came within a bound (a stream that marks
// none), the file then read on from the plain seek; or the error (end of file
// included) that reading met, for the caller's next read to report.
int seekMovieStreamToKeyPacket(AVFormatContext& format, AVStream& stream, std::int64_t target, AVPacket& first);

}
