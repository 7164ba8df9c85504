/*
 * Splits a list of operations into pages of at most eight wheel entries and builds the one asked
 * for. An entry's position in the page is its segment on the wheel, with the navigation entries
 * after the operations.
 */
#include "KivoInteraction/Wheel/WheelPage.h"

#include <algorithm>

namespace kivo {

WheelPage WheelPage::make(int operationCount, int page)
{
    const int count = std::max(0, operationCount);
    WheelPage result;
    if (count <= 8) {
        for (int index = 0; index < count; ++index)
            result.entries.push_back(Entry::operation(index));
        return result;
    }
    // Cut the list into ranges: 7 on the first page, then 6 each until at most
    // 7 remain, which the last page takes whole.
    std::vector<std::pair<int, int>> ranges { { 0, 7 } };
    int start = 7;
    while (start < count) {
        const int remaining = count - start;
        // Taking 7 at the end avoids a page for one leftover. Twenty operations are cut into 7, 6
        // and 7, and with the navigation entries each page then has eight segments.
        const int length = remaining <= 7 ? remaining : 6;
        ranges.emplace_back(start, start + length);
        start += length;
    }
    result.pageCount = static_cast<int>(ranges.size());
    result.pageIndex = std::clamp(page, 0, result.pageCount - 1);
    const auto [first, end] = ranges[static_cast<std::size_t>(result.pageIndex)];
    for (int index = first; index < end; ++index)
        result.entries.push_back(Entry::operation(index));
    if (result.pageIndex >= 1)
        result.entries.push_back(Entry::back());
    if (result.pageIndex + 1 < result.pageCount)
        result.entries.push_back(Entry::more());
    return result;
}

std::optional<std::string> WheelPage::pageLabel() const
{
    if (pageCount < 2)
        return std::nullopt;
    return std::to_string(pageIndex + 1) + " / " + std::to_string(pageCount);
}

}
