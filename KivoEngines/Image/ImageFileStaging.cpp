/*
 * Puts image bytes into a staging file in the target's folder and renames it when complete, so the
 * final name does not show a half-written image. The constructor does all the writing. Afterwards
 * either placing method gives the stage its final name and sets m_placed, which tells the
 * destructor to leave the path alone.
 */
#include "KivoEngines/Image/ImageFileStaging.h"

#include "Platform/AtomicFile.h"
#include "KivoCore/Jobs/FileWriteError.h"
#include "Platform/StageEntry.h"

#include <cerrno>
#include <string>
#include <system_error>

#include <fcntl.h>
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
    // A bare name such as "a.jpg" has no parent path, so the current folder is used.
    return folder.empty() ? fs::path(".") : folder;
}

int writeAllImageBytes(int fd, std::string_view bytes)
{
    const char* data = bytes.data();
    std::size_t size = bytes.size();
    while (size > 0) {
        // One call may take only part of the bytes, so the loop moves on by what was written and
        // repeats a call that a signal interrupted.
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
    // Flushing the folder makes the rename itself last through a crash. Failure is ignored because
    // the file already has its final name.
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
    // A path ending in a slash has an empty file name and names a folder, so it is refused before
    // a stage is made.
    if (name.empty() || name == "." || name == "..")
        failImageWrite(target, EISDIR);
    try {
        m_stage = std::make_unique<StageEntry>(imageStageFolder(target), namePrefix, StaleStaging::Kind::file);
    } catch (const fs::filesystem_error& error) {
        throw FileWriteError(target, error.code());
    }
    m_path = m_stage->path();
    const int fd = m_stage->fd();
    int error = writeAllImageBytes(fd, bytes);
    // Setting the mode on the open file gives exactly these bits, which the umask does not reduce.
    if (!error && ::fchmod(fd, static_cast<mode_t>(permissions & fs::perms::mask)) != 0)
        error = errno;
    // The data must be on disk before the rename, or a crash could leave the final name on an
    // incomplete file.
    if (!error && ::fsync(fd) != 0)
        error = errno;
    // The destructor does not run when a constructor throws, so the stage has to be removed here.
    if (error) {
        // Unlinked while still locked; the lock goes with m_stage.
        ::unlink(m_path.c_str());
        failImageWrite(target, error);
    }
}

// The lock goes with m_stage, after the stage has its final name or is gone.
ImageFileStage::~ImageFileStage()
{
    if (!m_placed)
        ::unlink(m_path.c_str());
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
        // A taken name is an expected answer, and m_placed stays false so the caller can try
        // another name with the same stage.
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
    // If the rename throws, the stage's destructor removes the staging file.
    ImageFileStage stage(target, bytes, permissions);
    stage.replaceTarget();
}

}
