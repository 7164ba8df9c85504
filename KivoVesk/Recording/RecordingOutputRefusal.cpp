/*
 * Turns the system error met when a recording's folder or file is refused into a sentence for the
 * user. The error code is sorted into a kind of refusal, the kind picks an English sentence, and
 * its translation is filled with the system's reason. prepareRecordingFolder() logs the failure
 * before it throws that sentence.
 */
#include "KivoVesk/Recording/RecordingOutputRefusal.h"

#include "KivoCore/Jobs/FileRefusalText.h"
#include "KivoVesk/VeskStrings.h"
#include "Platform/Localization.h"
#include "Platform/Log.h"

namespace kivo {

RecordingOutputRefusal::RecordingOutputRefusal(std::error_code code)
    : Error(sentence(code))
    , m_code(code)
{
}

std::string RecordingOutputRefusal::sentence(std::error_code code)
{
    // Translation comes before filling, since the key in the string tables holds "%@" and not the
    // reason.
    return fillingPlaceholders(veskString(englishSentence(fileRefusalOf(code))), { code.message() });
}

std::string_view RecordingOutputRefusal::englishSentence(FileRefusal refusal)
{
    switch (refusal) {
    case FileRefusal::noSpace:
        return "The recording couldn’t start because there isn’t enough space on the disk.";
    case FileRefusal::readOnly:
        return "The recording couldn’t start because the disk is read only.";
    case FileRefusal::noPermission:
        return "The recording couldn’t start because Kivo Vesk isn’t allowed to write the recording’s file.";
    case FileRefusal::exists:
    case FileRefusal::notAFolder:
        return "The recording couldn’t start because a file stands where Kivo Vesk keeps recordings in progress.";
    default:
        return "The recording couldn’t start because Kivo Vesk couldn’t write the recording’s file (%@).";
    }
}

void prepareRecordingFolder(const std::filesystem::path& folder)
{
    // With this overload a folder that already exists gives false but no error, so the code is
    // tested and not the returned value.
    std::error_code code;
    std::filesystem::create_directories(folder, code);
    if (!code)
        return;
    // The folder goes to the log alone: the user's alert has no use for a private path.
    static const Logger log("dev.kivo.KivoVesk", "recording");
    log.error("The recordings folder " + redacted(folder.string()) + " could not be made: " + code.message());
    throw RecordingOutputRefusal(code);
}

}
