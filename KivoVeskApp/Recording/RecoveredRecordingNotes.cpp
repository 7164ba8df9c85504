#include "KivoVeskApp/Recording/RecoveredRecordingNotes.h"

#include "KivoVeskApp/Recording/RecordingAppLog.h"
#include "Platform/AtomicFile.h"
#include "Platform/Log.h"
#include "Platform/PrivateFolder.h"
#include "Platform/RegularFile.h"

#include <algorithm>
#include <string>

namespace kivo {

namespace RecoveredRecordingNotes {

namespace {

// Two paths, each ended by a NUL (the one byte no path holds), so that any
// name, a line break in it or bytes that are no UTF-8, reads back as it was.
constexpr std::size_t recoveredNoteLimit = 16 * 1024;
const std::string recoveredNoteExtension = ".recovered";

bool recoveredPathIsThere(const std::filesystem::path& path)
{
    std::error_code error;
    return std::filesystem::exists(std::filesystem::symlink_status(path, error));
}

}

std::filesystem::path write(
    const std::filesystem::path& notesFolder, const std::filesystem::path& movie, const std::filesystem::path& destination)
{
    PrivateFolder::ensure(notesFolder);
    // The movie's name is its own in the recorder's folder: one note a movie.
    const std::filesystem::path note = notesFolder / (movie.filename().string() + recoveredNoteExtension);
    std::string bytes = movie.string();
    bytes += '\0';
    bytes += destination.string();
    bytes += '\0';
    writeFileAtomically(note, bytes);
    return note;
}

std::vector<Pending> pending(const std::filesystem::path& notesFolder)
{
    std::vector<Pending> owed;
    std::error_code error;
    std::filesystem::directory_iterator entries(notesFolder, error);
    if (error)
        return owed;
    for (const auto end = std::filesystem::directory_iterator(); entries != end; entries.increment(error)) {
        if (error)
            break;
        const std::filesystem::path note = entries->path();
        if (note.extension() != recoveredNoteExtension)
            continue; // a stage a killed write left is the staging sweep's
        const std::optional<std::string> bytes = RegularFile::read(note, recoveredNoteLimit);
        const std::size_t end1 = bytes ? bytes->find('\0') : std::string::npos;
        const std::size_t end2 = end1 == std::string::npos ? end1 : bytes->find('\0', end1 + 1);
        if (end2 != std::string::npos) {
            const std::filesystem::path movie = bytes->substr(0, end1);
            const std::filesystem::path destination = bytes->substr(end1 + 1, end2 - end1 - 1);
            if (!recoveredPathIsThere(movie) && recoveredPathIsThere(destination)) {
                owed.push_back({ destination, note });
                continue;
            }
        }
        RecoveredRecordingNotes::remove(note);
    }
    std::sort(owed.begin(), owed.end(), [](const Pending& a, const Pending& b) { return a.note < b.note; });
    return owed;
}

void remove(const std::filesystem::path& note)
{
    std::error_code error;
    if (!std::filesystem::remove(note, error) && error)
        recordingAppLog().error("A recovered recording's note stays: " + error.message());
}

}

}
