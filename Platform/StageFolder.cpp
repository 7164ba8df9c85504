#include "Platform/StageFolder.h"

#include "Platform/StageEntry.h"

namespace kivo {

StageFolder::StageFolder(const std::filesystem::path& parent, std::string_view prefix)
    : m_entry(std::make_unique<StageEntry>(parent, prefix, StaleStaging::Kind::folder))
{
}

StageFolder::~StageFolder()
{
    // Removed while the lock still keeps other writers' sweeps out.
    StaleStaging::removeTree(path());
}

const std::filesystem::path& StageFolder::path() const
{
    return m_entry->path();
}

}
