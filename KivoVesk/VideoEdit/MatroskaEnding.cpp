#include "KivoVesk/VideoEdit/MatroskaEnding.h"

#include <algorithm>
#include <bit>
#include <vector>

extern "C" {
#include <libavformat/avio.h>
}

namespace kivo {

namespace {

constexpr std::uint32_t ebmlHeaderId = 0x1A45DFA3;
constexpr std::uint32_t segmentId = 0x18538067;
constexpr std::uint32_t clusterId = 0x1F43B675;
// What a cluster starts with: its time, or the checksum ffmpeg puts first.
constexpr std::uint32_t clusterTimeId = 0xE7;
constexpr std::uint32_t checksumId = 0xBF;
constexpr std::uint32_t simpleBlockId = 0xA3;
constexpr std::uint32_t blockGroupId = 0xA0;
constexpr std::uint32_t blockId = 0xA1;
constexpr std::uint32_t tracksId = 0x1654AE6B;
constexpr std::uint32_t trackEntryId = 0xAE;
constexpr std::uint32_t trackNumberId = 0xD7;
// The EBML header and the segment's own head lie within the file's first bytes.
constexpr std::int64_t matroskaHeadBytes = 4096;

struct ElementHead {
    std::uint32_t id = 0;
    // None: the writer did not know it (a file written as it was recorded).
    std::optional<std::uint64_t> size;
    std::size_t length = 0; // of the id and size
};

// The head of the element at `at`; none where the bytes end inside it or it
// is no element.
std::optional<ElementHead> elementHead(const std::vector<std::uint8_t>& bytes, std::size_t at)
{
    const auto width = [&](std::size_t from) { return from < bytes.size() && bytes[from] ? std::countl_zero(bytes[from]) + 1 : 0; };
    const int idWidth = width(at);
    if (idWidth == 0 || idWidth > 4)
        return std::nullopt;
    const std::size_t sizeAt = at + static_cast<std::size_t>(idWidth);
    const int sizeWidth = width(sizeAt);
    if (sizeWidth == 0 || sizeAt + static_cast<std::size_t>(sizeWidth) > bytes.size())
        return std::nullopt;
    ElementHead head;
    for (std::size_t i = at; i < sizeAt; ++i)
        head.id = (head.id << 8) | bytes[i];
    const std::uint8_t marker = 0xFF >> sizeWidth;
    std::uint64_t size = bytes[sizeAt] & marker;
    bool unknown = size == marker;
    for (std::size_t i = sizeAt + 1; i < sizeAt + static_cast<std::size_t>(sizeWidth); ++i) {
        size = (size << 8) | bytes[i];
        unknown = unknown && bytes[i] == 0xFF;
    }
    if (!unknown)
        head.size = size;
    head.length = static_cast<std::size_t>(idWidth + sizeWidth);
    return head;
}

std::vector<std::uint8_t> bytesAt(AVIOContext& file, std::int64_t at, std::int64_t count)
{
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(std::max<std::int64_t>(count, 0)));
    if (bytes.empty() || avio_seek(&file, at, SEEK_SET) != at)
        return {};
    const int read = avio_read(&file, bytes.data(), static_cast<int>(bytes.size()));
    bytes.resize(static_cast<std::size_t>(std::max(read, 0)));
    return bytes;
}

// Where the segment's elements start, and its size where it says one.
struct SegmentHead {
    std::int64_t data = 0;
    std::optional<std::uint64_t> size;
};

std::optional<SegmentHead> segmentHead(AVIOContext& file)
{
    const auto bytes = bytesAt(file, 0, matroskaHeadBytes);
    std::size_t at = 0;
    for (bool first = true;; first = false) {
        const auto head = elementHead(bytes, at);
        if (!head || (first && head->id != ebmlHeaderId))
            return std::nullopt;
        if (head->id == segmentId)
            return SegmentHead { static_cast<std::int64_t>(at + head->length), head->size };
        if (!head->size || *head->size > bytes.size())
            return std::nullopt;
        at += head->length + static_cast<std::size_t>(*head->size);
    }
}

// Whether a cluster starts at `at`: its head, and its first element one that
// clusters start with (the bytes of a cluster's id also turn up in pictures).
bool clusterStartsAt(const std::vector<std::uint8_t>& bytes, std::size_t at)
{
    const auto head = elementHead(bytes, at);
    if (!head || head->id != clusterId)
        return false;
    const auto first = elementHead(bytes, at + head->length);
    return first && (first->id == clusterTimeId || first->id == checksumId);
}

// The time a cluster starting at `at` says, after its checksum where it has one.
std::optional<std::int64_t> clusterTime(const std::vector<std::uint8_t>& bytes, std::size_t at)
{
    const auto cluster = elementHead(bytes, at);
    if (!cluster)
        return std::nullopt;
    at += cluster->length;
    auto head = elementHead(bytes, at);
    if (head && head->id == checksumId && head->size) {
        at += head->length + static_cast<std::size_t>(*head->size);
        head = elementHead(bytes, at);
    }
    if (!head || head->id != clusterTimeId || !head->size || *head->size > 8 || at + head->length + *head->size > bytes.size())
        return std::nullopt;
    std::uint64_t time = 0;
    for (std::size_t i = at + head->length; i < at + head->length + static_cast<std::size_t>(*head->size); ++i)
        time = (time << 8) | bytes[i];
    return static_cast<std::int64_t>(std::min<std::uint64_t>(time, INT64_MAX));
}

// Whether the elements from `at` on, one after the other, end before the
// bytes do. A cluster whose size is not said (a live recording: a browser's
// recorder writes each cluster as it goes) is read element by element, its
// blocks each saying their size; false where another's size is not said
// (nothing tells then).
bool endsInsideAnElement(const std::vector<std::uint8_t>& bytes, std::size_t at)
{
    while (at < bytes.size()) {
        const auto head = elementHead(bytes, at);
        if (!head)
            return true;
        if (!head->size && head->id == clusterId) {
            at += head->length;
            continue;
        }
        if (!head->size)
            return false;
        if (*head->size > bytes.size() - at - head->length)
            return true;
        at += head->length + static_cast<std::size_t>(*head->size);
    }
    return false;
}

// The track a block starting at `at` belongs to: the number its data begins with.
std::optional<std::uint64_t> blockTrack(const std::vector<std::uint8_t>& bytes, std::size_t at, const ElementHead& block)
{
    const std::size_t data = at + block.length;
    const int width = data < bytes.size() && bytes[data] ? std::countl_zero(bytes[data]) + 1 : 0;
    if (width == 0 || data + static_cast<std::size_t>(width) > bytes.size())
        return std::nullopt;
    std::uint64_t track = bytes[data] & (0xFF >> width);
    for (std::size_t i = data + 1; i < data + static_cast<std::size_t>(width); ++i)
        track = (track << 8) | bytes[i];
    return track;
}

// The track of the block the bytes end inside, the elements from `at` on
// (a cluster's, or a block group's) read one after the other.
std::optional<std::uint64_t> cutBlockTrack(const std::vector<std::uint8_t>& bytes, std::size_t at)
{
    while (at < bytes.size()) {
        const auto head = elementHead(bytes, at);
        if (!head || !head->size)
            return std::nullopt;
        if (*head->size <= bytes.size() - at - head->length) {
            at += head->length + static_cast<std::size_t>(*head->size);
            continue;
        }
        if (head->id == simpleBlockId || head->id == blockId)
            return blockTrack(bytes, at, *head);
        if (head->id == blockGroupId)
            return cutBlockTrack(bytes, at + head->length);
        return std::nullopt;
    }
    return std::nullopt;
}

// The number of each of the file's tracks, in the order its entries lie (the
// order the reader makes its streams in); read from the segment's elements
// before its first cluster, their heads alone until the tracks'.
std::vector<std::uint64_t> trackNumbers(AVIOContext& file, std::int64_t at, std::int64_t fileSize)
{
    constexpr std::int64_t headBytes = 12;
    while (at < fileSize) {
        const auto head = elementHead(bytesAt(file, at, std::min(headBytes, fileSize - at)), 0);
        if (!head || !head->size || head->id == clusterId)
            return {};
        const auto size = static_cast<std::int64_t>(std::min<std::uint64_t>(*head->size, INT64_MAX / 2));
        if (head->id != tracksId) {
            at += static_cast<std::int64_t>(head->length) + size;
            continue;
        }
        const auto tracks = bytesAt(file, at + static_cast<std::int64_t>(head->length), std::min(size, fileSize - at));
        std::vector<std::uint64_t> numbers;
        for (std::size_t entry = 0; entry < tracks.size();) {
            const auto entryHead = elementHead(tracks, entry);
            if (!entryHead || !entryHead->size)
                break;
            const std::size_t end = std::min<std::size_t>(tracks.size(), entry + entryHead->length + static_cast<std::size_t>(*entryHead->size));
            for (std::size_t child = entry + entryHead->length; entryHead->id == trackEntryId && child < end;) {
                const auto childHead = elementHead(tracks, child);
                if (!childHead || !childHead->size)
                    break;
                if (childHead->id == trackNumberId && *childHead->size <= 8 && child + childHead->length + *childHead->size <= end) {
                    std::uint64_t number = 0;
                    for (std::size_t i = child + childHead->length; i < child + childHead->length + static_cast<std::size_t>(*childHead->size); ++i)
                        number = (number << 8) | tracks[i];
                    numbers.push_back(number);
                    break;
                }
                child += childHead->length + static_cast<std::size_t>(*childHead->size);
            }
            entry = end;
        }
        return numbers;
    }
    return {};
}

}

MatroskaEnding matroskaEnding(AVIOContext& file, std::int64_t fileSize, std::int64_t tailBytes)
{
    MatroskaEnding ending;
    const auto segment = segmentHead(file);
    if (!segment)
        return ending;
    const std::int64_t from = std::max(segment->data, fileSize - tailBytes);
    const auto tail = bytesAt(file, from, fileSize - from);
    for (std::size_t at = tail.size(); at-- > 0;)
        if (tail[at] == clusterId >> 24 && clusterStartsAt(tail, at)) {
            ending.lastCluster = from + static_cast<std::int64_t>(at);
            ending.lastClusterTime = clusterTime(tail, at);
            break;
        }
    if (segment->size)
        ending.cut = fileSize - segment->data < static_cast<std::int64_t>(std::min<std::uint64_t>(*segment->size, INT64_MAX));
    else if (ending.lastCluster)
        ending.cut = endsInsideAnElement(tail, static_cast<std::size_t>(*ending.lastCluster - from));
    if (ending.cut && ending.lastCluster) {
        const std::size_t cluster = static_cast<std::size_t>(*ending.lastCluster - from);
        const auto head = elementHead(tail, cluster);
        const auto track = head ? cutBlockTrack(tail, cluster + head->length) : std::nullopt;
        const auto numbers = track ? trackNumbers(file, segment->data, fileSize) : std::vector<std::uint64_t> {};
        if (const auto found = std::find(numbers.begin(), numbers.end(), track.value_or(0)); track && found != numbers.end())
            ending.cutBlockTrack = static_cast<int>(found - numbers.begin());
    }
    return ending;
}

}
