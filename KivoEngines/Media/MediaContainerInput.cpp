/*
 * Opens a media file through a descriptor that is checked first and then handed to libavformat by
 * its /proc path, holding both until destruction.
 */
#include "KivoEngines/Media/MediaContainerInput.h"

#include "KivoEngines/Metadata/MetadataError.h"

extern "C" {
#include <libavformat/avformat.h>
}

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kivo {

MediaContainerInput::MediaContainerInput(const std::filesystem::path& path, const std::string& fileName)
{
    m_fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    struct stat status {};
    if (m_fd < 0 || ::fstat(m_fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        if (m_fd >= 0)
            ::close(m_fd);
        throw MetadataError::unreadable(fileName);
    }
    const std::string opened = "file:/proc/self/fd/" + std::to_string(m_fd);
    // On failure libavformat frees the context itself, which leaves only the descriptor to close.
    if (avformat_open_input(&m_context, opened.c_str(), nullptr, nullptr) < 0) {
        ::close(m_fd);
        throw MetadataError::unreadable(fileName);
    }
    if (avformat_find_stream_info(m_context, nullptr) < 0) {
        // The destructor does not run for an object whose constructor throws, so both resources
        // are released by hand.
        avformat_close_input(&m_context);
        ::close(m_fd);
        throw MetadataError::unreadable(fileName);
    }
}

MediaContainerInput::~MediaContainerInput()
{
    avformat_close_input(&m_context);
    ::close(m_fd);
}

}
