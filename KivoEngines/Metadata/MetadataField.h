#pragma once

#include <string>

namespace kivo {

// One line of a file's metadata: a label ("Camera · Make", "GPS · Latitude",
// "Title") and its value as text.
struct MetadataField {
    std::string field;
    std::string value;
    bool operator==(const MetadataField&) const = default;
};

// The separator of label parts: a space, a middle dot and a space.
inline constexpr const char* metadataLabelSeparator = " \u00B7 ";

}
