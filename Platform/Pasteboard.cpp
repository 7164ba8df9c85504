#include "Platform/Pasteboard.h"

#include "Platform/PasteboardReadError.h"

#include <algorithm>

namespace kivo {

void PasteboardItem::setData(std::string_view type, std::string bytes)
{
    for (auto& representation : representations) {
        if (representation.first == type) {
            representation.second = std::move(bytes);
            return;
        }
    }
    representations.emplace_back(std::string(type), std::move(bytes));
}

std::optional<std::string> PasteboardItem::data(std::string_view type) const
{
    for (const auto& representation : representations) {
        if (representation.first == type)
            return representation.second;
    }
    return std::nullopt;
}

std::vector<std::string> PasteboardItem::types() const
{
    std::vector<std::string> result;
    result.reserve(representations.size());
    for (const auto& representation : representations)
        result.push_back(representation.first);
    return result;
}

std::optional<std::string> Pasteboard::data(std::string_view type) const
{
    try {
        return data(type, unlimitedBytes);
    } catch (const PasteboardReadError&) {
        return std::nullopt;
    }
}

bool Pasteboard::isConcealed() const
{
    auto types = availableTypes();
    if (std::find(types.begin(), types.end(), concealedHintType) == types.end())
        return false;
    // The hint is one short word and is read under a small limit. A hint that
    // cannot be read whole still says the owner marks its secrets, so the item
    // is treated as one.
    std::optional<std::string> hint;
    try {
        hint = data(concealedHintType, maximumConcealedHintBytes);
    } catch (const PasteboardReadError&) {
        return true;
    }
    if (!hint)
        return false;
    // Some managers end the hint with a newline or a NUL.
    std::string value = *hint;
    while (!value.empty() && (value.back() == '\n' || value.back() == '\0' || value.back() == '\r'))
        value.pop_back();
    return value == concealedHintValue;
}

}
