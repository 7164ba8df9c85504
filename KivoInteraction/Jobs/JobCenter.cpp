/*
 * Turns operations and workflows into job records, queues them for execution and answers questions
 * about the list of jobs. Each submission goes through record, which adds the visible entry, and
 * then enqueue, which stores a handle, appends to m_pending and calls startPendingJobs.
 * submitWorkflow first checks whether the run has what it needs and sends refusals to
 * rejectWorkflow instead. A job counts as unfinished as long as its record has no result, and the
 * progress and clearing methods rely on that.
 */
#include "KivoInteraction/Jobs/JobCenter.h"

#include "KivoCore/Recipes/WorkflowRunner.h"
#include "KivoInteraction/Jobs/JobCenterLink.h"
#include "KivoInteraction/Jobs/JobCenterText.h"
#include "KivoInteraction/Jobs/ProgressPresentation.h"
#include "Platform/MainThread.h"

#include <QtGui/QCursor>

#include <algorithm>

namespace kivo {

JobCenter::JobCenter(std::shared_ptr<const JobRunner> runner, int activeProcessorCount, SaveLocationReader saveLocation,
    Clock& clock)
    : m_runner(std::move(runner))
    , m_activeProcessorCount(activeProcessorCount)
    , m_saveLocation(std::move(saveLocation))
    , m_clock(clock)
    , m_slots(activeProcessorCount)
    , m_link(std::make_shared<Link>())
{
    // The link holds a plain pointer back to the center, which the destructor sets to null;
    // whoever keeps the link has to check it before each use.
    m_link->center = this;
}

JobCenter::~JobCenter()
{
    // Workers and handles that outlive the center find it gone; a job waiting
    // for its slot again is told it will not get one.
    m_link->center = nullptr;
    for (PendingJob& entry : m_pending) {
        if (auto* resume = std::get_if<ResumeEntry>(&entry))
            resume->signal->refuse();
    }
}

JobCenter::RecordPointer JobCenter::record(const FileOperation& operation, const std::vector<FileItem>& items,
    bool showsSuccessToast)
{
    // Stays empty for no items and for mixed kinds; a value means that all items share it.
    std::optional<FileKind> commonKind;
    if (!items.empty()) {
        commonKind = items.front().kind;
        for (const FileItem& item : items) {
            if (item.kind != *commonKind) {
                commonKind.reset();
                break;
            }
        }
    }
    auto record = std::make_shared<JobRecord>(operation.descriptor(), int(items.size()), commonKind, m_clock.wallNow(),
        QCursor::pos(), showsSuccessToast);
    m_jobs.push_back(record);
    emit jobsChanged();
    return record;
}

std::shared_ptr<JobHandle> JobCenter::makeHandle(const QUuid& id)
{
    // The handle keeps only a weak link, so it does not extend the center's life, and cancelling
    // after the center is gone does nothing.
    std::weak_ptr<Link> link = m_link;
    return std::make_shared<JobHandle>(id, [link, id] {
        if (auto alive = link.lock(); alive && alive->center)
            alive->center->cancel(id);
    });
}

std::shared_ptr<JobHandle> JobCenter::enqueue(OperationEntry entry)
{
    auto handle = makeHandle(entry.record->id());
    // The handle and the queue entry are in place before startPendingJobs runs, because it may act
    // on the new job at once.
    m_handles[entry.record->id()] = handle;
    m_pending.push_back(std::move(entry));
    startPendingJobs();
    return handle;
}

std::shared_ptr<JobHandle> JobCenter::submit(std::shared_ptr<FileOperation> operation, SelectionSnapshot selection,
    bool showsSuccessToast)
{
    RecordPointer job = record(*operation, selection.items, showsSuccessToast);
    // The lane is read from the descriptor before operation is moved into the entry, as the
    // pointer is empty afterwards.
    JobExecutionLane lane = jobExecutionLane(operation->descriptor());
    return enqueue({ job, std::move(operation), std::move(selection), lane, InteractionPolicy::interactive, std::nullopt, {} });
}

std::shared_ptr<JobHandle> JobCenter::submitWorkflow(const ValidatedWorkflow& workflow, SelectionSnapshot selection,
    InteractionPolicy policy, std::optional<DestinationLease> destination, std::optional<QUrl> outputDirectory,
    std::map<QUrl, QUrl> itemOutputFolders, bool showsSuccessToast)
{
    const bool nonInteractive = policy == InteractionPolicy::nonInteractive;
    const std::optional<QUuid>& requiredDestination = workflow.recipe.outputPolicy.destination;
    // A reference into selection, so it must not be used once selection has been moved into the
    // entry at the end.
    const std::vector<FileItem>& items = selection.items;

    if (nonInteractive && !workflow.canRunHeadlessly())
        return rejectWorkflow(workflow, items, jobCenterText("This operation requires interactive approval."));

    std::optional<QUrl> provisionalFolder;
    // The caller's folder counts only for a non-interactive run whose recipe names no destination;
    // otherwise outputDirectory has no effect.
    if (nonInteractive && !requiredDestination)
        provisionalFolder = outputDirectory;

    auto hasFolder = [&](const FileItem& item) { return itemOutputFolders.count(item.url) != 0; };
    // A combining operation is satisfied by a folder for one of its items, while others need one
    // for each. With three items and one folder, combining needs no destination but separate
    // outputs do. Without items the answers are reversed: none_of and all_of are both true on an
    // empty list. The workflow must have at least one operation for front() to be valid.
    const bool combines = workflow.operations.front()->descriptor().combinesItems;
    const bool needsDestination = combines ? std::none_of(items.begin(), items.end(), hasFolder)
                                           : !std::all_of(items.begin(), items.end(), hasFolder);
    // A non-interactive run cannot ask for a folder, so it is turned down here when the setting
    // demands asking and nothing else supplies one.
    if (nonInteractive && !destination && !provisionalFolder && needsDestination
        && m_saveLocation() == KivoPreferences::SaveLocation::askEachTime)
        return rejectWorkflow(workflow, items, jobCenterText("Ask each time requires a destination picker."));

    // Holds under either policy: a lease for another destination is refused just like a missing
    // one.
    if (requiredDestination && (!destination || destination->id != *requiredDestination))
        return rejectWorkflow(workflow, items, jobCenterText("This job requires an authorized destination executor."));

    // A single step runs as itself; several are wrapped in one runner, so the queue sees one
    // operation with one record.
    std::shared_ptr<FileOperation> operation = workflow.operations.size() == 1
        ? workflow.operations.front()
        : std::make_shared<WorkflowRunner>(workflow);
    // A leased destination wins over the provisional folder.
    std::optional<QUrl> outputFolder = destination ? std::optional<QUrl>(destination->url) : provisionalFolder;

    RecordPointer job = record(*operation, items, showsSuccessToast);
    JobExecutionLane lane = jobExecutionLane(operation->descriptor());
    return enqueue({ job, std::move(operation), std::move(selection), lane, policy, std::move(outputFolder),
        std::move(itemOutputFolders) });
}

JobCenter::RecordPointer JobCenter::recordWithID(const QUuid& id) const
{
    for (const RecordPointer& job : m_jobs) {
        if (job->id() == id)
            return job;
    }
    return nullptr;
}

void JobCenter::setHasUnseenFailures(bool value)
{
    // Returning on an equal value keeps the signal to real changes.
    if (m_hasUnseenFailures == value)
        return;
    m_hasUnseenFailures = value;
    emit hasUnseenFailuresChanged();
}

void JobCenter::acknowledgeFailures()
{
    setHasUnseenFailures(false);
}

void JobCenter::clearFinished()
{
    std::vector<RecordPointer> finished;
    std::vector<RecordPointer> kept;
    for (const RecordPointer& job : m_jobs)
        (job->result() ? finished : kept).push_back(job);
    // Called while m_jobs still lists the finished records, before the list shrinks to the
    // unfinished ones.
    if (onClearFinished)
        onClearFinished(finished);
    m_jobs = std::move(kept);
    emit jobsChanged();
    setHasUnseenFailures(false);
}

bool JobCenter::hasRunningJobs() const
{
    // A job still waiting in the queue has no result either, so it counts as running.
    return std::any_of(m_jobs.begin(), m_jobs.end(), [](const RecordPointer& job) { return !job->result(); });
}

double JobCenter::aggregateProgress() const
{
    std::vector<std::pair<double, int>> unfinished;
    for (const RecordPointer& job : m_jobs) {
        // Finished jobs are left out, and the item count goes along as the weight of each job's
        // progress.
        if (!job->result())
            unfinished.emplace_back(job->progress(), job->count());
    }
    return ProgressPresentation::weightedProgress(unfinished);
}

JobCenter::RecordPointer JobCenter::latestFallbackJob() const
{
    // record appends at the end, so walking backwards meets the most recently submitted match
    // first, whichever job finished last.
    for (auto it = m_jobs.rbegin(); it != m_jobs.rend(); ++it) {
        if ((*it)->result() && (*it)->result()->usedFallback)
            return *it;
    }
    return nullptr;
}

bool JobCenter::asksEachTime() const
{
    return m_saveLocation() == KivoPreferences::SaveLocation::askEachTime;
}

int JobCenter::laneOccupancy(JobExecutionLane lane) const
{
    return m_slots.running(lane);
}

}
