#pragma once

#include "KivoActions/Undo/FileFingerprint.h"
#include "KivoActions/Undo/UndoHooks.h"
#include "KivoCore/Jobs/LocalEffect.h"

#include <QtCore/QUuid>

#include <map>
#include <set>
#include <vector>

namespace kivo {

// Takes back one recorded copy or move (renames go back as a batch through
// the rename executor): a moved item returns by one exclusive rename, or
// across volumes by a verified copy beside the original that is renamed into
// place before the result goes to the Trash; a copy goes to the Trash. It
// refuses whenever the result is no longer exactly what the action left, or
// the original's folder is no longer the same folder. A copy left over after
// a restore that cannot go to the Trash is the user's to remove (the undo of
// the effect is done). Blocking; every step
// throws UndoError, std::system_error or CancelledError.
class EffectUndo {
public:
    using Fingerprints = std::map<QUuid, FileFingerprint>;

    // The working state of one undo run, updated in place.
    struct Progress {
        std::set<QUuid> cleanupOnly; // original back, result still to trash
        std::set<QUuid> handled;     // completely undone
        std::vector<LocalEffect> applied;
    };

    EffectUndo(const UndoHooks& hooks, const Fingerprints& fingerprints) : m_hooks(hooks), m_fingerprints(fingerprints) { }

    void undo(const LocalEffect& effect, Progress& progress) const;

    void verifyFingerprint(const LocalEffect& effect) const;
    static void verifyOriginalParent(const LocalEffect& effect);
    void restoreAcrossVolumes(const LocalEffect& effect) const;
    // After a restore across volumes: the result, now a copy, to the Trash.
    // Either way the effect is handled; a copy left behind is told, naming
    // the original and the copy's folder, with the reason.
    void removeLeftoverCopy(const LocalEffect& effect, Progress& progress) const;

private:
    const UndoHooks& m_hooks;
    const Fingerprints& m_fingerprints;
};

}
