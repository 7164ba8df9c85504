/*
 * Builds the errors of metadata work. Each factory composes the finished message first, then
 * passes it to the private constructor, which gives it to Error and keeps the case, name and
 * reason apart for callers to inspect and compare.
 */
#include "KivoEngines/Metadata/MetadataError.h"

#include "KivoEngines/EngineStringFormat.h"
#include "KivoEngines/EngineStrings.h"
#include "Platform/NameInSentence.h"

namespace kivo {

MetadataError::MetadataError(Case errorCase, std::string fileName, std::string reason, const std::string& message)
    : Error(message)
    , m_case(errorCase)
    , m_fileName(std::move(fileName))
    , m_reason(std::move(reason))
{
}

MetadataError MetadataError::unreadable(std::string fileName)
{
    // The message needs its own statement before the move: within one call the arguments have no
    // fixed order, so the name could already be emptied.
    auto message = engineMessageNamingFile("Could not read metadata from", fileName);
    return MetadataError(Case::unreadable, std::move(fileName), {}, message);
}

MetadataError MetadataError::removalFailed(std::string fileName, std::string reason)
{
    // No full stop after the reason: it is a sentence of its own.
    std::string message = engineString("Could not remove metadata from") + " \"" + fileName + "\": " + reason;
    return MetadataError(Case::removalFailed, std::move(fileName), std::move(reason), message);
}

MetadataError MetadataError::tookTooLong(std::string fileName)
{
    std::string message = engineStringFormatted("Removing metadata from \"%@\" took too long.", { nameInSentence(fileName) });
    return MetadataError(Case::tookTooLong, std::move(fileName), {}, message);
}

}
