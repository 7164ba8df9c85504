/*
 * Fills a temporary file beside the target and then moves it to the final name, so the target's
 * name doesn't show a half-written file. The order is construct, write the stage, then place it by
 * one of the two methods; m_placed tells the destructor whether the stage still has to be deleted.
 */
#include "Platform/FileStage.h"

#include "Platform/AtomicFile.h"
#include "Platform/OpenFileCopy.h"
#include "Platform/StageEntry.h"

#include <cerrno>
#include <cstdio>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kivo {

namespace fs = std::filesystem;

namespace {

fs::path stageFolderOf(const fs::path& target)
{
    // A bare file name has no parent path; its folder is the current one.
    const fs::path folder = target.parent_path();
    return folder.empty() ? fs::path(".") : folder;
}

}

FileStage::FileStage(const fs::path& target, std::string_view prefix)
    : m_target(target)
{
    const fs::path name = target.filename();
    if (name.empty() || name == "." || name == "..")
        throw fs::filesystem_error("cannot stage a file for this path", target, std::make_error_code(std::errc::invalid_argument));
    m_entry = std::make_unique<StageEntry>(stageFolderOf(target), prefix, StaleStaging::Kind::file);
}

// The lock and the journal's note go with m_entry, after the stage has its
// final name or is gone.
FileStage::~FileStage()
{
    // After a successful placing the stage's old name is no longer ours to delete.
    if (!m_placed)
        ::unlink(m_entry->path().c_str());
}

const fs::path& FileStage::path() const
{
    return m_entry->path();
}

void FileStage::copyFrom(const fs::path& source)
{
    // O_NONBLOCK keeps the open from hanging on a FIFO without a writer; the fstat check below
    // then refuses whatever isn't a regular file.
    const int from = ::open(source.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (from < 0)
        throw fs::filesystem_error("cannot open the file to copy", source, std::error_code(errno, std::generic_category()));
    struct stat info {};
    int error = ::fstat(from, &info) != 0 ? errno : !S_ISREG(info.st_mode) ? EINVAL : 0;
    if (error == 0)
        error = copyOpenFile(from, m_entry->fd(), info.st_mode);
    ::close(from);
    if (error != 0)
        throw fs::filesystem_error("cannot copy the file", source, path(), std::error_code(error, std::generic_category()));
}

void FileStage::replaceTarget()
{
    if (std::rename(path().c_str(), m_target.c_str()) != 0)
        throw fs::filesystem_error("cannot rename the file into place", m_target, std::error_code(errno, std::generic_category()));
    m_placed = true;
    // Syncing the folder makes the rename itself last through a power cut; a failure here isn't
    // reported, as the target is already in place.
    const int folder = ::open(stageFolderOf(m_target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        ::fsync(folder);
        ::close(folder);
    }
}

void FileStage::placeWithoutReplacing()
{
    moveNoReplace(path(), m_target);
    m_placed = true;
}

}
