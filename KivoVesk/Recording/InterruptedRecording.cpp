/*
 * Picks out the movies a stopped recorder left in a folder, and rewrites one that is still in
 * fragments. The search tests name and file kind first, then the claim, and opens a movie to look
 * for a picture last. Finishing takes two answers from one walk over the boxes: whether there is
 * anything to do, and where the last whole box ends, which limits what the rewrite keeps.
 */
#include "KivoVesk/Recording/InterruptedRecording.h"

#include "KivoVesk/Recording/MovieFragmentWalk.h"
#include "KivoVesk/Recording/RecordingEncoder.h"
#include "KivoVesk/Recording/RecordingError.h"
#include "KivoVesk/Recording/RecordingFileClaim.h"
#include "KivoVesk/VideoEdit/MediaFileError.h"

#include <QtCore/QString>

#include <algorithm>

namespace kivo {

namespace InterruptedRecording {

namespace {

bool interruptedIsMovieName(const std::filesystem::path& entry)
{
    return QString::fromStdString(entry.extension().string()).toLower() == QLatin1String(".mp4");
}

}

std::vector<std::filesystem::path> find(const std::filesystem::path& folder)
{
    std::vector<std::filesystem::path> movies;
    std::error_code error;
    std::filesystem::directory_iterator entries(folder, error);
    if (error)
        return movies;
    for (const auto end = std::filesystem::directory_iterator(); entries != end; entries.increment(error)) {
        if (error)
            break;
        const std::filesystem::path path = entries->path();
        std::error_code entryError;
        // The status is the link's own, so a symbolic link is passed over even when it leads to a
        // movie. An entry whose status cannot be read is skipped too, without ending the search.
        if (!interruptedIsMovieName(path) || !std::filesystem::is_regular_file(std::filesystem::symlink_status(path, entryError)))
            continue;
        // A recorder still writing it holds its claim.
        if (!RecordingFileClaim(path).held())
            continue;
        if (movieHasPlayableVideo(path))
            movies.push_back(path);
    }
    // A directory is listed in no set order.
    std::sort(movies.begin(), movies.end());
    return movies;
}

void finish(const std::filesystem::path& movie)
{
    const MovieFragmentWalk boxes = MovieFragmentWalk::read(movie);
    if (!boxes.fragmented)
        return;
    int priming = 0;
    try {
        priming = RecordingEncoder::audioPrimingSamples();
    } catch (const RecordingError&) {
        // No sound encoder here: the sound keeps its priming, 21 ms late.
    }
    moveMovieIndexToFront(movie, priming, boxes.wholeEnd);
}

}

}
