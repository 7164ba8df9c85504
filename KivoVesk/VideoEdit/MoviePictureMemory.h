#pragma once

#include <cstdint>
#include <memory>

struct AVCodecContext;

namespace kivo {

// Memory for a video decoder's pictures: each picture's planes in one block,
// taken from a pool of blocks used again, and large blocks mapped on huge-page
// boundaries with the kernel asked for huge pages. A player that keeps a few
// dozen decoded pictures (steps back) grows the decoder's pool by as many
// blocks, on fresh memory, in its first second of play: at one fault for each
// 4 KB page touched, that is tens of thousands of faults just when pictures
// must keep time; one for each 2 MB costs a few dozen. Pictures of other kinds
// (hardware frames, palettes), and those whose size a huge page would inflate
// much, use the decoder's own memory.
class MoviePictureMemory {
public:
    // Decodes `codec`'s pictures into this memory; before avcodec_open2. The
    // memory lives on in the blocks' pictures after the codec and this object end.
    explicit MoviePictureMemory(AVCodecContext* codec);
    ~MoviePictureMemory();
    MoviePictureMemory(const MoviePictureMemory&) = delete;
    MoviePictureMemory& operator=(const MoviePictureMemory&) = delete;

    // Blocks mapped with huge pages asked for since the start (for tests).
    std::uint64_t hugeBlocks() const;

private:
    struct State;
    std::unique_ptr<State> m_state;
};

}
