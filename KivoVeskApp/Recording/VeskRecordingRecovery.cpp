/*
 * Takes movies an earlier run left interrupted, tries to make each a regular movie, moves it to
 * the destination folder and words the result for the user. The recover function lists the noted
 * moves still awaiting their alert, then works through the interrupted movies; sentence turns one
 * outcome into text. Finishing and moving fail separately: an unfinished movie is still moved,
 * while a failed move leaves it at its old path. The note written for a move travels in its
 * outcome, so that the code showing the alert can remove it.
 */
#include "KivoVeskApp/Recording/VeskRecordingRecovery.h"

#include "KivoVeskApp/Recording/RecordingAppLog.h"
#include "KivoVeskApp/Recording/RecoveredRecordingNotes.h"
#include "KivoVesk/Recording/InterruptedRecording.h"
#include "KivoVesk/Recording/MovieFragmentWalk.h"
#include "KivoVesk/VideoEdit/MediaFileError.h"
#include "KivoVeskApp/Recording/VeskRecordingFlow.h"
#include "Platform/Error.h"
#include "Platform/Localization.h"
#include "Platform/Log.h"
#include "Platform/NameInSentence.h"

namespace kivo {

namespace VeskRecordingRecovery {

namespace {

std::string recoveryUnfinishedSentence(bool outOfSpace)
{
    return outOfSpace ? localized("KivoVeskApp",
               "There wasn’t enough space on the disk to finish it, so it is kept as it was being recorded: some programs may not play it or show its length.")
                      : localized("KivoVeskApp",
                          "Kivo Vesk couldn’t finish it, so it is kept as it was being recorded: some programs may not play it or show its length.");
}

// A movie told of at a later start than its move is said to be fragments
// when it still is.
bool recoveryStillFragments(const std::filesystem::path& movie)
{
    // A movie the walk cannot read counts as not fragmented: its alert then simply lacks the extra
    // sentence, and the other recoveries go on.
    try {
        return MovieFragmentWalk::read(movie).fragmented;
    } catch (const MediaFileError&) {
        return false;
    }
}

}

std::vector<Outcome> recover(const std::filesystem::path& recordingsFolder, const std::filesystem::path& destinationFolder,
    const std::filesystem::path& notesFolder)
{
    std::vector<Outcome> outcomes;
    // The notes are read before the loop below writes new ones, so a recording moved in this call
    // is not listed twice.
    for (const RecoveredRecordingNotes::Pending& owed : RecoveredRecordingNotes::pending(notesFolder)) {
        recordingAppLog().notice("A recovered recording is still to be told of: " + redacted(owed.movie.string()));
        // Only the movie itself is looked at here, so the general sentence is used even when a
        // full disk was the cause at the earlier start.
        outcomes.push_back({ owed.movie, {}, recoveryStillFragments(owed.movie) ? recoveryUnfinishedSentence(false) : std::string(), owed.note });
    }
    for (const std::filesystem::path& movie : InterruptedRecording::find(recordingsFolder)) {
        std::string unfinished;
        try {
            InterruptedRecording::finish(movie);
        } catch (const MediaFileError& error) {
            // Its fragments play as they are: it is delivered all the same,
            // where the user finds it, and told so.
            recordingAppLog().error("An interrupted recording stays fragmented: " + error.message());
            unfinished = recoveryUnfinishedSentence(error.outOfSpace());
        }
        std::filesystem::path note;
        // Handed to the move, which calls it with the destination; the note path is captured by
        // reference so that the code after the move, or its error handler, can use it.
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
            outcomes.push_back({ destination, {}, unfinished, note });
        } catch (const Error& error) {
            // A note left behind after a failed move would make the next start report the movie as
            // recovered. The path is empty when no note was written.
            if (!note.empty())
                RecoveredRecordingNotes::remove(note);
            recordingAppLog().error("An interrupted recording stays at " + redacted(movie.string()) + ": " + error.message());
            outcomes.push_back({ movie, error.message(), {} });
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
    // A root folder has no last component: for /clip.mp4 the parent is / and is shown whole, while
    // /home/a/Videos/clip.mp4 gives Videos.
    const std::string folderName = folder.filename().empty() ? folder.string() : folder.filename().string();
    const std::string saved = fillingPlaceholders(
        localized("KivoVeskApp", "The recording “%@” was interrupted when Kivo Vesk last ended. What was recorded until then is saved in the folder “%@”."),
        { nameInSentence(outcome.movie.filename().string()), nameInSentence(folderName) });
    return outcome.unfinished.empty() ? saved : saved + " " + outcome.unfinished;
}

}

}
