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
    const StaleStaging::LockedStage stage = StaleStaging::createLocked(parent, prefix, StaleStaging::Kind::folder);
    m_path = stage.path;
    m_fd = stage.fd;
}

StageFolder::~StageFolder()
{
    StaleStaging::removeTree(m_path);
    if (m_fd >= 0)
        ::close(m_fd);
}

}
