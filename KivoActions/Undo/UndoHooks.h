#pragma once

#include <QtCore/QUrl>

#include <cstdint>
#include <functional>

namespace kivo {

// The outside steps of an undo a host (or a test) may replace.
struct UndoHooks {
    // Moves an item to the Trash; throws when it cannot. Default: the
    // freedesktop Trash (QFile::moveToTrash).
    std::function<void(const QUrl&)> trash;
    // Called with the original location just before an item is put back
    // there; throwing stops the undo of that effect. Default: nothing.
    std::function<void(const QUrl&)> beforePublish;
    // Progress of the rename batch, 0 to 1. Default: nothing.
    std::function<void(double)> renameProgress;
    // The volume of an original's (resolved) parent folder, in place of the
    // one its identity gives. Absent by default.
    std::function<std::uint64_t(const QUrl&)> parentVolumeNumber;

    static UndoHooks standard();
};

}
