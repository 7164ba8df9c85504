#pragma once

#include <filesystem>
#include <string_view>

namespace kivo {

// A file compressed whole with gzip, bzip2 or xz is either a compressed tar
// (photos.tar.gz) or one compressed file (data.csv.gz). Which of the two it is
// is read from the stream itself, never from what the archiver makes of it:
// the archiver takes many a text for a description of its own (mtree).
namespace ArchiveCompressedStream {

// Whether the file begins as a gzip, bzip2 or xz stream does.
bool isCompressed(const std::filesystem::path& file);

// Whether the expanded stream begins with a tar header block (its checksum
// holds) or is the empty archive's run of zero blocks. The first 10 KiB are
// expanded by the system's decompressor; a stream it cannot expand holds no tar.
bool holdsTar(const std::filesystem::path& file);

// Whether the first bytes of an expanded stream begin a tar.
bool beginsTar(std::string_view head, bool streamEnded);

}

}
