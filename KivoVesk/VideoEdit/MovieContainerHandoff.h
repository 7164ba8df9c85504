#pragma once

#include "KivoVesk/VideoEdit/VideoSourceInfo.h"

#include <filesystem>
#include <memory>
#include <mutex>

struct AVFormatContext;

namespace kivo {

// An open movie container waiting for one reader to take it over: the review
// reads the movie's facts from it, then the player decodes from it, so the
// movie's index (36,000 pictures in ten minutes at 60 fps) is read from the
// file once. Nothing has been read from it past its header. Closed with the
// last owner when no reader took it. Thread-safe.
class MovieContainerHandoff {
public:
    MovieContainerHandoff(AVFormatContext* format, std::filesystem::path file);
    ~MovieContainerHandoff();
    MovieContainerHandoff(const MovieContainerHandoff&) = delete;
    MovieContainerHandoff& operator=(const MovieContainerHandoff&) = delete;

    // The container, to the first caller naming its file (who closes it with
    // avformat_close_input); none after that, or for another file.
    AVFormatContext* take(const std::filesystem::path& file);

private:
    std::mutex m_mutex;
    AVFormatContext* m_format;
    const std::filesystem::path m_file;
};

// A movie opened for review: its facts, and the container they were read from.
struct OpenedMovie {
    VideoSourceInfo info;
    std::shared_ptr<MovieContainerHandoff> container;

    // Throws as VideoSourceInfo::load does; CancelledError when the read was
    // stopped (MovieReadStop).
    static OpenedMovie open(const std::filesystem::path& file);
};

}
