#include "KivoVeskApp/Recording/VeskRecordingRecovery.h"

#include "KivoVeskApp/Recording/RecordingAppLog.h"
#include "KivoVeskApp/Recording/RecoveredRecordingNotes.h"
#include "KivoVesk/Recording/InterruptedRecording.h"
#include "KivoVesk/VideoEdit/MediaFileError.h"
#include "KivoVeskApp/Recording/VeskRecordingFlow.h"
#include "Platform/Error.h"
#include "Platform/Localization.h"
#include "Platform/Log.h"
#include "Platform/NameInSentence.h"

namespace kivo {

namespace VeskRecordingRecovery {

std::vector<Outcome> recover(const std::filesystem::path& recordingsFolder, const std::filesystem::path& destinationFolder,
    const std::filesystem::path& notesFolder)
{
    std::vector<Outcome> outcomes;
    for (const RecoveredRecordingNotes::Pending& owed : RecoveredRecordingNotes::pending(notesFolder)) {
        recordingAppLog().notice("A recovered recording is still to be told of: " + redacted(owed.movie.string()));
        outcomes.push_back({ owed.movie, {}, owed.note });
    }
    for (const std::filesystem::path& movie : InterruptedRecording::find(recordingsFolder)) {
        try {
            InterruptedRecording::finish(movie);
        } catch (const MediaFileError& error) {
            // Its fragments play as they are: it is delivered all the same.
            recordingAppLog().error("An interrupted recording stays fragmented: " + error.message());
        }
        std::filesystem::path note;
        const auto noteTheMove = [&](const std::filesystem::path& destination) {
            try {
                note = RecoveredRecordingNotes::write(notesFolder, movie, destination);
            } catch (const std::filesystem::filesystem_error& error) {
                // The movie matters more than its alert: it is moved all the same.
                note.clear();
                recordingAppLog().error(std::string("A recovered recording goes unnoted: ") + error.what());
            }
        };
        try {
            const std::filesystem::path destination = VeskRecordingFlow::moveIntoFolder(movie, destinationFolder, noteTheMove);
            recordingAppLog().notice("Kivo Vesk recording recovered to " + redacted(destination.string()));
            outcomes.push_back({ destination, {}, note });
        } catch (const Error& error) {
            if (!note.empty())
                RecoveredRecordingNotes::remove(note);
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
