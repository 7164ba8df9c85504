#include "Platform/Pasteboard.h"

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

bool Pasteboard::isConcealed() const
{
    auto types = availableTypes();
    if (std::find(types.begin(), types.end(), concealedHintType) == types.end())
        return false;
    auto hint = data(concealedHintType);
    if (!hint)
        return false;
    // Some managers end the hint with a newline or a NUL.
    std::string value = *hint;
    while (!value.empty() && (value.back() == '\n' || value.back() == '\0' || value.back() == '\r'))
        value.pop_back();
    return value == concealedHintValue;
}

}
