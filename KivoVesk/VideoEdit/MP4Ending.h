#pragma once

#include <cstdint>
#include <optional>

struct AVIOContext;

namespace kivo {

// How an MP4 or QuickTime file ends, read from the sizes of its top-level
// boxes (the index, the samples, and in a fragmented file each fragment's
// own index and samples).
struct MP4Ending {
    // The type of the box the file ends inside (copied or downloaded in
    // part), as its four letters read little-endian; none where the file ends
    // where a box ends.
    std::optional<std::uint32_t> cutBox;
    // Whether a fragment's index (a moof box) lies before the end: the file
    // holds its samples in fragments, each indexed where it begins.
    bool fragmented = false;
    // Where the file ends inside its index (a moov box): whether what it
    // lacks is only the data about the movie a writer puts after the tracks
    // (udta, meta: its title, the program that wrote it), every track's index
    // of its samples whole. Such a file holds its whole movie.
    bool lacksOnlyTrailingData = false;
};

// How far the boxes are walked: to the file's end, or only until the index
// has been seen whole (what a file cut inside its index needs; a fragmented
// movie of an hour is tens of thousands of boxes, its index among the first).
enum class MP4EndingReach { fileEnd, wholeIndex };

// The file's position is put back.
MP4Ending mp4Ending(AVIOContext& file, MP4EndingReach reach = MP4EndingReach::fileEnd);

}
