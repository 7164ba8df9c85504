#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

struct AVFormatContext;
struct AVPacket;

namespace kivo {

// A movie joined from pieces with `cat` (MPEG-TS files put one after another) whose clock goes back where a piece begins: each piece counts
// from the same time, so on the file's own clock the movie lasts only as long
// as its longest piece and a time names a picture in every piece. Its pieces
// are moved on to follow each other, each piece's first picture a frame after
// the last one of the piece before and its sound as far, and every reader of
// the file (the review's pictures and sound, the export) reads it on that one
// continuous clock.
class MoviePieces {
public:
    // The pieces of the file `format` reads (a container with its streams
    // found); none for a movie of one piece. Only MPEG-TS is looked at: its
    // clock is read from the packets' headers at a few places across the file,
    // and only where it goes back there is the whole file read for its
    // pieces (a normal movie costs a few small reads). Kept for the file as
    // it is on disk, so that each reader of one file reads it once.
    static std::shared_ptr<const MoviePieces> of(const AVFormatContext& format);

    // Whether a stream's clock goes back from `before` to `time` (one that
    // wraps past its 33 bits goes on), or stands for a picture: only pictures
    // never share a time.
    static bool clockRestarts(std::int64_t time, std::int64_t before, bool picture);
    // A packet's time on its stream's clock in the order read: its decoding
    // time, else its showing time (a picture whose header says only that,
    // read without the probe that fills the other in, as the last of a
    // piece of one picture).
    static std::int64_t decodingTime(const AVPacket& packet);

    // The seconds a packet of stream `stream` read at file position
    // `position` is moved by.
    double shiftAt(int stream, std::int64_t position) const;
    // Where in the file stream `stream` is read from for the key picture that
    // shows at or before `seconds` (on the file's clock, moved): that
    // picture's file position, or where the stream's piece starts when it is
    // the piece's first (a piece's sound may come before its first picture).
    // The first key picture's when none shows before.
    std::int64_t keyPositionBefore(int stream, double seconds) const;
    // Where the last piece's pictures end, moved (the file's clock, seconds).
    double end() const { return m_end; }
    std::size_t count() const { return m_keys.empty() ? 1 : m_keys.back().piece + 1; }

    struct Start {
        std::int64_t position = 0;
        double shift = 0;
    };
    struct Key {
        double time = 0; // moved
        std::int64_t position = 0;
        std::size_t piece = 0;
        bool firstOfPiece = false;
    };
    // Each stream's piece starts (the first at position 0, unmoved), and the
    // key pictures in the file's order.
    MoviePieces(std::vector<std::vector<Start>> starts, std::vector<Key> keys, double end);

private:
    std::vector<std::vector<Start>> m_starts;
    std::vector<Key> m_keys;
    double m_end = 0;
};

}
