#pragma once

#include "workflow/PlistValue.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace kivo {

// Property-list files: written in the binary form ("bplist00"), read in the binary
// and the XML form. Input is untrusted: sizes, nesting, shared references and the
// total of decoded values are bounded, and whatever breaks a bound or the format
// throws PropertyListError::readCorrupt.
//
// Reading follows the typed decoder's order of kinds: a real that holds a whole
// number within the signed 64-bit range reads as an integer, and an integer above
// that range as a real.
class PropertyList {
public:
    static constexpr std::size_t maxInputBytes = 8u << 20;
    static constexpr int maxDepth = 64;
    // Values and bytes decoded in all, shared references counted each time they
    // are used (a small file cannot expand into a huge tree).
    static constexpr std::size_t maxValues = 1u << 20;
    static constexpr std::size_t maxDecodedBytes = 64u << 20;

    static std::string encodeBinary(const PlistValue& root);

    // Binary when the bytes begin with "bplist", XML otherwise.
    static PlistValue decode(std::string_view bytes);
    static PlistValue decodeBinary(std::string_view bytes);
    static PlistValue decodeXml(std::string_view bytes);

    // What a real read from a file becomes: an integer when it holds a whole
    // number within the signed 64-bit range, the real otherwise.
    static PlistValue realOrInteger(double value);
};

}
