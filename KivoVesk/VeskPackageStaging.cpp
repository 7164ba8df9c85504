#include "KivoVesk/VeskPackageStaging.h"

#include "Platform/StageEntry.h"

namespace kivo {

namespace fs = std::filesystem;

bool VeskPackageStaging::isStagingName(std::string_view name)
{
    return StaleStaging::isStagingName(namePrefix, name);
}

// A package holds screen contents: the entry is readable by its owner only.
VeskPackageStaging::VeskPackageStaging(const fs::path& parent)
    : m_stage(std::make_unique<StageEntry>(parent, namePrefix, StaleStaging::Kind::folder))
{
}

// The lock goes with m_stage.
VeskPackageStaging::~VeskPackageStaging() = default;

const fs::path& VeskPackageStaging::path() const
{
    return m_stage->path();
}

}
