/*
 * Keeps a receipt for what a finished job did to files and runs it backwards on request. Calls to
 * the executor go to detached threads, because they can wait for an undo in progress; their
 * results are posted back to the main thread, where records are changed and signals sent. Between
 * the two only ids travel, and the record is looked up again on return, as it may have been
 * cleared meanwhile.
 */
#include "KivoVeskApp/Operations/VeskJobUndo.h"

#include "KivoCore/Jobs/LocalEffectChannel.h"
#include "KivoInteraction/Jobs/JobCenterText.h"
#include "KivoInteraction/Jobs/JobRowText.h"
#include "Platform/MainThread.h"

#include <QtCore/QPointer>

#include <algorithm>
#include <thread>

namespace kivo {

// The executor is shared with the worker threads, which can outlive this object. The job center is
// held by reference and written to again in the destructor, so it has to live longer than this.
VeskJobUndo::VeskJobUndo(JobCenter& jobs, LocalEffectChannel& effects, UndoHooks hooks)
    : m_jobs(jobs)
    , m_effects(effects)
    , m_executor(std::make_shared<UndoExecutor>(std::move(hooks)))
{
    m_jobs.onClearFinished = [this](const std::vector<JobCenter::RecordPointer>& cleared) {
        std::set<QUuid> ids;
        for (const auto& record : cleared)
            ids.insert(record->id());
        // Discarding waits for a running undo: off the main thread.
        std::thread([executor = m_executor, ids] { executor->discardReceipts(ids); }).detach();
        emit undoableChanged();
    };
}

// The callback holds a bare this and must not stay behind in the job center.
VeskJobUndo::~VeskJobUndo()
{
    m_jobs.onClearFinished = nullptr;
}

JobCenter::RecordPointer VeskJobUndo::recordWithID(const QUuid& jobID) const
{
    for (const auto& record : m_jobs.jobs())
        if (record->id() == jobID)
            return record;
    return nullptr;
}

void VeskJobUndo::recordFinished(const QUuid& jobID, std::vector<LocalEffect> effects)
{
    if (effects.empty())
        return;
    QPointer<VeskJobUndo> self(this);
    std::thread([self, executor = m_executor, jobID, effects = std::move(effects)] {
        std::optional<UndoReceipt> receipt = executor->record(jobID, effects);
        if (!receipt)
            return;
        // The QPointer is carried through the worker unread and tested only here, on the main
        // thread.
        MainThread::post([self, jobID, id = receipt->id] {
            if (!self)
                return;
            if (JobCenter::RecordPointer record = self->recordWithID(jobID)) {
                record->setUndoReceiptID(id);
                emit self->undoableChanged();
            }
        });
    }).detach();
}

bool VeskJobUndo::undo(const QUuid& jobID)
{
    JobCenter::RecordPointer record = recordWithID(jobID);
    if (!record || !record->offersUndo())
        return false;
    record->setUndoNote(JobRecord::UndoNote { JobRecord::UndoNote::State::undoing, jobCenterText("Undoing…") });
    emit undoableChanged();
    QPointer<VeskJobUndo> self(this);
    // The receipt's id is read while still on the main thread, so the worker does not touch the
    // record.
    std::thread([self, executor = m_executor, jobID, receiptID = *record->undoReceiptID()] {
        UndoOutcome outcome = executor->undo(receiptID);
        // Whether the executor still holds the receipt decides if the record keeps its id and with
        // it the way to a further undo.
        const std::vector<UndoReceipt> left = executor->receipts();
        const bool remains = std::any_of(left.begin(), left.end(), [&](const UndoReceipt& r) { return r.id == receiptID; });
        MainThread::post([self, jobID, outcome = std::move(outcome), remains] {
            if (!self)
                return;
            // A partial undo is published too: with two files put back and one failed, listeners
            // hear of the two while the note lists the one.
            if (!outcome.applied.empty())
                self->m_effects.publish(outcome.inverseEvent(jobID));
            if (JobCenter::RecordPointer record = self->recordWithID(jobID)) {
                if (!remains)
                    record->setUndoReceiptID(std::nullopt);
                record->setUndoNote(noteFor(outcome));
            }
            emit self->undoableChanged();
        });
    }).detach();
    return true;
}

JobCenter::RecordPointer VeskJobUndo::latestUndoable() const
{
    const auto& jobs = m_jobs.jobs();
    JobCenter::RecordPointer latest;
    // On equal completion times the later entry in the list wins, because of the >=.
    for (const auto& record : jobs)
        if (record->offersUndo() && (!latest || *record->completedAt() >= *latest->completedAt()))
            latest = record;
    return latest;
}

JobRecord::UndoNote VeskJobUndo::noteFor(const UndoOutcome& outcome)
{
    using State = JobRecord::UndoNote::State;
    if (outcome.isComplete())
        return { State::undone, jobCenterText("Undone") };
    if (outcome.failures.empty())
        return { State::refused, jobCenterText("Undo stopped") };
    std::string text;
    for (const JobFailure& failure : outcome.failures) {
        if (!text.empty())
            text += '\n';
        text += jobFailureLine(failure);
    }
    return { State::refused, text };
}

}
