#pragma once

#include <QtCore/QSize>

#include <cstdint>
#include <vector>

struct AVFrame;

namespace kivo {

// Halves 8-bit 4:2:0 pictures (filtered as the converter's bilinear filter
// halves them) on their way to a converter that makes them smaller: a picture
// shown at exactly half its size (or a quarter...) is then only converted to
// packed pixels (a fast path of the converter), not scaled, and one shown at a
// quarter of its size or less reaches the converter's scaling filter with a
// quarter of the pixels. The halved pictures are kept in buffers used again
// for the next picture. Not thread-safe: one per reader.
class MoviePictureHalving {
public:
    MoviePictureHalving() = default;
    ~MoviePictureHalving();
    MoviePictureHalving(const MoviePictureHalving&) = delete;
    MoviePictureHalving& operator=(const MoviePictureHalving&) = delete;

    // `picture` halved down to `target`, or as long as it stays at least twice
    // `target` each way; `picture` itself when it is not halved (another
    // format, sides that do not halve evenly, a target larger than half and
    // not exactly half). Valid until the next call.
    const AVFrame& reduced(const AVFrame& picture, const QSize& target);
    // Halvings done since the start (for tests).
    std::uint64_t halvings() const { return m_halvings; }

private:
    // `last`: the colour planes are halved across only (4:2:2 from 4:2:0).
    const AVFrame* halve(const AVFrame& picture, AVFrame*& into, bool last);

    AVFrame* m_buffers[2] = { nullptr, nullptr };
    std::vector<std::uint16_t> m_sums;
    std::uint64_t m_halvings = 0;
};

}
