#include "KivoVeskApp/Recording/VeskRecordingRecovery.h"

#include "KivoVeskApp/Recording/RecordingAppLog.h"
#include "KivoVesk/Recording/InterruptedRecording.h"
#include "KivoVesk/VideoEdit/MediaFileError.h"
#include "KivoVeskApp/Recording/VeskRecordingFlow.h"
#include "Platform/Error.h"
#include "Platform/Localization.h"
#include "Platform/Log.h"
#include "Platform/NameInSentence.h"

namespace kivo {

namespace VeskRecordingRecovery {

std::vector<Outcome> recover(const std::filesystem::path& recordingsFolder, const std::filesystem::path& destinationFolder)
{
    std::vector<Outcome> outcomes;
    for (const std::filesystem::path& movie : InterruptedRecording::find(recordingsFolder)) {
        try {
            InterruptedRecording::finish(movie);
        } catch (const MediaFileError& error) {
            // Its fragments play as they are: it is delivered all the same.
            recordingAppLog().error("An interrupted recording stays fragmented: " + error.message());
        }
        try {
            const std::filesystem::path destination = VeskRecordingFlow::moveIntoFolder(movie, destinationFolder);
            recordingAppLog().notice("Kivo Vesk recording recovered to " + redacted(destination.string()));
            outcomes.push_back({ destination, {} });
        } catch (const Error& error) {
            recordingAppLog().error("An interrupted recording stays at " + redacted(movie.string()) + ": " + error.message());
            outcomes.push_back({ movie, error.message() });
        }
    }
    return outcomes;
}

std::string sentence(const Outcome& outcome)
{
    if (!outcome.failure.empty())
        return outcome.failure + " "
            + fillingPlaceholders(localized("KivoVeskApp", "Kivo Vesk will try to save the recording “%@” again when it next starts."),
                { nameInSentence(outcome.movie.filename().string()) });
    const std::filesystem::path folder = outcome.movie.parent_path();
    const std::string folderName = folder.filename().empty() ? folder.string() : folder.filename().string();
    return fillingPlaceholders(
        localized("KivoVeskApp", "The recording “%@” was interrupted when Kivo Vesk last ended. What was recorded until then is saved in the folder “%@”."),
        { nameInSentence(outcome.movie.filename().string()), nameInSentence(folderName) });
}

}

}
