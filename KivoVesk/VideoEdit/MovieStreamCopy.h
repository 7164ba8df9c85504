#pragma once

#include "Platform/CancellationToken.h"

#include <filesystem>
#include <functional>

namespace kivo {

// Writes the pictures and sound of a movie into a new MP4 file as they are,
// none decoded or encoded again: a movie that plays whole from a file that is
// not (one ending inside its index's data about the movie) is handed out as
// the same movie in a whole file. Streams of another kind (time codes, text)
// are left out. `progress` goes from 0 towards 1 with the part of the source
// read. Throws MediaFileError naming the source's file (a read or a write the
// library refused, a full disk), VideoEditError::noVideoTrack, CancelledError.
void copyMovieStreams(const std::filesystem::path& source, const std::filesystem::path& file, const std::function<void(double)>& progress,
    const CancellationToken& cancellation);

}
