#include "KivoEngines/Image/ImageFileStaging.h"

#include "Platform/AtomicFile.h"
#include "KivoCore/Jobs/FileWriteError.h"
#include "Platform/StaleStaging.h"

#include <cerrno>
#include <ctime>
#include <string>
#include <system_error>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kivo {

namespace fs = std::filesystem;

namespace {

[[noreturn]] void failImageWrite(const fs::path& target, int error)
{
    throw FileWriteError(target, std::error_code(error, std::generic_category()));
}

fs::path imageStageFolder(const fs::path& target)
{
    const fs::path folder = target.parent_path();
    return folder.empty() ? fs::path(".") : folder;
}

int writeAllImageBytes(int fd, std::string_view bytes)
{
    const char* data = bytes.data();
    std::size_t size = bytes.size();
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        data += written;
        size -= std::size_t(written);
    }
    return 0;
}

void syncImageFolder(const fs::path& folder)
{
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    ::fsync(fd);
    ::close(fd);
}

}

bool ImageFileStage::isStagingName(std::string_view name)
{
    return StaleStaging::isStagingName(namePrefix, name);
}

ImageFileStage::ImageFileStage(const fs::path& target, std::string_view bytes, fs::perms permissions)
    : m_target(target)
{
    const fs::path name = target.filename();
    if (name.empty() || name == "." || name == "..")
        failImageWrite(target, EISDIR);
    const fs::path folder = imageStageFolder(target);
    timespec writeBegan {};
    ::clock_gettime(CLOCK_REALTIME, &writeBegan);
    StaleStaging::removeAbandoned(folder, namePrefix, StaleStaging::Kind::file, writeBegan);

    try {
        const StaleStaging::LockedStage stage = StaleStaging::createLocked(folder, namePrefix, StaleStaging::Kind::file);
        m_path = stage.path;
        m_fd = stage.fd;
    } catch (const fs::filesystem_error& error) {
        throw FileWriteError(target, error.code());
    }
    int error = writeAllImageBytes(m_fd, bytes);
    if (!error && ::fchmod(m_fd, static_cast<mode_t>(permissions & fs::perms::mask)) != 0)
        error = errno;
    if (!error && ::fsync(m_fd) != 0)
        error = errno;
    if (error) {
        ::unlink(m_path.c_str());
        ::close(m_fd);
        m_fd = -1;
        failImageWrite(target, error);
    }
}

ImageFileStage::~ImageFileStage()
{
    if (!m_placed && m_fd >= 0)
        ::unlink(m_path.c_str());
    // Closing releases the lock, after the stage has its final name or is gone.
    if (m_fd >= 0)
        ::close(m_fd);
}

void ImageFileStage::replaceTarget()
{
    if (::rename(m_path.c_str(), m_target.c_str()) != 0)
        failImageWrite(m_target, errno);
    m_placed = true;
    syncImageFolder(imageStageFolder(m_target));
}

bool ImageFileStage::placeWithoutReplacing(const fs::path& path)
{
    try {
        moveNoReplace(m_path, path);
    } catch (const fs::filesystem_error& error) {
        if (error.code() == std::errc::file_exists)
            return false;
        throw FileWriteError(path, error.code());
    }
    m_placed = true;
    return true;
}

void writeImageFileAtomically(const fs::path& target, std::string_view bytes)
{
    fs::perms permissions = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read;
    std::error_code error;
    const auto existing = fs::status(target, error);
    if (!error && fs::is_regular_file(existing))
        permissions = existing.permissions() & fs::perms::mask;
    ImageFileStage stage(target, bytes, permissions);
    stage.replaceTarget();
}

}
