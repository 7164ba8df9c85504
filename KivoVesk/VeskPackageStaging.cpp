#include "KivoVesk/VeskPackageStaging.h"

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

bool VeskPackageStaging::isStagingName(std::string_view name)
{
    return StaleStaging::isStagingName(namePrefix, name);
}

VeskPackageStaging::VeskPackageStaging(const fs::path& parent)
{
    timespec writeBegan {};
    ::clock_gettime(CLOCK_REALTIME, &writeBegan);
    StaleStaging::removeAbandoned(parent, namePrefix, StaleStaging::Kind::folder, writeBegan);

    m_path = parent / StaleStaging::freshName(namePrefix);
    // Private to the user: a package holds screen contents.
    if (::mkdir(m_path.c_str(), 0700) != 0)
        throw fs::filesystem_error("mkdir", m_path, std::error_code(errno, std::generic_category()));
    m_lock = ::open(m_path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (m_lock < 0 || ::flock(m_lock, LOCK_EX) != 0) {
        const int error = errno;
        if (m_lock >= 0)
            ::close(m_lock);
        std::error_code ignored;
        fs::remove_all(m_path, ignored);
        throw fs::filesystem_error("lock", m_path, std::error_code(error, std::generic_category()));
    }
}

VeskPackageStaging::~VeskPackageStaging()
{
    if (m_lock >= 0)
        ::close(m_lock);
}

}
