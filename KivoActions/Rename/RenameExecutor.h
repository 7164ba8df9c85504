#pragma once

#include "KivoActions/Rename/RenameModel.h"
#include "KivoCore/Jobs/LocalEffect.h"

#include <functional>
#include <vector>

namespace kivo {

// Applies a batch of renames as one transaction: every item ends under its
// new name in its own folder, or every item is put back. Items first leave
// for hidden ".kivo-rename-<UUID>" names beside them, then take their new
// names, so a batch may swap or rotate names among its own items or change
// only the letter case; each single rename is exclusive, so nothing in the
// batch or outside it is ever replaced.
namespace RenameExecutor {

struct Callbacks {
    std::function<void(double)> progress;
    // Called once, only when putting items back was incomplete: where the
    // items that did not come back are now.
    std::function<void(const std::vector<LocalURLRemapping>&)> onRecoveryLocations;
    // Called each time an item has reached its new name.
    std::function<void(const LocalURLRemapping&)> onRenamed;
};

// Blocks on the caller's thread. Checks the thread's CurrentTask before each
// forward rename. Throws RenameError (invalid, failed, rollbackFailed) or
// CancelledError (every item back at its name).
void execute(const std::vector<RenameRow>& rows, const Callbacks& callbacks);

}

}
