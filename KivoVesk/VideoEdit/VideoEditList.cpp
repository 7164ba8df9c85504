/*
 * Holds the time line side of the edits: the in and out points, the split points and the removed
 * ranges, from which the kept ranges are worked out anew on each call. Incoming edit times are
 * first clamped to the source and rounded to its frame grid. Edits that would leave nothing to
 * keep are taken back, and the conversions between source and output time walk the kept ranges in
 * order. Ranges are half-open, so a time on a boundary belongs to the later one.
 */
#include "KivoVesk/VideoEdit/VideoEditList.h"

#include "KivoVesk/VideoEdit/UnitRect.h"

#include <algorithm>
#include <numeric>

namespace kivo {

namespace {

// What remains of range k without range r: zero, one or two pieces, in order.
void appendRangeWithout(std::vector<MediaTimeRange>& out, const MediaTimeRange& k, const MediaTimeRange& r)
{
    if (r.start >= k.end() || r.end() <= k.start) {
        out.push_back(k);
        return;
    }
    // A cut inside the range leaves both pieces: 0-10 without 3-5 gives 0-3 and 5-10. A cut over
    // the whole range leaves none.
    if (r.start > k.start)
        out.push_back(MediaTimeRange::fromTo(k.start, r.start));
    if (r.end() < k.end())
        out.push_back(MediaTimeRange::fromTo(r.end(), k.end()));
}

}

std::vector<MediaTimeRange> mergedTimeRanges(std::vector<MediaTimeRange> ranges)
{
    std::stable_sort(ranges.begin(), ranges.end(), [](const auto& a, const auto& b) { return a.start < b.start; });
    std::vector<MediaTimeRange> merged;
    // After sorting, comparing with the last merged range is enough. The later of the two ends is
    // taken because a range may lie inside the one before: 0-10 followed by 2-4 stays 0-10.
    for (const auto& range : ranges) {
        if (!merged.empty() && range.start <= merged.back().end())
            merged.back() = MediaTimeRange::fromTo(merged.back().start, maxTime(merged.back().end(), range.end()));
        else
            merged.push_back(range);
    }
    return merged;
}

VideoEditList::VideoEditList(VideoSourceInfo source)
    : m_source(std::move(source))
    , m_inPoint(MediaTime::zero())
    , m_outPoint(m_source.duration)
{
}

// Counts whole frames in exact integer arithmetic, with 128-bit products so that large timescales
// don't overflow. For frames of 1001/30000 and a time of 1/10, 30000 / 10010 gives 2 with 9980
// left over: rounding down yields 2002/30000, rounding to nearest 3003/30000. The frame duration
// must be positive, as it is part of the divisor.
MediaTime VideoEditList::frameAligned(const MediaTime& time, bool roundDown) const
{
    std::int64_t v = m_source.frameDuration.value, s = m_source.frameDuration.timescale;
    std::int64_t g = std::gcd(v, s);
    std::int64_t a = v / g, b = s / g;
    __int128 numerator = static_cast<__int128>(time.value) * b;
    __int128 denominator = static_cast<__int128>(time.timescale) * a;
    __int128 n = numerator / denominator;
    __int128 r = numerator % denominator;
    // Compares with half the divisor rounded up, so an exact half goes to the later frame.
    if (!roundDown && r >= denominator / 2 + denominator % 2)
        ++n;
    return MediaTime(static_cast<std::int64_t>(n * a), static_cast<std::int32_t>(b));
}

MediaTime VideoEditList::clampedSourceTime(const MediaTime& time) const
{
    if (!time.isNumeric() || time <= MediaTime::zero())
        return MediaTime::zero();
    if (time >= m_source.duration)
        return m_source.duration;
    // The nearest frame can lie past the end: at 25 frames a second and a duration of 1.03 s,
    // 1.025 s rounds to 1.04 s and is cut back to 1.03 s. The duration itself may thus be off the
    // frame grid.
    return minTime(frameAligned(time, false), m_source.duration);
}

void VideoEditList::setInPoint(const MediaTime& time)
{
    MediaTime before = m_inPoint;
    // Leaves at least one frame before the out point, rounded down to stay on the grid: an out
    // point of 1.03 s with 0.04 s frames gives 0.99 s and so 0.96 s.
    MediaTime latest = frameAligned(maxTime(MediaTime::zero(), m_outPoint - m_source.frameDuration), true);
    m_inPoint = minTime(clampedSourceTime(time), latest);
    // The trimmed stretch may consist of removed ranges alone; the old point then stays.
    if (keptRanges().empty())
        m_inPoint = before;
}

void VideoEditList::setOutPoint(const MediaTime& time)
{
    MediaTime before = m_outPoint;
    // The source's end is applied last, so it wins over the one-frame minimum.
    m_outPoint = minTime(m_source.duration, maxTime(clampedSourceTime(time), m_inPoint + m_source.frameDuration));
    if (keptRanges().empty())
        m_outPoint = before;
}

std::vector<MediaTimeRange> VideoEditList::keptRanges() const
{
    // Starts from the trimmed stretch and lets each removed range cut the pieces left by those
    // before it; the pieces stay in time order.
    std::vector<MediaTimeRange> kept { MediaTimeRange::fromTo(m_inPoint, m_outPoint) };
    for (const auto& removed : m_removedRanges) {
        std::vector<MediaTimeRange> next;
        for (const auto& range : kept)
            appendRangeWithout(next, range, removed);
        kept = std::move(next);
    }
    std::erase_if(kept, [](const MediaTimeRange& range) { return range.duration <= MediaTime::zero(); });
    return kept;
}

MediaTime VideoEditList::keptDuration() const
{
    MediaTime total = MediaTime::zero();
    for (const auto& range : keptRanges())
        total = total + range.duration;
    return total;
}

void VideoEditList::split(const MediaTime& time)
{
    MediaTime c = clampedSourceTime(time);
    // A split at either end would make an empty segment, and so would a second one at the same
    // time.
    if (!(MediaTime::zero() < c && c < m_source.duration))
        return;
    if (std::any_of(m_splitPoints.begin(), m_splitPoints.end(), [&](const MediaTime& p) { return p == c; }))
        return;
    m_splitPoints.push_back(c);
    // segments() pairs neighbouring points and relies on this order.
    std::stable_sort(m_splitPoints.begin(), m_splitPoints.end());
}

std::vector<MediaTimeRange> VideoEditList::segments() const
{
    // Segments cover the whole source whatever the trim, one more than there are split points.
    std::vector<MediaTime> bounds { MediaTime::zero() };
    bounds.insert(bounds.end(), m_splitPoints.begin(), m_splitPoints.end());
    bounds.push_back(m_source.duration);
    std::vector<MediaTimeRange> result;
    for (std::size_t i = 0; i + 1 < bounds.size(); ++i)
        result.push_back(MediaTimeRange::fromTo(bounds[i], bounds[i + 1]));
    return result;
}

std::optional<MediaTimeRange> VideoEditList::segment(const MediaTime& time) const
{
    for (const auto& s : segments())
        if (s.start <= time && s.end() > time)
            return s;
    return std::nullopt;
}

bool VideoEditList::isRemoved(const MediaTimeRange& segment) const
{
    // One range has to cover the whole segment, which works because removeSegment joins touching
    // ranges.
    return std::any_of(m_removedRanges.begin(), m_removedRanges.end(),
        [&](const MediaTimeRange& r) { return r.start <= segment.start && r.end() >= segment.end(); });
}

void VideoEditList::removeSegment(const MediaTime& time)
{
    auto s = segment(time);
    if (!s || isRemoved(*s))
        return;
    auto before = m_removedRanges;
    auto all = m_removedRanges;
    all.push_back(*s);
    m_removedRanges = mergedTimeRanges(std::move(all));
    if (keptRanges().empty())
        m_removedRanges = std::move(before);
}

void VideoEditList::restoreSegment(const MediaTime& time)
{
    auto s = segment(time);
    if (!s)
        return;
    // Cuts the segment out of the removed ranges: restoring 2-4 from a removed 0-6 leaves 0-2 and
    // 4-6 removed.
    std::vector<MediaTimeRange> next;
    for (const auto& removed : m_removedRanges)
        appendRangeWithout(next, removed, *s);
    m_removedRanges = std::move(next);
}

std::optional<MediaTime> VideoEditList::outputTime(const MediaTime& t) const
{
    auto kept = keptRanges();
    if (kept.empty())
        return std::nullopt;
    // Adds up the kept time before the range that holds the time: with 2-5 and 8-10 kept, source
    // time 9 gives 3 + 9 - 8 = 4, and 6 has no output time.
    MediaTime acc = MediaTime::zero();
    for (const auto& k : kept) {
        if (k.start <= t && t < k.end())
            return (acc + t) - k.start;
        acc = acc + k.duration;
    }
    // The very end of the last range counts as the end of the output, though the ranges leave it
    // out.
    if (t == kept.back().end())
        return acc;
    return std::nullopt;
}

MediaTime VideoEditList::sourceTime(const MediaTime& o) const
{
    MediaTime clamped = maxTime(MediaTime::zero(), o);
    auto kept = keptRanges();
    if (kept.empty())
        return m_inPoint;
    MediaTime acc = MediaTime::zero();
    for (const auto& k : kept) {
        // At a joint the later range wins: with 2-5 and 8-10 kept, output time 3 is source time 8,
        // not 5. Times past the end give 10.
        if (clamped < acc + k.duration)
            return (k.start + clamped) - acc;
        acc = acc + k.duration;
    }
    return kept.back().end();
}

std::optional<MediaTime> VideoEditList::nextKeptTime(const MediaTime& t) const
{
    for (const auto& k : keptRanges())
        if (k.end() > t)
            return maxTime(t, k.start);
    return std::nullopt;
}

bool VideoEditList::isUnedited() const
{
    // Split points alone don't count as an edit, since they leave the output as it is; nor does
    // muting a source without sound.
    return m_inPoint == MediaTime::zero() && m_outPoint == m_source.duration && m_removedRanges.empty()
        && (!isMuted || !m_source.hasAudio) && !m_cropRect && m_blurs.empty() && quality == VideoExportQuality::original;
}

bool VideoEditList::isSourceItself() const
{
    return isUnedited() && !m_source.cutShort && !m_source.endsInsideABox;
}

bool VideoEditList::operator==(const VideoEditList& other) const
{
    // Split points and the next blur number count here, so a split, or adding and then removing a
    // region, still makes a different list.
    return m_source == other.m_source && m_inPoint == other.m_inPoint && m_outPoint == other.m_outPoint
        && m_splitPoints == other.m_splitPoints && m_removedRanges == other.m_removedRanges && isMuted == other.isMuted
        && m_cropRect.has_value() == other.m_cropRect.has_value()
        && (!m_cropRect || exactlyEqual(*m_cropRect, *other.m_cropRect)) && m_blurs == other.m_blurs && quality == other.quality
        && m_nextBlurNumber == other.m_nextBlurNumber;
}

}
