/*
 * Keeps decoded frames in a map ordered by start time, with m_bytes the running total of their
 * entries. keep adds a frame and then evicts until the total fits the limit; find looks up the
 * frame whose stretch holds a time.
 */
#include "KivoVesk/VideoEdit/ReviewPictureCache.h"

#include <cmath>
#include <iterator>

extern "C" {
#include <libavutil/frame.h>
}

namespace kivo {

namespace {

// Times compare with this much room for rounding, as the decoder's do.
constexpr double reviewPictureCacheSlack = 1e-6;

// Counts the whole buffers the frame refers to, padding included, not just its visible pixels.
std::int64_t reviewPictureBytes(const AVFrame& picture)
{
    std::int64_t bytes = 0;
    for (const AVBufferRef* buffer : picture.buf)
        if (buffer)
            bytes += static_cast<std::int64_t>(buffer->size);
    return bytes;
}

}

ReviewPictureCache::ReviewPictureCache(std::int64_t byteLimit)
    : m_byteLimit(byteLimit)
{
}

void ReviewPictureCache::keep(std::shared_ptr<const AVFrame> picture, double time, double until)
{
    if (!picture || !(until > time + reviewPictureCacheSlack))
        return;
    const std::int64_t bytes = reviewPictureBytes(*picture);
    if (bytes > m_byteLimit)
        return;
    auto [at, added] = m_pictures.try_emplace(time);
    if (!added)
        m_bytes -= at->second.bytes; // the same picture decoded again
    at->second = Entry { std::move(picture), until, bytes };
    m_bytes += bytes;
    // Ends with the new picture still kept: its distance is 0, so others go first, and alone it
    // fits the limit.
    while (m_bytes > m_byteLimit)
        dropFarthestFrom(time);
}

std::optional<ReviewPictureCache::Found> ReviewPictureCache::find(double seconds)
{
    // The latest picture at or before the time, when its stretch reaches past it.
    auto after = m_pictures.upper_bound(seconds + reviewPictureCacheSlack);
    if (after == m_pictures.begin())
        return std::nullopt;
    const auto at = std::prev(after);
    // The end is exclusive: a picture from 1.00 until 1.04 is not found at 1.04, which belongs to
    // its successor.
    if (!(at->second.until > seconds + reviewPictureCacheSlack))
        return std::nullopt;
    return Found { at->second.picture, at->first };
}

void ReviewPictureCache::clear()
{
    m_pictures.clear();
    m_bytes = 0;
}

void ReviewPictureCache::dropFarthestFrom(double seconds)
{
    if (m_pictures.empty())
        return;
    // Ordered by time, the farthest entry must be at one end; on a tie the earlier goes.
    const auto first = m_pictures.begin();
    const auto last = std::prev(m_pictures.end());
    const auto farthest = std::abs(seconds - first->first) >= std::abs(last->first - seconds) ? first : last;
    m_bytes -= farthest->second.bytes;
    m_pictures.erase(farthest);
}

}
