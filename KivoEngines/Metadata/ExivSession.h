#pragma once

namespace kivo {

// Readies Exiv2 once per process before its first use from any thread: its
// XMP toolkit is set up under a lock and its own messages to stderr are muted
// (a damaged file is reported through our error instead), and its reading
// of HEIC and AVIF is turned on.
void prepareExiv();

}
