#include "Platform/StageFolder.h"

#include "Platform/StagingJournal.h"

#include <cerrno>
#include <ctime>
#include <system_error>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kivo {

namespace fs = std::filesystem;

StageFolder::StageFolder(const fs::path& parent, std::string_view prefix)
{
    timespec began {};
    ::clock_gettime(CLOCK_REALTIME, &began);
    StaleStaging::removeAbandoned(parent, prefix, StaleStaging::Kind::folder, began);
    m_journal = std::make_unique<StagingJournal>();
    m_journal->noteStages(parent, prefix, StaleStaging::Kind::folder);
    const fs::path path = parent / StaleStaging::freshName(prefix);
    if (::mkdir(path.c_str(), 0700) != 0)
        throw fs::filesystem_error("Could not create a work folder", path, std::error_code(errno, std::generic_category()));
    m_path = path;
    m_fd = ::open(m_path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (m_fd >= 0)
        ::flock(m_fd, LOCK_EX | LOCK_NB);
}

StageFolder::~StageFolder()
{
    StaleStaging::removeTree(m_path);
    if (m_fd >= 0)
        ::close(m_fd);
}

}
