#pragma once

#include <memory>
#include <vector>

struct AVCodecParameters;
struct AVPacket;

namespace kivo {

// A stream's pictures as read, from its last key picture on, to tell whether
// the last of them is held whole where the file does not say where a picture
// ends: MPEG-TS carries pictures with no length, and a file cut between two of
// its packets hands on the part of a picture it holds as though it were all.
class MoviePictures {
public:
    // Keeps a reference to the packet's data; a key picture starts again.
    void add(const AVPacket& picture);
    // Decodes the pictures kept: the last is in part where the decoder makes
    // no picture of it, flags the one it makes as patched up, or reads past
    // its end (HEVC's decoder runs on past a slice cut short without a word:
    // the picture then changes with bytes put after it). True where nothing
    // tells (no picture kept, no decoder, a picture with no time).
    bool lastWhole(const AVCodecParameters& codec) const;

private:
    struct PacketFree {
        void operator()(AVPacket* packet) const;
    };
    std::vector<std::unique_ptr<AVPacket, PacketFree>> m_pictures;
};

}
