#include "KivoVesk/VideoEdit/MovieContainerHandoff.h"

#include "KivoVesk/VideoEdit/MovieContainer.h"
#include "KivoVesk/VideoEdit/MovieReadStop.h"
#include "Platform/CancelledError.h"

extern "C" {
#include <libavformat/avformat.h>
}

namespace kivo {

MovieContainerHandoff::MovieContainerHandoff(AVFormatContext* format, std::filesystem::path file)
    : m_format(format)
    , m_file(std::move(file))
{
}

MovieContainerHandoff::~MovieContainerHandoff()
{
    if (m_format)
        avformat_close_input(&m_format);
}

AVFormatContext* MovieContainerHandoff::take(const std::filesystem::path& file)
{
    std::lock_guard lock(m_mutex);
    if (file != m_file)
        return nullptr;
    AVFormatContext* format = m_format;
    m_format = nullptr;
    return format;
}

OpenedMovie OpenedMovie::open(const std::filesystem::path& file)
{
    try {
        AVFormatContext* format = openMovieContainer(file, file.filename().string());
        auto container = std::make_shared<MovieContainerHandoff>(format, file);
        // Read before anyone can take it; a movie without pictures closes it here.
        VideoSourceInfo info = VideoSourceInfo::read(*format, file);
        // A read stopped part-way reads as a movie cut short, or as no movie.
        MovieReadStop::throwIfRequested();
        return { std::move(info), std::move(container) };
    } catch (const CancelledError&) {
        throw;
    } catch (...) {
        MovieReadStop::throwIfRequested();
        throw;
    }
}

}
