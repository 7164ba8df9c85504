/*
 * Builds an error's text from its case: the English sentence is the key looked up in the string
 * table, and the file's name then fills its placeholder. An export failure shows the message it
 * was given, if any.
 */
#include "KivoVesk/VideoEdit/VideoEditError.h"

#include "KivoVesk/VeskStrings.h"
#include "Platform/Localization.h"
#include "Platform/NameInSentence.h"

namespace kivo {

VideoEditError::VideoEditError(Case kind, std::string text, std::string message)
    : Error(text)
    , m_case(kind)
    , m_message(std::move(message))
{
}

// The empty third argument leaves exportMessage() empty for errors made this way.
VideoEditError::VideoEditError(Case kind, const std::string& file)
    : VideoEditError(kind, fillingPlaceholders(veskString(englishText(kind)), { nameInSentence(file) }), {})
{
}

VideoEditError VideoEditError::exportFailed(std::string message)
{
    // Copies the message, which is still needed whole for exportMessage().
    std::string text = message.empty() ? veskString(englishText(Case::exportFailed)) : message;
    return VideoEditError(Case::exportFailed, std::move(text), std::move(message));
}

std::string VideoEditError::englishText(Case kind)
{
    switch (kind) {
    case Case::exportFailed:
        return "The movie export did not complete.";
    case Case::noVideoTrack:
        return "%@: the file holds no picture";
    case Case::cannotCreateExport:
        return "%@: the movie cannot be exported in this format";
    case Case::sourceIsDestination:
        return "%@: a movie cannot be saved over itself";
    }
    return {};
}

}
