/*
 * Builds the two kinds of video error, each with a finished localized message for display and the
 * unaltered file name and reason for comparison.
 */
#include "KivoEngines/Media/VideoToolError.h"

#include "KivoEngines/EngineText.h"
#include "Platform/NameInSentence.h"

namespace kivo {

VideoToolError::VideoToolError(Case errorCase, std::string fileName, std::string reason, const std::string& message)
    : Error(message), m_case(errorCase), m_fileName(std::move(fileName)), m_reason(std::move(reason))
{
}

VideoToolError VideoToolError::unreadable(std::string fileName)
{
    // The message has to be built before the name is moved into the error on the next line.
    std::string message = engineText("Could not read video \"%@\".", { nameInSentence(fileName) });
    return VideoToolError(Case::unreadable, std::move(fileName), {}, message);
}

VideoToolError VideoToolError::exportFailed(std::string fileName, std::string reason)
{
    // Reads both strings before they are moved away below.
    std::string message = engineText("Could not export video \"%@\": %@", { nameInSentence(fileName), reason });
    return VideoToolError(Case::exportFailed, std::move(fileName), std::move(reason), message);
}

}
