/*
 * Judges a ZIP package by its directory alone, without unpacking anything. It finds the end record
 * from the back, checks that the directory lies before it, then walks the entries and adds up
 * their declared sizes. Anything malformed or over a limit gives false at once.
 */
#include "KivoEngines/Document/DocumentZipBudget.h"

#include <algorithm>
#include <string>

namespace kivo {

namespace {

std::uint32_t documentZipRead32(const std::uint8_t* at)
{
    return std::uint32_t(at[0]) | std::uint32_t(at[1]) << 8 | std::uint32_t(at[2]) << 16 | std::uint32_t(at[3]) << 24;
}

std::uint16_t documentZipRead16(const std::uint8_t* at)
{
    return std::uint16_t(at[0] | at[1] << 8);
}

}

bool documentZipWithinBudget(const std::vector<std::uint8_t>& package, std::uint64_t expandedLimit, std::uint64_t ratioLimit)
{
    const std::size_t size = package.size();
    if (size < 22)
        return false;
    // The end record stands in the last 22 bytes plus a comment of up to 64 KiB.
    std::size_t end = std::string::npos;
    const std::size_t earliest = size > 22 + 0xFFFF ? size - 22 - 0xFFFF : 0;
    // Runs backwards from size - 22, the last place a whole record fits, down to and including
    // `earliest`; the decrement happens before the body, hence the + 1.
    for (std::size_t at = size - 22 + 1; at-- > earliest;)
        if (documentZipRead32(&package[at]) == 0x06054b50) {
            end = at;
            break;
        }
    if (end == std::string::npos)
        return false;
    const std::uint16_t entries = documentZipRead16(&package[end + 10]);
    const std::uint32_t directorySize = documentZipRead32(&package[end + 12]);
    const std::uint32_t directoryOffset = documentZipRead32(&package[end + 16]);
    // The sum is made in 64 bits, since two 32-bit fields could wrap round and pass the test.
    if (directoryOffset == 0xFFFFFFFF || std::uint64_t(directoryOffset) + directorySize > end)
        return false;
    std::uint64_t expanded = 0;
    std::size_t at = directoryOffset;
    for (std::uint16_t entry = 0; entry < entries; ++entry) {
        if (at + 46 > end || documentZipRead32(&package[at]) != 0x02014b50)
            return false;
        const std::uint64_t compressed = documentZipRead32(&package[at + 20]);
        const std::uint64_t uncompressed = documentZipRead32(&package[at + 24]);
        // Sizes kept in a ZIP64 record are beyond what a document needs.
        if (compressed == 0xFFFFFFFF || uncompressed == 0xFFFFFFFF)
            return false;
        // Members up to 1 MiB skip the ratio test, as small repetitive parts pack very tightly.
        // With a ratio limit of 100, 20,000 packed bytes may declare up to 2,000,000. A packed
        // size of 0 counts as 1.
        if (uncompressed > (1u << 20) && uncompressed > std::max<std::uint64_t>(compressed, 1) * ratioLimit)
            return false;
        expanded += uncompressed;
        if (expanded > expandedLimit)
            return false;
        // An entry is 46 fixed bytes followed by its name, extra field and comment, whose lengths
        // stand at 28, 30 and 32.
        at += 46 + documentZipRead16(&package[at + 28]) + documentZipRead16(&package[at + 30]) + documentZipRead16(&package[at + 32]);
    }
    return true;
}

}
