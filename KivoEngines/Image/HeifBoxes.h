#pragma once

#include <QtCore/QSize>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kivo {

// The few parts of a HEIF file's box structure that libheif does not let us
// ask about before it decodes: which item is primary, each item's type and
// where its data lies, and the output size of a grid or overlay image. Read with bounds
// checks only, never trusting a length.
namespace HeifBoxes {

struct Box {
    std::string type; // four characters
    std::string_view payload; // after the header
    std::string_view whole; // header and payload
};

// The boxes one after another in `bytes`; stops at the first one that does
// not fit.
std::vector<Box> children(std::string_view bytes);

struct Extent {
    std::uint64_t offset = 0; // into the file, or into the meta box's idat
    std::uint64_t length = 0;
    bool inIdat = false;
};

struct Meta {
    std::uint32_t primary = 0;
    std::map<std::uint32_t, std::string> types; // item id to item type ("grid", "hvc1", ...)
    std::map<std::uint32_t, std::vector<Extent>> locations;
    std::string_view idat;
    std::vector<Box> properties; // the ipco children, in order
};

// The top-level meta box read; none when the file has none that reads.
std::optional<Meta> readMeta(std::string_view file);

// An item's data, its extents joined; none when an extent lies outside the
// file or the whole is above `limit` bytes.
std::optional<std::string> itemData(std::string_view file, const Meta& meta, std::uint32_t item, std::size_t limit);

// The output size the data of a derived image declares: an image grid
// ("grid") or an overlay ("iovl"); none for any other type or data that does
// not read.
std::optional<QSize> derivedOutputSize(const std::string& type, std::string_view data);

}

}
