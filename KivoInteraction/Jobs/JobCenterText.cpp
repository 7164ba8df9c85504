#include "KivoInteraction/Jobs/JobCenterText.h"

#include "Platform/Localization.h"

namespace kivo {

std::string jobCenterText(std::string_view key)
{
    return localized("KivoInteraction", key);
}

std::string jobCenterTextFormat(std::string_view key, const std::vector<JobCenterTextValue>& values)
{
    const std::string pattern = jobCenterText(key);
    std::string text;
    auto value = values.begin();
    std::size_t at = 0;
    while (at < pattern.size()) {
        bool isText = pattern.compare(at, 2, "%@") == 0;
        bool isNumber = !isText && pattern.compare(at, 4, "%lld") == 0;
        if (!isText && !isNumber) {
            text += pattern[at++];
            continue;
        }
        if (value != values.end()) {
            if (const auto* inserted = std::get_if<std::string>(&*value))
                text += *inserted;
            else
                text += std::to_string(std::get<std::int64_t>(*value));
            ++value;
        }
        at += isText ? 2 : 4;
    }
    return text;
}

}
