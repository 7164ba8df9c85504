#pragma once

#include "KivoActions/Undo/UndoExecutor.h"
#include "KivoInteraction/Jobs/JobCenter.h"

#include <QtCore/QObject>

#include <memory>

namespace kivo {

class LocalEffectChannel;

// The undo of finished jobs outside the editor: each job's renames, moves,
// copies and new files are kept as a receipt of the undo executor, whose id
// goes on the job's record; an undo asked for a job runs the receipt on a
// worker thread and brings the outcome back to the record's undo note, and
// what it put back to the effect channel (so the shelf follows). Clearing
// finished jobs drops their receipts. Main thread only.
class VeskJobUndo : public QObject {
    Q_OBJECT
public:
    VeskJobUndo(JobCenter& jobs, LocalEffectChannel& effects, UndoHooks hooks);
    ~VeskJobUndo() override;

    // Keeps the undoable effects of a finished job; its record gets the
    // receipt's id once recorded (on a worker, as an undo may be running).
    void recordFinished(const QUuid& jobID, std::vector<LocalEffect> effects);
    // Starts the undo of a job that offers one; false when it offers none.
    bool undo(const QUuid& jobID);
    // The newest finished job that offers an undo, for the tray's entry.
    JobCenter::RecordPointer latestUndoable() const;

    // The outcome's text for the record: one line per file that failed, its
    // reason naming the file.
    static JobRecord::UndoNote noteFor(const UndoOutcome& outcome);

signals:
    // A record's undo became available or went.
    void undoableChanged();

private:
    JobCenter::RecordPointer recordWithID(const QUuid& jobID) const;

    JobCenter& m_jobs;
    LocalEffectChannel& m_effects;
    std::shared_ptr<UndoExecutor> m_executor;
};

}
