#include "KivoInteraction/Jobs/JobCenterText.h"

#include "KivoInteraction/InteractionStrings.h"

namespace kivo {

std::string jobCenterText(std::string_view key)
{
    return interactionLocalized(key);
}

std::string jobCenterTextFormat(std::string_view key, const std::vector<JobCenterTextValue>& values)
{
    std::vector<std::string> texts;
    texts.reserve(values.size());
    for (const JobCenterTextValue& value : values) {
        if (const auto* text = std::get_if<std::string>(&value))
            texts.push_back(*text);
        else
            texts.push_back(std::to_string(std::get<std::int64_t>(value)));
    }
    return interactionLocalizedFormat(key, texts);
}

}
