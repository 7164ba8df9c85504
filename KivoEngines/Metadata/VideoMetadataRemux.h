#pragma once

#include "KivoCore/Jobs/FileOperation.h"

#include <filesystem>
#include <string>

namespace kivo {

// Writes a copy of a MOV, MP4 or M4V video to `destination` without its
// descriptive metadata: no container metadata, no data tracks (timecode,
// timed metadata) and no cover art, and of each kept stream's own metadata
// only its language. Samples are copied, never decoded; each kept stream
// keeps its timing, disposition and rotation, and the copy lasts as long as
// the source (when the kept streams end early, the main video's last frame
// is held to the source's end). The container follows the
// source's extension: QuickTime for mov, iPod M4V for m4v, MPEG-4 otherwise.
// The written file is opened again to check that it holds every stream that
// went in.
//
// Progress is the fraction of the source's duration copied. Throws
// MetadataError (unreadable: not a video; removalFailed: a stream the
// container cannot take, or a write that failed) naming `fileName`, and
// CancelledError; whatever was written at `destination` is then the caller's
// to remove.
void removeVideoMetadata(const std::filesystem::path& source, const std::filesystem::path& destination,
    const std::string& fileName, const ProgressFunction& progress);

}
