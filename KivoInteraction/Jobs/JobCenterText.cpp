/*
 * Looks up the job center's texts and fills in their values, turning each into a string in the
 * order given.
 */
#include "KivoInteraction/Jobs/JobCenterText.h"

#include "KivoInteraction/InteractionStrings.h"

#include <optional>

namespace kivo {

std::string jobCenterText(std::string_view key)
{
    return interactionLocalized(key);
}

std::string jobCenterTextFormat(std::string_view key, const std::vector<JobCenterTextValue>& values)
{
    std::vector<std::string> texts;
    texts.reserve(values.size());
    // Stays empty when no value is an integer, which selects the plain format. For the values 3
    // and 4 the count is 3 and the texts are "3" and "4".
    std::optional<std::int64_t> count;
    for (const JobCenterTextValue& value : values) {
        if (const auto* text = std::get_if<std::string>(&value)) {
            texts.push_back(*text);
        } else {
            const std::int64_t number = std::get<std::int64_t>(value);
            if (!count)
                count = number;
            texts.push_back(std::to_string(number));
        }
    }
    // The first integer is the count whose plural form the text takes.
    return count ? interactionCountedFormat(key, *count, texts) : interactionLocalizedFormat(key, texts);
}

}
