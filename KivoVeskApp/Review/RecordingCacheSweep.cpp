/*
 * Deletes outdated .mp4 files from the recordings folder and its Edits subfolder. Each folder is
 * swept in two passes, first choosing files, then removing them. File errors are passed over in
 * silence: a folder that cannot be opened ends its own sweep, and a file that cannot be examined
 * is kept.
 */
#include "KivoVeskApp/Review/RecordingCacheSweep.h"

#include "KivoVesk/Recording/RecordingEncoder.h"
#include "KivoVesk/Recording/RecordingFileClaim.h"

#include <QtCore/QString>

#include <vector>

namespace kivo {

namespace RecordingCacheSweep {

namespace {

bool cacheSweepIsMovieName(const std::filesystem::path& entry)
{
    return QString::fromStdString(entry.extension().string()).toLower() == QLatin1String(".mp4");
}

// `abandoned`: also a movie of any age that a killed recording left without a picture.
void cacheSweepFolder(const std::filesystem::path& folder, Clock::WallTime now, bool abandoned)
{
    std::error_code error;
    std::filesystem::directory_iterator entries(folder, error);
    if (error)
        return;
    // Removal waits until the listing ends, because the standard leaves open whether a running
    // iterator notices deleted entries.
    std::vector<std::filesystem::path> stale;
    for (const auto end = std::filesystem::directory_iterator(); entries != end; entries.increment(error)) {
        if (error)
            break;
        const std::filesystem::path path = entries->path();
        if (!cacheSweepIsMovieName(path))
            continue;
        std::error_code entryError;
        // Unlike status, this does not follow links, so a symbolic link named .mp4 is skipped
        // rather than judged by its target.
        const auto status = std::filesystem::symlink_status(path, entryError);
        if (entryError || !std::filesystem::is_regular_file(status))
            continue;
        const auto modified = std::filesystem::last_write_time(path, entryError);
        if (entryError)
            continue;
        const auto modifiedWall = std::chrono::time_point_cast<Clock::WallTime::duration>(
            std::filesystem::file_time_type::clock::to_sys(modified));
        // A recording the start's recovery could not move out keeps its
        // pictures here until a later start can.
        const bool old = now - modifiedWall > maximumAge && !(abandoned && movieHasPlayableVideo(path));
        // With abandoned set, an aged movie that still plays does not count as old, while a fresh
        // one goes if its claim reports it abandoned without a picture. In Edits only age counts.
        if (old || (abandoned && RecordingFileClaim::abandonedWithoutPicture(path)))
            stale.push_back(path);
    }
    for (const auto& path : stale) {
        std::error_code removeError;
        std::filesystem::remove(path, removeError);
    }
}

}

void pruneMovies(const std::filesystem::path& recordingsFolder, Clock::WallTime now)
{
    cacheSweepFolder(recordingsFolder, now, true);
    cacheSweepFolder(recordingsFolder / "Edits", now, false);
}

}

}
