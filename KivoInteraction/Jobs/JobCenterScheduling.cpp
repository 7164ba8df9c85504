/*
 * Runs queued jobs on detached threads, limited by lanes, and brings their results back to the
 * main thread. startPendingJobs() starts what fits, startOperation() launches the worker, and
 * pump() polls its mailbox until a result arrives, then frees the lane, starts more work and
 * completes the handle. A job waiting for the user's input gives up its slot and queues for a new
 * one through the callbacks made by contextFor(). Workers don't touch the queue or the slot and
 * task tables themselves; they post to the main thread.
 */
#include "KivoInteraction/Jobs/JobCenter.h"

#include "KivoCore/Jobs/CurrentTask.h"
#include "KivoInteraction/Jobs/JobCenterLink.h"
#include "KivoInteraction/Jobs/JobCenterText.h"
#include "KivoInteraction/Jobs/JobProgressMailbox.h"
#include "Platform/CancelledError.h"
#include "Platform/MainThread.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QStandardPaths>

#include <chrono>
#include <thread>

namespace kivo {

namespace {

constexpr auto jobCenterPumpInterval = std::chrono::milliseconds(100);

// Whether a fallback result's outputs went to the user's Downloads folder,
// however the folder or the outputs were reached (links resolved).
bool jobCenterSavedToDownloads(const JobResult& result)
{
    if (!result.usedFallback)
        return false;
    const QString downloads = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    if (downloads.isEmpty())
        return false;
    // canonicalFilePath() gives an empty string for a folder that doesn't exist, which must not
    // count as a match.
    const QString downloadsFolder = QFileInfo(downloads).canonicalFilePath();
    if (downloadsFolder.isEmpty())
        return false;
    // One output directly in the folder is enough: Downloads/a.png counts, Downloads/set/a.png
    // alone doesn't.
    for (const QUrl& output : result.outputs) {
        QString parent = QFileInfo(output.toLocalFile()).absolutePath();
        if (QFileInfo(parent).canonicalFilePath() == downloadsFolder)
            return true;
    }
    return false;
}

}

// Takes the first entry whose lane has a free slot, so a full lane doesn't hold up others: with A
// waiting for a full lane and B behind it for a free one, B starts and A keeps its place. Each
// start begins the search again from the front.
void JobCenter::startPendingJobs()
{
    for (;;) {
        auto fits = m_pending.end();
        std::optional<LaneSlot> slot;
        for (auto it = m_pending.begin(); it != m_pending.end(); ++it) {
            JobExecutionLane lane = std::visit([](const auto& entry) { return entry.lane; }, *it);
            slot = m_slots.tryAcquire(lane);
            if (slot) {
                fits = it;
                break;
            }
        }
        if (fits == m_pending.end())
            return;
        PendingJob entry = std::move(*fits);
        m_pending.erase(fits);
        QUuid id = std::visit([](const auto& pending) { return pending.record->id(); }, entry);
        // Stored before the start: the slot stays taken until pump() or giveUpSlot() erases this
        // entry.
        m_activeLanes[id] = std::move(*slot);
        start(std::move(entry));
    }
}

void JobCenter::start(PendingJob entry)
{
    // A resumed job still has its thread, blocked in the acquire callback, so granting the signal
    // replaces starting one.
    if (auto* resume = std::get_if<ResumeEntry>(&entry)) {
        resume->record->markRunning();
        resume->signal->grant();
        return;
    }
    startOperation(std::move(std::get<OperationEntry>(entry)));
}

JobExecutionContext JobCenter::contextFor(const QUuid& id, JobExecutionLane lane, InteractionPolicy policy,
    CancellationToken token)
{
    // The callbacks run on the worker, which may outlive the center, so they hold the link weakly.
    // With the center gone, release does nothing and acquire is refused instead of waiting
    // forever.
    std::weak_ptr<Link> link = m_link;
    auto release = [link, id] {
        MainThread::post([link, id] {
            if (auto alive = link.lock(); alive && alive->center)
                alive->center->giveUpSlot(id);
        });
    };
    auto acquire = [link, id, lane, token] {
        auto signal = std::make_shared<ResumeSignal>();
        MainThread::post([link, id, lane, signal] {
            auto alive = link.lock();
            if (!alive || !alive->center)
                return signal->refuse();
            alive->center->setPromptOwner(id, false);
            alive->center->reacquire(id, lane, signal);
        });
        // Cancelling the job while it waits takes its entry out of the queue.
        CancellationToken::WakerScope cancelWakes(token, [link, id, signal] {
            MainThread::post([link, id, signal] {
                auto alive = link.lock();
                if (alive && alive->center)
                    alive->center->cancelPendingResume(id);
                else
                    signal->refuse();
            });
        });
        if (!signal->wait())
            throw CancelledError();
    };
    return JobExecutionContext(policy, std::move(release), std::move(acquire));
}

void JobCenter::startOperation(OperationEntry entry)
{
    const QUuid id = entry.record->id();
    entry.record->markRunning();
    auto mailbox = std::make_shared<JobProgressMailbox>();
    CancellationToken token;
    JobExecutionContext context = contextFor(id, entry.lane, entry.policy, token);

    std::thread([operation = std::move(entry.operation), selection = std::move(entry.selection), context, token,
                    runner = m_runner, outputFolder = std::move(entry.outputFolder),
                    itemOutputFolders = std::move(entry.itemOutputFolders), mailbox] {
        JobResult result;
        {
            // Bound for the whole run, so a JobHandle::value() called on this thread finds the
            // job's token and passes its cancellation on to the job it waits for.
            CurrentTask::Binding task(token);
            JobExecutionContext::Binding bound(context);
            result = runner->run(*operation, selection.items, outputFolder, itemOutputFolders,
                [mailbox](double fraction) { mailbox->setProgress(fraction); });
        }
        bool savedToDownloads = jobCenterSavedToDownloads(result);
        mailbox->finish(std::move(result), savedToDownloads);
    }).detach();

    RecordPointer record = entry.record;
    TimerHandle pumpTimer = m_clock.scheduleRepeating(jobCenterPumpInterval, [this, record, mailbox] { pump(record, mailbox); });
    m_runningTasks[id] = RunningTask { token, std::move(pumpTimer) };
}

void JobCenter::pump(const RecordPointer& record, const std::shared_ptr<JobProgressMailbox>& mailbox)
{
    JobProgressMailbox::Contents contents = mailbox->read();
    record->update(contents.progress, contents.result, contents.savedToDownloads, m_clock.wallNow());
    if (!contents.result)
        return;
    const QUuid id = record->id();
    // Covers a job that ended while still waiting for input; for other jobs this changes nothing.
    setPromptOwner(id, false);
    m_runningTasks.erase(id); // stops this pump; the timer's action lives until it returns
    // The lane has to be free before startPendingJobs() looks for an entry to put in it.
    m_activeLanes.erase(id);
    startPendingJobs();
    if (auto handle = m_handles.extract(id); !handle.empty())
        handle.mapped()->complete(WorkflowResult::of(*contents.result));
    if (!contents.result->failures.empty())
        setHasUnseenFailures(true);
    // A cancellation without failures isn't announced; one that also left 2 failed files is.
    bool quietCancellation = contents.result->cancelled && contents.result->failures.empty();
    if (onCompletion && !quietCancellation)
        onCompletion(record);
}

// Frees the lane while the job waits for the user, so another entry can use it. The running task
// keeps its token and pump, since the worker is only paused.
void JobCenter::giveUpSlot(const QUuid& id)
{
    RecordPointer record = recordWithID(id);
    m_activeLanes.erase(id);
    if (record)
        record->markWaitingForInput();
    setPromptOwner(id, true);
    startPendingJobs();
}

void JobCenter::reacquire(const QUuid& id, JobExecutionLane lane, const std::shared_ptr<ResumeSignal>& signal)
{
    auto task = m_runningTasks.find(id);
    RecordPointer record = recordWithID(id);
    if (task == m_runningTasks.end() || task->second.token.isCancelled() || !record)
        return signal->refuse();
    record->markQueued();
    // Joins the back of the queue, behind entries already waiting for the same lane, yet may be
    // granted within this call.
    m_pending.push_back(ResumeEntry { record, lane, signal });
    startPendingJobs();
}

void JobCenter::cancelPendingResume(const QUuid& id)
{
    for (auto it = m_pending.begin(); it != m_pending.end(); ++it) {
        if (std::visit([](const auto& entry) { return entry.record->id(); }, *it) != id)
            continue;
        auto* resume = std::get_if<ResumeEntry>(&*it);
        if (!resume)
            return;
        // resume points into the element that erase() destroys, so the signal is copied out first.
        std::shared_ptr<ResumeSignal> signal = resume->signal;
        m_pending.erase(it);
        signal->refuse();
        return;
    }
}

// Acts by where the job stands. Running or waiting for input: only the token is cancelled, and the
// result still comes through pump(). Queued to resume: its entry is removed and the worker's wait
// refused as well. Not started: no worker will report a result, so one is made here.
void JobCenter::cancel(const QUuid& id)
{
    RecordPointer record = recordWithID(id);
    if (!record || record->result() || !record->isCancellable())
        return;
    auto entry = std::find_if(m_pending.begin(), m_pending.end(), [&](const PendingJob& pending) {
        return std::visit([](const auto& job) { return job.record->id(); }, pending) == id;
    });
    auto task = m_runningTasks.find(id);
    if (entry == m_pending.end()) {
        if (task != m_runningTasks.end())
            task->second.token.cancel();
        return;
    }
    if (auto* resume = std::get_if<ResumeEntry>(&*entry)) {
        std::shared_ptr<ResumeSignal> signal = resume->signal;
        m_pending.erase(entry);
        // Cancelled before the refusal, so the worker wakes to a token that is already cancelled.
        if (task != m_runningTasks.end())
            task->second.token.cancel();
        signal->refuse();
        return;
    }
    m_pending.erase(entry);
    JobResult::Fields cancelledFields;
    cancelledFields.total = record->count();
    cancelledFields.message = jobCenterText("Cancelled");
    cancelledFields.cancelled = true;
    cancelledFields.successfulItemCount = 0;
    JobResult cancelled = JobResult::make(std::move(cancelledFields));
    record->update(1.0, cancelled, false, m_clock.wallNow());
    if (auto handle = m_handles.extract(id); !handle.empty())
        handle.mapped()->complete(WorkflowResult::of(*record->result()));
}

// Gives a refused workflow a finished record and handle without queueing it: 3 items give 3
// failures with the same message, total 3 and 0 successful. The workflow needs at least one
// operation, as the record is made from the first.
std::shared_ptr<JobHandle> JobCenter::rejectWorkflow(const ValidatedWorkflow& workflow, const std::vector<FileItem>& items,
    const std::string& message)
{
    RecordPointer job = record(*workflow.operations.front(), items, true);
    auto handle = std::make_shared<JobHandle>(job->id(), [] { });
    std::vector<JobFailure> failures;
    for (const FileItem& item : items)
        failures.push_back({ lastPathComponent(item.url).toStdString(), message });
    JobResult::Fields refusedFields;
    refusedFields.failures = std::move(failures);
    refusedFields.total = int(items.size());
    refusedFields.successfulItemCount = 0;
    JobResult refused = JobResult::make(std::move(refusedFields));
    job->update(1.0, refused, false, m_clock.wallNow());
    setHasUnseenFailures(true);
    handle->complete(WorkflowResult::of(refused));
    if (onCompletion)
        onCompletion(job);
    return handle;
}

// Reports only the change between no owner and some: adding A and B calls
// onInteractionChange(true) once, removing A calls nothing, and removing B calls it with false.
void JobCenter::setPromptOwner(const QUuid& id, bool isOwner)
{
    const bool wasEmpty = m_promptOwners.empty();
    if (isOwner)
        m_promptOwners.insert(id);
    else
        m_promptOwners.erase(id);
    if (wasEmpty != m_promptOwners.empty() && onInteractionChange)
        onInteractionChange(!m_promptOwners.empty());
}

}
