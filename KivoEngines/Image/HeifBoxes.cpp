/*
 * Walks the nested boxes of a HEIF file over string views, without decoding a picture. readMeta
 * splits the file into boxes and collects the primary item, item types and data locations;
 * itemData then joins one item's bytes, and derivedOutputSize reads an output size from them. The
 * field reader stays failed after its first bad read, so callers can read several fields and check
 * once. Boxes and the idat view point into the caller's buffer, which must outlive them.
 */
#include "KivoEngines/Image/HeifBoxes.h"

namespace kivo::HeifBoxes {

namespace {

// A cursor over big-endian fields that turns false at the first read past
// the end.
struct HeifFieldReader {
    std::string_view bytes;
    std::size_t at = 0;
    bool ok = true;

    // A size of 0 consumes nothing and yields 0, which is how absent location fields are read.
    // Sizes above 8 fail, since the file can ask for up to 15. Bytes 0x01 0x02 give 258.
    std::uint64_t read(int size)
    {
        if (!ok || size < 0 || size > 8 || bytes.size() - at < std::size_t(size) || at > bytes.size()) {
            ok = false;
            return 0;
        }
        std::uint64_t value = 0;
        for (int i = 0; i < size; ++i)
            value = (value << 8) | static_cast<unsigned char>(bytes[at + std::size_t(i)]);
        at += std::size_t(size);
        return value;
    }
    std::string fourCC()
    {
        if (!ok || bytes.size() - at < 4 || at > bytes.size()) {
            ok = false;
            return {};
        }
        std::string text(bytes.substr(at, 4));
        at += 4;
        return text;
    }
    void skip(std::size_t count)
    {
        if (!ok || bytes.size() - at < count || at > bytes.size())
            ok = false;
        else
            at += count;
    }
    std::string_view rest() const { return ok ? bytes.substr(at) : std::string_view(); }
};

// A full box's payload after its version and flags.
std::string_view heifFullBoxBody(std::string_view payload, int* version)
{
    // The version is left untouched here, so callers set it to 0 first; their reads on the empty
    // view then fail.
    if (payload.size() < 4)
        return {};
    *version = static_cast<unsigned char>(payload[0]);
    return payload.substr(4);
}

// Entries that do not read are passed over, leaving their item without a type. A repeated id keeps
// the last type.
void readItemTypes(std::string_view payload, Meta& meta)
{
    int version = 0;
    HeifFieldReader iinf { heifFullBoxBody(payload, &version) };
    iinf.read(version == 0 ? 2 : 4); // entry count: the boxes that follow say it
    for (const Box& entry : children(iinf.rest())) {
        if (entry.type != "infe")
            continue;
        int entryVersion = 0;
        HeifFieldReader infe { heifFullBoxBody(entry.payload, &entryVersion) };
        // Older entries carry no four-character item type.
        if (entryVersion < 2)
            continue;
        const auto id = std::uint32_t(infe.read(entryVersion == 2 ? 2 : 4));
        infe.read(2); // protection index
        const std::string type = infe.fourCC();
        if (infe.ok)
            meta.types[id] = type;
    }
}

// Fills meta as it goes, so the locations may be partial when this returns false; readMeta then
// discards the whole result.
bool readLocations(std::string_view payload, Meta& meta)
{
    int version = 0;
    HeifFieldReader iloc { heifFullBoxBody(payload, &version) };
    if (version > 2)
        return false;
    const auto sizes = iloc.read(2);
    // Each size takes four bits: 0x4440 means four-byte offsets, lengths and bases, with no index
    // field.
    const int offsetSize = int(sizes >> 12), lengthSize = int((sizes >> 8) & 15), baseSize = int((sizes >> 4) & 15);
    const int indexSize = version == 0 ? 0 : int(sizes & 15);
    const auto count = iloc.read(version < 2 ? 2 : 4);
    // Each item takes at least six bytes, so an inflated count ends at the first read past the
    // end.
    for (std::uint64_t i = 0; i < count && iloc.ok; ++i) {
        const auto id = std::uint32_t(iloc.read(version < 2 ? 2 : 4));
        const int method = version == 0 ? 0 : int(iloc.read(2) & 15);
        iloc.read(2); // data reference index
        const auto base = iloc.read(baseSize);
        const auto extents = iloc.read(2);
        std::vector<Extent>& list = meta.locations[id];
        for (std::uint64_t e = 0; e < extents && iloc.ok; ++e) {
            iloc.read(indexSize);
            Extent extent;
            extent.offset = base + iloc.read(offsetSize);
            extent.length = iloc.read(lengthSize);
            extent.inIdat = method == 1;
            // Method 0 points into the file and 1 into idat; data built from other items is not
            // supported.
            if (method > 1)
                return false;
            list.push_back(extent);
        }
    }
    return iloc.ok;
}

}

std::vector<Box> children(std::string_view bytes)
{
    std::vector<Box> boxes;
    std::size_t at = 0;
    while (bytes.size() - at >= 8) {
        HeifFieldReader header { bytes.substr(at) };
        std::uint64_t size = header.read(4);
        const std::string type = header.fourCC();
        // A size of 1 means that a 64-bit size follows the type, making the header 16 bytes; 0
        // means that the box runs to the end.
        if (size == 1)
            size = header.read(8);
        else if (size == 0)
            size = bytes.size() - at;
        // The size includes the header, so a box claiming 4 bytes cannot hold its own 8. Refusing
        // it also ensures that the loop moves forward.
        if (!header.ok || size < header.at || size > bytes.size() - at)
            break;
        const std::string_view whole = bytes.substr(at, std::size_t(size));
        boxes.push_back(Box { type, whole.substr(header.at), whole });
        at += std::size_t(size);
    }
    return boxes;
}

// Only the first meta box is considered, and without a readable primary item it gives nothing.
std::optional<Meta> readMeta(std::string_view file)
{
    for (const Box& top : children(file)) {
        if (top.type != "meta")
            continue;
        int version = 0;
        Meta meta;
        bool primaryFound = false;
        for (const Box& box : children(heifFullBoxBody(top.payload, &version))) {
            int boxVersion = 0;
            if (box.type == "pitm") {
                HeifFieldReader pitm { heifFullBoxBody(box.payload, &boxVersion) };
                meta.primary = std::uint32_t(pitm.read(boxVersion == 0 ? 2 : 4));
                primaryFound = pitm.ok;
            } else if (box.type == "iinf") {
                readItemTypes(box.payload, meta);
            } else if (box.type == "iloc") {
                if (!readLocations(box.payload, meta))
                    return std::nullopt;
            } else if (box.type == "idat") {
                meta.idat = box.payload;
            } else if (box.type == "iprp") {
                for (const Box& container : children(box.payload))
                    if (container.type == "ipco")
                        meta.properties = children(container.payload);
            }
        }
        if (!primaryFound)
            return std::nullopt;
        return meta;
    }
    return std::nullopt;
}

std::optional<std::string> itemData(std::string_view file, const Meta& meta, std::uint32_t item, std::size_t limit)
{
    const auto found = meta.locations.find(item);
    if (found == meta.locations.end())
        return std::nullopt;
    std::string data;
    for (const Extent& extent : found->second) {
        const std::string_view source = extent.inIdat ? meta.idat : file;
        // The offset is tested first so that the subtraction cannot wrap. The last test keeps the
        // total within limit: with a limit of 64 and 40 bytes joined, the next extent may have at
        // most 24.
        if (extent.offset > source.size() || extent.length > source.size() - extent.offset
            || extent.length > limit - data.size())
            return std::nullopt;
        data.append(source.substr(std::size_t(extent.offset), std::size_t(extent.length)));
    }
    return data;
}

std::optional<QSize> derivedOutputSize(const std::string& type, std::string_view data)
{
    if (type != "grid" && type != "iovl")
        return std::nullopt;
    HeifFieldReader derived { data };
    derived.read(1); // version
    // The lowest flag bit selects four-byte sides instead of two. Grid bytes 0, 0, 1, 1, 4, 0, 3,
    // 0 thus read as 1024 x 768.
    const bool wide = (derived.read(1) & 1) != 0;
    // A grid's rows and columns, less one each; an overlay's fill colour.
    derived.skip(type == "grid" ? 2 : 8);
    const auto width = derived.read(wide ? 4 : 2);
    const auto height = derived.read(wide ? 4 : 2);
    // QSize holds int, so larger sides are refused before the casts.
    if (!derived.ok || width > 0x7fffffff || height > 0x7fffffff)
        return std::nullopt;
    return QSize(int(width), int(height));
}

}
