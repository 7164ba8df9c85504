#pragma once

#include "KivoActions/Undo/EffectUndo.h"
#include "KivoActions/Undo/FileFingerprint.h"
#include "KivoActions/Undo/UndoHooks.h"
#include "KivoCore/Jobs/JobResult.h"
#include "KivoCore/Jobs/LocalEffect.h"

#include <QtCore/QDateTime>
#include <QtCore/QUuid>

#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <vector>

namespace kivo {

// The undoable effects of one finished job.
struct UndoReceipt {
    QUuid id;
    QUuid jobID;
    QDateTime createdAt;
    std::vector<LocalEffect> effects;
    std::map<QUuid, FileFingerprint> fingerprints;
    std::set<QUuid> cleanupOnly;

    // Whether undoing it sends something to the Trash (a copy, or a move that kept its source).
    bool usesTrash() const;
};

struct UndoOutcome {
    std::vector<LocalEffect> applied;
    std::vector<JobFailure> failures;
    bool cancelled = false;

    bool isComplete() const { return failures.empty() && !cancelled; }
    LocalEffectEvent inverseEvent(const QUuid& jobID) const { return { jobID, applied, LocalEffectEvent::Direction::inverse }; }
};

// Keeps, in memory, the undo receipts of the last 20 jobs that left undoable
// effects, and undoes one on request: its renames as one batch, then every
// other effect alone. Whatever is not completely undone stays in the receipt
// for a later attempt. Its operations run one at a time (callers on other
// threads wait); an undo blocks, so call it off the main thread, inside the
// job whose CurrentTask cancels it.
class UndoExecutor {
public:
    static constexpr std::size_t historyLimit = 20;

    UndoExecutor() : UndoExecutor(UndoHooks::standard()) { }
    explicit UndoExecutor(UndoHooks hooks) : m_hooks(std::move(hooks)) { }

    // Keeps the effects that can be undone safely: published, with a readable
    // fingerprint of the result whose identity matches, and the original's
    // folder identity. Nothing when none qualifies.
    std::optional<UndoReceipt> record(const QUuid& jobID, const std::vector<LocalEffect>& effects);
    // Never throws: every problem is a failure of the outcome.
    UndoOutcome undo(const QUuid& receiptID);
    std::vector<UndoReceipt> receipts() const;
    void discardReceipt(const QUuid& id);
    void discardReceipts(const std::set<QUuid>& jobIDs);

private:
    void undoRenames(const UndoReceipt& receipt, EffectUndo::Progress& progress, std::vector<JobFailure>& failures,
        std::map<QUuid, LocalEffect>& updated, bool& cancelled) const;

    mutable std::mutex m_mutex;
    UndoHooks m_hooks;
    std::vector<UndoReceipt> m_history;
};

}
