/*
 * Makes the dated default name of a recording and looks for a free place for it in a folder. The
 * date text is cut out of the name VeskFileName gives a capture, and firstFree() tries the names
 * of numbered() from 1 upwards.
 */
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
    // Only the last dot starts the extension; those within a time such as 09.26.53 stay.
    if (const auto dot = dateText.rfind('.'); dot != std::string::npos)
        dateText.erase(dot);
    const std::string brand = "Kivo Vesk ";
    // The prefix put in front below already has the brand, which would otherwise appear twice.
    for (auto at = dateText.find(brand); at != std::string::npos; at = dateText.find(brand))
        dateText.erase(at, brand.size());
    return quickSaveNameStemPrefix + dateText + quickSaveNameExtension;
}

std::string numbered(const std::string& plainName, int number)
{
    if (number < 2)
        return plainName;
    // The counter goes before the extension, whichever the movie has.
    const std::filesystem::path name(plainName);
    // With number 2, "movie.mp4" becomes "movie (2).mp4".
    return name.stem().string() + " (" + std::to_string(number) + ")" + name.extension().string();
}

std::filesystem::path firstFree(const std::filesystem::path& folder, const std::string& plainName,
    const std::function<bool(const std::filesystem::path&)>& exists)
{
    const auto taken = [&exists](const std::filesystem::path& candidate) {
        if (exists)
            return exists(candidate);
        std::error_code error;
        return std::filesystem::exists(std::filesystem::symlink_status(candidate, error));
    };
    // Ends only at a free name, so a caller's `exists` must answer false at some point.
    for (int number = 1;; ++number) {
        const auto candidate = folder / numbered(plainName, number);
        if (!taken(candidate))
            return candidate;
    }
}

}

}
