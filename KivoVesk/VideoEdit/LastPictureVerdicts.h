#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace kivo {

// Whether a file's last picture is held whole, as decoding it found, kept for
// the file as it is on disk (device, inode, size and time of change): opening
// a movie asks for each stream and each reader (the review's pictures, sound,
// filmstrip, preview, the export's), and decoding a 1080p stream from its
// last key picture twice takes over half a second each time.
namespace LastPictureVerdicts {

struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t size = 0;
    std::int64_t changedNanoseconds = 0;
    int stream = 0;
    bool operator==(const FileIdentity&) const = default;
};

// The identity of a local file; none for a pipe, an address or a file gone.
std::optional<FileIdentity> identify(const std::string& path, int stream);
std::optional<bool> find(const FileIdentity& file);
void keep(const FileIdentity& file, bool lastWhole);

}

}
