#include "KivoVesk/Recording/InterruptedRecording.h"

#include "KivoVesk/Recording/RecordingEncoder.h"
#include "KivoVesk/Recording/RecordingError.h"
#include "KivoVesk/Recording/RecordingFileClaim.h"
#include "KivoVesk/VideoEdit/MediaFileError.h"

#include <QtCore/QString>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>

extern "C" {
#include <libavformat/avio.h>
}

namespace kivo {

namespace InterruptedRecording {

namespace {

struct MovieBoxes {
    // Whether the movie holds fragments (a recorder's file before its finish).
    bool fragmented = false;
    // Where the last top-level box that lies whole in the file ends.
    std::uint64_t wholeEnd = 0;
};

// Walks the movie's top-level boxes, their headers alone.
MovieBoxes readMovieBoxes(const std::filesystem::path& movie)
{
    AVIOContext* io = nullptr;
    const std::string name = movie.filename().string();
    if (int code = avio_open(&io, movie.c_str(), AVIO_FLAG_READ); code < 0)
        throw MediaFileError::fromCode(name, code);
    std::unique_ptr<AVIOContext, void (*)(AVIOContext*)> owner(io, [](AVIOContext* c) { avio_closep(&c); });
    const std::int64_t size = avio_size(io);
    MovieBoxes boxes;
    std::uint64_t at = 0;
    while (size > 0 && at + 8 <= std::uint64_t(size)) {
        if (avio_seek(io, std::int64_t(at), SEEK_SET) < 0)
            break;
        std::uint64_t boxSize = avio_rb32(io);
        const std::uint32_t type = avio_rl32(io);
        std::uint64_t headerSize = 8;
        if (boxSize == 1) {
            boxSize = avio_rb64(io);
            headerSize = 16;
        } else if (boxSize == 0) {
            boxSize = std::uint64_t(size) - at;
        }
        if (io->eof_reached || boxSize < headerSize || at + boxSize > std::uint64_t(size))
            break;
        boxes.fragmented = boxes.fragmented || type == MKTAG('m', 'o', 'o', 'f');
        at += boxSize;
        boxes.wholeEnd = at;
    }
    return boxes;
}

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
        if (!interruptedIsMovieName(path) || !std::filesystem::is_regular_file(std::filesystem::symlink_status(path, entryError)))
            continue;
        // A recorder still writing it holds its claim.
        if (!RecordingFileClaim(path).held())
            continue;
        if (movieHasPlayableVideo(path))
            movies.push_back(path);
    }
    std::sort(movies.begin(), movies.end());
    return movies;
}

void finish(const std::filesystem::path& movie)
{
    const MovieBoxes boxes = readMovieBoxes(movie);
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
