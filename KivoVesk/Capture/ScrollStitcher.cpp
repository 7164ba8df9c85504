#include "KivoVesk/Capture/ScrollStitcher.h"

#include "KivoVesk/Capture/CaptureError.h"

#include <QtCore/QtEndian>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <map>
#include <unordered_map>

#include <emmintrin.h>
#include <nmmintrin.h>

namespace kivo {

namespace {

using Raster = ScrollStitcher::Raster;

constexpr std::uint64_t fnvOffsetBasis = 0xcbf29ce484222325ULL;
constexpr std::uint64_t fnvPrime = 0x100000001b3ULL;

static_assert(Q_BYTE_ORDER == Q_LITTLE_ENDIAN, "ARGB32 rows are read as B, G, R, A bytes");

bool isStitchFormat(QImage::Format format)
{
    return format == QImage::Format_RGBA8888_Premultiplied || format == QImage::Format_ARGB32_Premultiplied;
}

// Two rows match when their matching spans are identical, or no byte (alpha
// included) differs by more than 2: capture noise and dithering stay a match.
bool spansMatch(const std::uint8_t* a, const std::uint8_t* b, int length)
{
    if (std::memcmp(a, b, static_cast<std::size_t>(length)) == 0)
        return true;
    const __m128i tolerance = _mm_set1_epi8(2);
    const __m128i zero = _mm_setzero_si128();
    int i = 0;
    for (; i + 16 <= length; i += 16) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + i));
        const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i));
        const __m128i difference = _mm_or_si128(_mm_subs_epu8(x, y), _mm_subs_epu8(y, x));
        const __m128i excess = _mm_subs_epu8(difference, tolerance);
        if (_mm_movemask_epi8(_mm_cmpeq_epi8(excess, zero)) != 0xFFFF)
            return false;
    }
    for (; i < length; ++i) {
        if (std::abs(int(a[i]) - int(b[i])) > 2)
            return false;
    }
    return true;
}

bool rowsMatch(const Raster& previous, int previousRow, const Raster& next, int nextRow)
{
    if (previous.spanHashes[static_cast<std::size_t>(previousRow)] == next.spanHashes[static_cast<std::size_t>(nextRow)])
        return true;
    return spansMatch(previous.row(previousRow) + previous.matchingStart, next.row(nextRow) + next.matchingStart,
        next.matchingWidth);
}

// Rows r in [first, last) whose counterpart r + offset in the previous frame matches.
// Stops early once the answer can no longer reach `needed` (then it reports what it
// had), since a candidate that cannot verify needs no exact count.
int countMatchingRows(const Raster& previous, const Raster& next, int offset, int first, int last, int needed)
{
    int matches = 0;
    int remaining = last - first;
    for (int r = first; r < last; ++r, --remaining) {
        if (matches + remaining < needed)
            return matches;
        if (rowsMatch(previous, r + offset, next, r))
            ++matches;
    }
    return matches;
}

// Offsets with one vote per row whose signature is unique in both bands.
std::unordered_map<int, int> voteOffsets(const std::vector<std::uint64_t>& previous,
    const std::vector<std::uint64_t>& next, int top, int bottom, int minOverlap)
{
    struct Occurrence {
        int count = 0;
        int row = 0;
    };
    std::unordered_map<std::uint64_t, Occurrence> previousRows;
    std::unordered_map<std::uint64_t, int> nextCounts;
    previousRows.reserve(static_cast<std::size_t>(bottom - top) * 2);
    nextCounts.reserve(static_cast<std::size_t>(bottom - top) * 2);
    for (int p = top; p < bottom; ++p) {
        Occurrence& occurrence = previousRows[previous[p]];
        occurrence.count += 1;
        occurrence.row = p;
    }
    for (int r = top; r < bottom; ++r)
        nextCounts[next[r]] += 1;

    const int maxShift = (bottom - top) - minOverlap;
    std::unordered_map<int, int> votes;
    for (int r = top; r < bottom; ++r) {
        const std::uint64_t signature = next[r];
        if (nextCounts[signature] != 1)
            continue;
        auto found = previousRows.find(signature);
        if (found == previousRows.end() || found->second.count != 1)
            continue;
        const int delta = found->second.row - r;
        if (delta == 0 || std::abs(delta) > maxShift)
            continue;
        votes[delta] += 1;
    }
    return votes;
}

// The fewest rows two frames must share for an offset between them to count.
int scrollMinimumOverlap(int bandRows)
{
    return bandRows < 60 ? 12 : bandRows / 5;
}

struct Overlap {
    int offset = 0;
    double ratio = 0;
};

std::optional<Overlap> findOverlap(const Raster& previous, const Raster& next, int header, int footer)
{
    const int bottom = next.height - footer;
    const int bandRows = bottom - header;
    if (bandRows < 12)
        return std::nullopt;
    const int minOverlap = scrollMinimumOverlap(bandRows);

    std::unordered_map<int, int> merged = voteOffsets(previous.rows, next.rows, header, bottom, minOverlap);
    for (const auto& [offset, count] : voteOffsets(previous.inkRows, next.inkRows, header, bottom, minOverlap)) {
        int& vote = merged[offset];
        vote = std::max(vote, count);
    }

    // Candidates in a fixed order; the answer does not depend on it, because two
    // verified candidates mean no answer at all.
    std::map<int, int> candidates;
    for (const auto& [offset, count] : merged) {
        if (count >= 4)
            candidates.emplace(offset, count);
    }

    std::optional<Overlap> verified;
    for (const auto& [offset, count] : candidates) {
        const int first = std::max(header, header - offset);
        const int last = std::min(bottom, bottom - offset);
        const int rows = last - first;
        if (rows <= 0)
            continue;
        const int needed = (rows * 98 + 99) / 100; // matches * 100 >= rows * 98
        const int matches = countMatchingRows(previous, next, offset, first, last, needed);
        if (static_cast<long long>(matches) * 100 >= static_cast<long long>(rows) * 98) {
            if (verified)
                return std::nullopt;
            verified = Overlap { offset, static_cast<double>(matches) / rows };
        }
    }
    return verified;
}

constexpr std::uint64_t spanPrime = 0x9E3779B185EBCA87ULL;
constexpr std::uint64_t spanSeeds[4] = { 0x243F6A8885A308D3ULL, 0x13198A2E03707344ULL, 0xA4093822299F31D0ULL, 0x082EFA98EC4E6C89ULL };

// The bytes after the last whole step, then the lanes, folded into one hash.
std::uint64_t foldLanes(const std::uint64_t (&lanes)[4], const std::uint8_t* bytes, int from, int length)
{
    std::uint64_t hash = static_cast<std::uint64_t>(length);
    for (int i = from; i < length; ++i)
        hash = (hash ^ bytes[i]) * fnvPrime;
    for (const std::uint64_t lane : lanes)
        hash = std::rotl((hash ^ lane) * spanPrime, 29);
    hash ^= hash >> 32;
    return hash;
}

// Every byte of a span, eight at a time in four independent lanes (so the
// lanes' steps overlap), each lane taking `step` per word, the lanes and any last
// bytes folded together at the end. Inlined into each caller, so a step that
// needs an instruction set is compiled for it there.
template<class Step>
[[gnu::always_inline]] inline std::uint64_t walkSpan(const std::uint8_t* bytes, int length, Step step)
{
    std::uint64_t lanes[4] = { spanSeeds[0], spanSeeds[1], spanSeeds[2], spanSeeds[3] };
    int i = 0;
    for (; i + 32 <= length; i += 32) {
        for (int lane = 0; lane < 4; ++lane) {
            std::uint64_t word;
            std::memcpy(&word, bytes + i + 8 * lane, sizeof word);
            lanes[lane] = step(lanes[lane], word);
        }
    }
    return foldLanes(lanes, bytes, i, length);
}

// Each step a multiply and a rotation, so that a difference anywhere in a word
// spreads through its lane.
std::uint64_t spanHashPortable(const std::uint8_t* bytes, int length)
{
    return walkSpan(bytes, length, [](std::uint64_t lane, std::uint64_t word) { return std::rotl((lane ^ word) * spanPrime, 29); });
}

// The processor's CRC-32C step in each lane: one instruction per eight bytes
// instead of a multiply and a rotation, so the pass over a new frame (its most
// costly part) takes about a third less. A CRC sees every bit of every word (two
// flipped bits, swapped pixels); the lanes are folded as above.
__attribute__((target("sse4.2"))) std::uint64_t spanHashCrc(const std::uint8_t* bytes, int length)
{
    return walkSpan(bytes, length, [](std::uint64_t lane, std::uint64_t word) __attribute__((target("sse4.2"))) {
        return static_cast<std::uint64_t>(_mm_crc32_u64(lane, word));
    });
}

using SpanHash = std::uint64_t (*)(const std::uint8_t*, int);

// Chosen once per process: every frame of a capture is hashed the same way.
SpanHash spanHash()
{
    static const SpanHash chosen = __builtin_cpu_supports("sse4.2") ? &spanHashCrc : &spanHashPortable;
    return chosen;
}

void computeSignatures(Raster& raster, int redOffset, int blueOffset)
{
    const int step = raster.matchingWidth <= 1023 ? 4 : (raster.matchingWidth / 1024) * 4;
    const int end = raster.matchingStart + raster.matchingWidth;
    raster.rows.resize(static_cast<std::size_t>(raster.height));
    raster.inkRows.resize(static_cast<std::size_t>(raster.height));
    raster.spanHashes.resize(static_cast<std::size_t>(raster.height));
    const SpanHash hash = spanHash();
    for (int y = 0; y < raster.height; ++y) {
        const std::uint8_t* line = raster.row(y);
        raster.spanHashes[static_cast<std::size_t>(y)] = hash(line + raster.matchingStart, raster.matchingWidth);
        std::uint64_t colour = fnvOffsetBasis;
        std::uint64_t ink = fnvOffsetBasis;
        for (int x = raster.matchingStart; x < end; x += step) {
            const std::uint32_t red = line[x + redOffset];
            const std::uint32_t green = line[x + 1];
            const std::uint32_t blue = line[x + blueOffset];
            colour = (colour ^ (red + 256 * green + 65536 * blue)) * fnvPrime;
            const std::uint32_t mask = (red < 128 ? 1u : 0u) | (green < 128 ? 2u : 0u) | (blue < 128 ? 4u : 0u);
            ink = (ink ^ mask) * fnvPrime;
        }
        raster.rows[static_cast<std::size_t>(y)] = colour;
        raster.inkRows[static_cast<std::size_t>(y)] = ink;
    }
}

}

ScrollStitcher::ScrollStitcher(long long maximumHeight, long long maximumBytes, double scale)
    : m_maximumHeight(std::max(maximumHeight, 1LL))
    , m_maximumBytes(std::max(maximumBytes, 4LL))
    , m_scale(std::isfinite(scale) ? std::max(scale, 1.0) : 1.0)
{
}

Raster ScrollStitcher::makeRaster(const QImage& frame) const
{
    if (frame.isNull() || frame.width() < 1 || frame.height() < 1)
        throw CaptureError::noContent();

    // The first frame fixes the pixel layout; frames from a capture service already
    // come in it, so the usual frame costs no conversion.
    const QImage::Format format = m_previous ? m_format
                                             : (isStitchFormat(frame.format()) ? frame.format()
                                                                               : QImage::Format_RGBA8888_Premultiplied);
    Raster raster;
    raster.pixels = frame.format() == format ? frame : frame.convertToFormat(format);
    if (raster.pixels.isNull())
        throw CaptureError::noContent();
    raster.width = frame.width();
    raster.height = frame.height();
    raster.stride = raster.width * 4;

    const int left = std::min(raster.width / 8, static_cast<int>(std::ceil(4 * m_scale)));
    const int right = std::min(raster.width / 3, static_cast<int>(std::ceil(20 * m_scale)));
    raster.matchingStart = left * 4;
    raster.matchingWidth = (raster.width - right) * 4 - left * 4;

    const bool rgba = format == QImage::Format_RGBA8888_Premultiplied;
    computeSignatures(raster, rgba ? 0 : 2, rgba ? 2 : 0);
    return raster;
}

void ScrollStitcher::appendRows(ScrollRowStore& target, const Raster& raster, int first, int count) const
{
    const std::size_t stride = static_cast<std::size_t>(raster.stride);
    std::uint8_t* out = target.grow(stride * static_cast<std::size_t>(count));
    for (int r = first; r < first + count; ++r, out += stride)
        std::memcpy(out, raster.row(r), stride);
}

void ScrollStitcher::replaceFooter(const Raster& raster, int first, int count)
{
    m_footer = { raster.pixels, first, count };
}

ScrollStitcher::Update ScrollStitcher::start(Raster raster)
{
    const long long limit = std::min(m_maximumBytes / raster.stride, m_maximumHeight);
    if (limit < 1)
        throw CaptureError::noContent();
    // The whole allowance up front: address space only, pages come as rows arrive,
    // and a tall capture never copies its image to grow.
    ScrollRowStore output(static_cast<std::size_t>(limit) * static_cast<std::size_t>(raster.stride));
    m_width = raster.width;
    m_format = raster.pixels.format();
    m_limit = limit;
    m_output = std::move(output);
    appendRows(m_output, raster, 0, static_cast<int>(std::min<long long>(raster.height, limit)));
    m_footer = {};
    m_headerRows = 0;
    m_footerRows = 0;
    m_position = 0;
    m_frontier = 0;
    m_bandsEstablished = false;
    m_beforeLatest.reset();
    m_reachedLimit = limit <= raster.height;
    m_previous = std::move(raster);
    return m_reachedLimit ? Update::limitReached : Update::accepted;
}

namespace {

bool scrollFramesEqual(const Raster& previous, const Raster& next)
{
    bool unchanged = true;
    for (int r = 0; r < next.height && unchanged; ++r)
        unchanged = rowsMatch(previous, r, next, r);
    return unchanged;
}

}

ScrollStitcher::Bands ScrollStitcher::bandsAgainst(const Placement& state, const Raster& next) const
{
    if (state.bandsEstablished)
        return { state.headerRows, state.footerRows };
    const Raster& previous = *state.previous;
    const int height = next.height;
    const int bandLimit = height / 3;
    Bands bands;
    while (bands.header < bandLimit && rowsMatch(previous, bands.header, next, bands.header))
        ++bands.header;
    while (bands.footer < bandLimit && rowsMatch(previous, height - 1 - bands.footer, next, height - 1 - bands.footer))
        ++bands.footer;
    return bands;
}

ScrollStitcher::Placement ScrollStitcher::currentPlacement() const
{
    Placement state;
    state.outputSize = m_output.size();
    state.footer = m_footer;
    state.headerRows = m_headerRows;
    state.footerRows = m_footerRows;
    state.bandsEstablished = m_bandsEstablished;
    state.position = m_position;
    state.frontier = m_frontier;
    return state;
}

void ScrollStitcher::restore(Placement state)
{
    m_output.shrinkTo(state.outputSize);
    m_footer = std::move(state.footer);
    m_headerRows = state.headerRows;
    m_footerRows = state.footerRows;
    m_bandsEstablished = state.bandsEstablished;
    m_position = state.position;
    m_frontier = state.frontier;
    m_reachedLimit = false;
    m_previous = std::move(state.previous);
}

ScrollStitcher::Update ScrollStitcher::append(const QImage& frame)
{
    m_lastOffset.reset();
    m_lastVerifiedRatio = 0;
    if (m_reachedLimit)
        return Update::limitReached;

    Raster next = makeRaster(frame);
    if (!m_previous)
        return start(std::move(next));

    const Raster& previous = *m_previous;
    if (next.width != previous.width || next.height != previous.height) {
        if (m_frontier == 0)
            return start(std::move(next));
        return Update::incompatibleSize;
    }

    if (scrollFramesEqual(previous, next)) {
        m_lastOffset = 0;
        m_lastVerifiedRatio = 1.0;
        return Update::unchanged;
    }

    Placement current = currentPlacement();
    current.previous = m_previous;
    const Bands bands = bandsAgainst(current, next);
    if (const std::optional<Overlap> overlap = findOverlap(previous, next, bands.header, bands.footer))
        return place(std::move(next), overlap->offset, overlap->ratio, bands);

    // The reference itself may be the fault: a frame taken while the window
    // was still drawing the rows it had just scrolled in verifies on the rows
    // it shares with the one before it, and its torn new rows then match no
    // later frame. When the frame matches the one placed before it, that one
    // is taken back (its rows too) and the frame is placed in its stead; a
    // frame that matches neither changes nothing.
    // Only a frame that lies within reach of the latest one convicts it: one
    // beyond its reach says nothing against it, and is skipped as ever.
    if (!m_beforeLatest)
        return Update::skipped;
    const Raster& earlier = *m_beforeLatest->previous;
    const int bandRows = next.height - bands.header - bands.footer;
    const long long reach = bandRows - scrollMinimumOverlap(bandRows);
    auto withinReachOfLatest = [&](int offsetFromEarlier) {
        return std::llabs(m_beforeLatest->position + offsetFromEarlier - m_position) <= reach;
    };
    if (scrollFramesEqual(earlier, next)) {
        if (!withinReachOfLatest(0))
            return Update::skipped;
        restore(*std::exchange(m_beforeLatest, std::nullopt));
        m_lastOffset = 0;
        m_lastVerifiedRatio = 1.0;
        return Update::unchanged;
    }
    const Bands earlierBands = bandsAgainst(*m_beforeLatest, next);
    const std::optional<Overlap> recovered = findOverlap(earlier, next, earlierBands.header, earlierBands.footer);
    if (!recovered || !withinReachOfLatest(recovered->offset))
        return Update::skipped;
    restore(*std::exchange(m_beforeLatest, std::nullopt));
    return place(std::move(next), recovered->offset, recovered->ratio, earlierBands);
}

ScrollStitcher::Update ScrollStitcher::place(Raster next, int offset, double ratio, Bands bands)
{
    m_lastOffset = offset;
    m_lastVerifiedRatio = ratio;
    Placement before = currentPlacement();
    before.previous = std::move(m_previous);

    if (!m_bandsEstablished) {
        m_headerRows = bands.header;
        m_footerRows = bands.footer;
        m_bandsEstablished = true;
        // The first frame's bottom rows are its footer: they move to the end of
        // the image. Until the bands are known the image is that frame alone.
        const Raster& first = *before.previous;
        const int footerRows = std::min(bands.footer, static_cast<int>(m_output.size() / static_cast<std::size_t>(first.stride)));
        replaceFooter(first, first.height - footerRows, footerRows);
        m_output.shrinkTo(m_output.size() - static_cast<std::size_t>(footerRows) * static_cast<std::size_t>(first.stride));
    }

    const int height = next.height;
    m_position += offset;
    m_previous = std::move(next);
    m_beforeLatest = std::move(before);
    const Raster& placed = *m_previous;

    const long long newRows = m_position - m_frontier;
    if (newRows < 1)
        return Update::accepted;

    const long long room = m_limit - this->height();
    const long long take = room < 0 ? 0 : std::min(newRows, room);
    const long long top = (height - m_footerRows) - newRows;
    appendRows(m_output, placed, static_cast<int>(top), static_cast<int>(take));
    replaceFooter(placed, height - m_footerRows, m_footerRows);
    m_frontier = m_position;

    if (take < newRows) {
        m_reachedLimit = true;
        return Update::limitReached;
    }
    m_reachedLimit = this->height() >= m_limit;
    return m_reachedLimit ? Update::limitReached : Update::accepted;
}

long long ScrollStitcher::height() const
{
    if (m_width == 0)
        return 0;
    return static_cast<long long>(m_output.size() / (static_cast<std::size_t>(m_width) * 4)) + m_footer.count;
}

std::optional<QImage> ScrollStitcher::image() const
{
    const long long rows = height();
    if (m_width < 1 || rows < 1)
        return std::nullopt;
    QImage composed(m_width, static_cast<int>(rows), m_format);
    if (composed.isNull())
        return std::nullopt;
    const std::size_t stride = static_cast<std::size_t>(m_width) * 4;
    const std::size_t outputRows = m_output.size() / stride;
    for (long long r = 0; r < rows; ++r) {
        const std::uint8_t* source = static_cast<std::size_t>(r) < outputRows
            ? m_output.data() + static_cast<std::size_t>(r) * stride
            : m_footer.row(static_cast<int>(static_cast<std::size_t>(r) - outputRows));
        std::memcpy(composed.scanLine(static_cast<int>(r)), source, stride);
    }
    return composed;
}

}
