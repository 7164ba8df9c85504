#pragma once

#include <filesystem>
#include <memory>
#include <string>

struct AVFormatContext;

namespace kivo {

// An outside media file opened for reading by libavformat, with its stream
// information found. The file is first opened here without following a link
// at its name and without waiting (a FIFO or device is refused), checked to be
// a regular file, and libavformat then reads that same open file, so the name
// cannot be swapped between the check and the read. Throws
// MetadataError::unreadable naming `fileName`.
//
// The recording engine's own FFmpeg helpers live in a module built on this
// one, so the engines keep this small wrapper of their own.
class MediaContainerInput {
public:
    MediaContainerInput(const std::filesystem::path& path, const std::string& fileName);
    ~MediaContainerInput();
    MediaContainerInput(const MediaContainerInput&) = delete;
    MediaContainerInput& operator=(const MediaContainerInput&) = delete;

    AVFormatContext* context() const { return m_context; }

private:
    AVFormatContext* m_context = nullptr;
    int m_fd = -1;
};

}
