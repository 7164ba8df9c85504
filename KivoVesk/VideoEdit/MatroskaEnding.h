#pragma once

#include <cstdint>
#include <optional>

struct AVIOContext;

namespace kivo {

// How a Matroska or WebM file ends, read from its own element sizes: the
// segment's (a file closed by its recorder) or, where the recorder wrote
// none (to a pipe, or it stopped before closing the file), those of the
// elements from its last cluster on.
struct MatroskaEnding {
    // The file ends before an element whose size it says (copied or
    // downloaded in part): the samples after the cut are gone.
    bool cut = false;
    // Where the last cluster the file holds (whole or in part) starts: the
    // streams with a sample from there on ran on to the file's end. None
    // where it lies before the bytes read.
    std::optional<std::int64_t> lastCluster;
    // That cluster's time, in the segment's ticks (its streams' time base):
    // no block in it shows before. None where it says none.
    std::optional<std::int64_t> lastClusterTime;
    // The track of the block the file ends inside, as the place of its entry
    // among the file's tracks (the reader's stream of the same index), where
    // it ends inside one of the last cluster's blocks and holds the block's
    // head: that track's next sample is the one gone.
    std::optional<int> cutBlockTrack;
};

// Reads the file's first bytes and its last `tailBytes`; the file's position
// is left wherever the reads leave it.
MatroskaEnding matroskaEnding(AVIOContext& file, std::int64_t fileSize, std::int64_t tailBytes);

}
