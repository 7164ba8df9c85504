/*
 * Takes the change count before the URLs, so a selection that changes in between still differs
 * from the returned count at the next read.
 */
#include "KivoInteraction/Wheel/DragPasteboard.h"

namespace kivo {

std::optional<DragPasteboardReader::Result> DragPasteboardReader::read(std::int64_t seenCount) const
{
    const std::int64_t count = m_pasteboard->changeCount();
    if (count == seenCount)
        return std::nullopt;
    return Result { count, m_pasteboard->fileUrls() };
}

}
