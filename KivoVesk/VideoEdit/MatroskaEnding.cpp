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
    return ending;
}

}
