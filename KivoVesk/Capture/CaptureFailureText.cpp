#include "KivoVesk/Capture/CaptureFailureText.h"

#include "KivoVesk/VeskStrings.h"
#include "Platform/Localization.h"

namespace kivo {

std::string captureFailureText(const std::string& englishMessage)
{
    // An entry differs from its key in every language but English, where the
    // message is its own text anyway.
    std::string whole = veskString(englishMessage);
    if (whole != englishMessage)
        return whole;
    const auto colon = englishMessage.find(": ");
    if (colon == std::string::npos)
        return englishMessage;
    const std::string wrapper = englishMessage.substr(0, colon) + ": %@";
    const std::string pattern = veskString(wrapper);
    if (pattern == wrapper)
        return englishMessage;
    return fillingPlaceholders(pattern, { captureFailureText(englishMessage.substr(colon + 2)) });
}

}
