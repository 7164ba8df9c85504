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

    // Private to the user: a package holds screen contents.
    const StaleStaging::LockedStage stage = StaleStaging::createLocked(parent, namePrefix, StaleStaging::Kind::folder);
    m_path = stage.path;
    m_lock = stage.fd;
}

VeskPackageStaging::~VeskPackageStaging()
{
    if (m_lock >= 0)
        ::close(m_lock);
}

}
