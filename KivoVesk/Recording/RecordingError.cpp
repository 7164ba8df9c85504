/*
 * Gives each recording failure its text in two forms: the constructor hands a fixed English
 * message to the base class, while errorDescription() looks the same sentence up in the interface
 * language each time it is called. Both start from englishText(), so changing a sentence there
 * also changes the key its translation is found by.
 */
#include "KivoVesk/Recording/RecordingError.h"

#include "KivoVesk/VeskStrings.h"

namespace kivo {

// The base class is built first, so the message has copied the detail before m_detail takes it by
// move.
RecordingError::RecordingError(Case kind, std::string detail)
    : Error(englishText(kind) + (kind == Case::writerFailed ? detail : std::string()))
    , m_case(kind)
    , m_detail(std::move(detail))
{
}

std::string RecordingError::englishText(Case kind)
{
    switch (kind) {
    case Case::writerFailed:
        return "The recording could not be saved. ";
    case Case::microphoneUnsupported:
        return "Microphone recording is unavailable on this system.";
    case Case::clickHighlightUnsupported:
        return "Click highlighting is unavailable on this system.";
    case Case::codecUnsupported:
        return "The selected recording codec is unavailable.";
    case Case::invalidState:
        return "The recording cannot perform this action right now.";
    case Case::noVideo:
        return "No video frames were recorded.";
    case Case::invalidAudio:
        return "Recording audio could not be processed.";
    case Case::systemSoundUnavailable:
        return "The recording couldn’t open the computer’s sound. Check that sound plays on this computer, then record again.";
    case Case::microphoneUnavailable:
        return "The recording couldn’t open the microphone. Check that it is connected, then record again.";
    }
    return {};
}

std::string RecordingError::errorDescription() const
{
    // Only the fixed sentence is looked up; the detail varies from failure to failure and joins
    // after the translation.
    std::string text = veskString(englishText(m_case));
    if (m_case == Case::writerFailed)
        text += m_detail;
    return text;
}

}
