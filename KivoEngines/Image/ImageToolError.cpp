/*
 * Builds image errors out of a case, a payload and the message handed to Error. The factories
 * settle the message first and then all go through the same constructor; comparing two errors
 * looks at case and payload, not at the message.
 */
#include "KivoEngines/Image/ImageToolError.h"

#include "KivoEngines/EngineStrings.h"

namespace kivo {

ImageToolError::ImageToolError(Case errorCase, std::string payload, const std::string& message)
    : Error(message)
    , m_case(errorCase)
    , m_payload(std::move(payload))
{
}

ImageToolError ImageToolError::unreadable(std::string fileName)
{
    // Built in a statement of its own, before fileName is moved from: arguments of one call have
    // no fixed order, so the name could already be gone.
    auto message = engineMessageNamingFile("Could not read image", fileName);
    return ImageToolError(Case::unreadable, std::move(fileName), message);
}

ImageToolError ImageToolError::encodeFailed(std::string fileName)
{
    auto message = engineMessageNamingFile("Could not encode image", fileName);
    return ImageToolError(Case::encodeFailed, std::move(fileName), message);
}

ImageToolError ImageToolError::invalidOptions(std::string message)
{
    // The message arrives as the caller's English text; it is its own key.
    std::string shown = engineString(message);
    return ImageToolError(Case::invalidOptions, std::move(message), shown);
}

ImageToolError ImageToolError::noQRCode(std::string fileName)
{
    auto message = engineMessageNamingFile("No QR code was found in", fileName);
    return ImageToolError(Case::noQRCode, std::move(fileName), message);
}

ImageToolError ImageToolError::clipboardFailed()
{
    return ImageToolError(Case::clipboardFailed, {}, engineString("Could not copy QR text to the clipboard."));
}

}
