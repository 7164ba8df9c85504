/*
 * Sweeps a folder's leftovers, then makes, locks and holds one new stage there for its owner.
 */
#include "Platform/StageEntry.h"

#include "Platform/StagingJournal.h"

#include <ctime>

#include <unistd.h>

namespace kivo {

StageEntry::StageEntry(const std::filesystem::path& folder, std::string_view prefix, StaleStaging::Kind kind)
{
    timespec began {};
    ::clock_gettime(CLOCK_REALTIME, &began);
    StaleStaging::removeAbandoned(folder, prefix, kind, began);
    m_journal = std::make_unique<StagingJournal>();
    // Noted before the entry exists, so that a kill right after its making still leaves a record
    // of where to sweep.
    m_journal->noteStages(folder, prefix, kind);
    const StaleStaging::LockedStage stage = StaleStaging::createLocked(folder, prefix, kind);
    m_path = stage.path;
    m_fd = stage.fd;
}

StageEntry::~StageEntry()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

}
