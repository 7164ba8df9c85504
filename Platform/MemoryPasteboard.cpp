/*
 * Keeps one optional item and a change count in memory, with a switch that makes writes fail on
 * demand.
 */
#include "Platform/MemoryPasteboard.h"

#include "Platform/PasteboardReadError.h"

namespace kivo {

MemoryPasteboard::MemoryPasteboard(std::string name)
    : m_name(std::move(name))
{
}

bool MemoryPasteboard::writeItem(const PasteboardItem& item)
{
    // A refused write leaves item and count untouched, so readers polling the count see nothing
    // new.
    if (m_refusesWrites) {
        ++m_refusedWriteCount;
        return false;
    }
    m_item = item;
    ++m_changeCount;
    return true;
}

void MemoryPasteboard::clearContents()
{
    m_item.reset();
    ++m_changeCount;
}

std::vector<std::string> MemoryPasteboard::availableTypes() const
{
    return m_item ? m_item->types() : std::vector<std::string> {};
}

std::optional<std::string> MemoryPasteboard::data(std::string_view type, std::int64_t maximumBytes) const
{
    if (!m_item)
        return std::nullopt;
    for (const auto& [offered, bytes] : m_item->representations) {
        if (offered != type)
            continue;
        // The limit is inclusive: with 64, 64 bytes are returned and 65 throw before being copied.
        if (std::int64_t(bytes.size()) > maximumBytes)
            throw PasteboardReadError(PasteboardReadError::Case::tooLarge);
        return bytes;
    }
    return std::nullopt;
}

}
