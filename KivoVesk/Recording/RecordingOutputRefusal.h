#pragma once

#include "KivoCore/Jobs/FileRefusalText.h"
#include "Platform/Error.h"

#include <filesystem>
#include <system_error>

namespace kivo {

// The recording's movie could not be made: its folder could not be made or
// written, or the disk refused the file. The message is the app's own
// sentence in the interface language; it names no folder, since the one
// that refused is the app's private one, which the user never sees.
class RecordingOutputRefusal : public Error {
public:
    explicit RecordingOutputRefusal(std::error_code code);

    std::error_code code() const { return m_code; }
    static std::string sentence(std::error_code code);
    // The English sentence for a refusal, the key of the string tables; "%@"
    // stands for the system's reason where the app has no words of its own.
    static std::string_view englishSentence(FileRefusal refusal);

private:
    std::error_code m_code;
};

// Makes the folder recordings are written into (an existing one is fine).
// Throws RecordingOutputRefusal, never a file-system exception.
void prepareRecordingFolder(const std::filesystem::path& folder);

}
