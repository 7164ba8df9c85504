#include "KivoVeskApp/Review/RecordingQuickSaveName.h"

#include "KivoVesk/VeskFileName.h"

namespace kivo {

namespace RecordingQuickSaveName {

namespace {

const std::string quickSaveNameStemPrefix = "Kivo Vesk Recording ";
const std::string quickSaveNameExtension = ".mp4";

}

std::string make(Clock::WallTime date, const QTimeZone& timeZone)
{
    // The captures' default name carries the date text in the one format the
    // family uses; only that text is kept.
    std::string dateText = VeskFileName::make(date, VeskFormat::png, timeZone);
    if (const auto dot = dateText.rfind('.'); dot != std::string::npos)
        dateText.erase(dot);
    const std::string brand = "Kivo Vesk ";
    for (auto at = dateText.find(brand); at != std::string::npos; at = dateText.find(brand))
        dateText.erase(at, brand.size());
    return quickSaveNameStemPrefix + dateText + quickSaveNameExtension;
}

std::string numbered(const std::string& plainName, int number)
{
    if (number < 2)
        return plainName;
    std::string stem = plainName;
    if (stem.size() >= quickSaveNameExtension.size()
        && stem.compare(stem.size() - quickSaveNameExtension.size(), quickSaveNameExtension.size(), quickSaveNameExtension) == 0)
        stem.erase(stem.size() - quickSaveNameExtension.size());
    return stem + " (" + std::to_string(number) + ")" + quickSaveNameExtension;
}

std::filesystem::path firstFree(const std::filesystem::path& folder, const std::string& plainName,
    const std::function<bool(const std::filesystem::path&)>& exists)
{
    for (int number = 1;; ++number) {
        const auto candidate = folder / numbered(plainName, number);
        if (!exists(candidate))
            return candidate;
    }
}

}

}
