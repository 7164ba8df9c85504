/*
 * Opens the lock file, creating it if needed, and waits for an exclusive flock on it; the returned
 * descriptor holds the lock until it is unlocked and closed.
 */
#include "workflow/MigrationLock.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <system_error>
#include <unistd.h>

namespace kivo {

int MigrationLock::lock() const
{
    // No O_NOFOLLOW-free surprises: a link in place of the lock file is refused.
    int fd = ::open(m_url.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        throw std::system_error(errno ? errno : EIO, std::generic_category(), "open migration.lock");
    // The wait has no time limit; a signal may interrupt it, which calls for another try.
    while (::flock(fd, LOCK_EX) != 0) {
        if (errno == EINTR)
            continue;
        // Saved first, as close() may overwrite errno.
        int error = errno ? errno : EIO;
        ::close(fd);
        throw std::system_error(error, std::generic_category(), "flock migration.lock");
    }
    return fd;
}

void MigrationLock::unlock(int fd)
{
    ::flock(fd, LOCK_UN);
    ::close(fd);
}

}
