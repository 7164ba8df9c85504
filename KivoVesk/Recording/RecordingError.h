#pragma once

#include "Platform/Error.h"

#include <string>

namespace kivo {

// How a recording fails; each case carries a fixed English message, and
// writerFailed adds the detail after it.
class RecordingError : public Error {
public:
    enum class Case {
        writerFailed,
        microphoneUnsupported,
        clickHighlightUnsupported,
        codecUnsupported,
        invalidState,
        noVideo,
        invalidAudio,
        // The sound server did not open the input (after asking for a while).
        systemSoundUnavailable,
        microphoneUnavailable,
    };

    explicit RecordingError(Case kind, std::string detail = {});

    static RecordingError writerFailed(std::string detail) { return RecordingError(Case::writerFailed, std::move(detail)); }
    // The movie's writing refused by the system for `refusal` (no room, a
    // quota, a file size limit): see writeRefusal().
    static RecordingError writerRefused(std::string detail, std::error_code refusal)
    {
        RecordingError error(Case::writerFailed, std::move(detail));
        error.setWriteRefusal(refusal);
        return error;
    }
    static RecordingError invalidState() { return RecordingError(Case::invalidState); }
    static RecordingError noVideo() { return RecordingError(Case::noVideo); }
    static RecordingError invalidAudio() { return RecordingError(Case::invalidAudio); }

    Case kind() const { return m_case; }
    const std::string& detail() const { return m_detail; }
    static std::string englishText(Case kind);
    static constexpr Case everyCase[] { Case::writerFailed, Case::microphoneUnsupported, Case::clickHighlightUnsupported, Case::codecUnsupported,
        Case::invalidState, Case::noVideo, Case::invalidAudio, Case::systemSoundUnavailable, Case::microphoneUnavailable };
    // The message in the current language, with the detail of writerFailed after it.
    std::string errorDescription() const;

    bool operator==(const RecordingError& other) const
    {
        return m_case == other.m_case && (m_case != Case::writerFailed || m_detail == other.m_detail);
    }

private:
    Case m_case;
    std::string m_detail;
};

}
