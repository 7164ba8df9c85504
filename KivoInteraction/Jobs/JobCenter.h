#pragma once

#include "KivoCore/Destinations/DestinationRecord.h"
#include "KivoCore/Files/SecurityScopeLease.h"
#include "KivoCore/Jobs/ExecutionSlots.h"
#include "KivoCore/Jobs/JobExecutionContext.h"
#include "KivoCore/Jobs/JobRunner.h"
#include "KivoCore/KivoPreferences.h"
#include "KivoCore/Recipes/RecipeOperation.h"
#include "KivoInteraction/Jobs/JobHandle.h"
#include "KivoInteraction/Jobs/JobRecord.h"
#include "Platform/CancellationToken.h"
#include "Platform/Clock.h"

#include <QtCore/QObject>
#include <QtCore/QUrl>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <variant>
#include <vector>

namespace kivo {

class JobProgressMailbox;

// Records the operations and workflows that users submit outside an editor as
// jobs, runs each on a worker thread of its own through the job runner, within
// the limits of its lane (local, video, network), and brings progress and
// outcome back to the job's record and handle. Main thread only; the owner
// shows the records and sets the three hooks.
class JobCenter : public QObject {
    Q_OBJECT
public:
    using SaveLocationReader = std::function<KivoPreferences::SaveLocation()>;
    using InteractionPolicy = JobExecutionContext::InteractionPolicy;
    using RecordPointer = std::shared_ptr<JobRecord>;

    JobCenter(std::shared_ptr<const JobRunner> runner, int activeProcessorCount, SaveLocationReader saveLocation,
        Clock& clock = Clock::system());
    ~JobCenter() override;

    const std::vector<RecordPointer>& jobs() const { return m_jobs; }
    bool hasUnseenFailures() const { return m_hasUnseenFailures; }
    int activeProcessorCount() const { return m_activeProcessorCount; }

    std::function<void(const RecordPointer&)> onCompletion;
    std::function<void(const std::vector<RecordPointer>&)> onClearFinished;
    std::function<void(bool)> onInteractionChange;

    // Records and queues one operation over the selection; never refused.
    std::shared_ptr<JobHandle> submit(std::shared_ptr<FileOperation> operation, SelectionSnapshot selection,
        bool showsSuccessToast);
    // Records and queues a saved workflow, or refuses it (a finished job with
    // one failure per item) when it cannot run under the given policy and
    // destination; the handle then holds that outcome already.
    std::shared_ptr<JobHandle> submitWorkflow(const ValidatedWorkflow& workflow, SelectionSnapshot selection,
        InteractionPolicy policy, std::optional<DestinationLease> destination, std::optional<QUrl> outputDirectory,
        std::map<QUrl, QUrl> itemOutputFolders, bool showsSuccessToast);
    // Appends a queued record for the operation and items.
    RecordPointer record(const FileOperation& operation, const std::vector<FileItem>& items, bool showsSuccessToast);

    // Starts every queued job that fits into its lane, first fit, oldest first.
    void startPendingJobs();
    // A queued job finishes at once as cancelled; a running or waiting one
    // has its task cancelled when its operation allows it.
    void cancel(const QUuid& id);
    // A job waiting for its lane slot again after input stops waiting.
    void cancelPendingResume(const QUuid& id);
    std::shared_ptr<JobHandle> rejectWorkflow(const ValidatedWorkflow& workflow, const std::vector<FileItem>& items,
        const std::string& message);
    void acknowledgeFailures();
    // Drops every finished record (after telling onClearFinished which).
    void clearFinished();

    bool hasRunningJobs() const;
    double aggregateProgress() const;
    RecordPointer latestFallbackJob() const;
    bool asksEachTime() const;

    // Where each job stands, for the owner's views and for tests.
    int pendingCount() const { return int(m_pending.size()); }
    int laneOccupancy(JobExecutionLane lane) const;
    bool isRunningTask(const QUuid& id) const { return m_runningTasks.count(id) != 0; }
    bool isPromptOwner(const QUuid& id) const { return m_promptOwners.count(id) != 0; }

signals:
    void jobsChanged();
    void hasUnseenFailuresChanged();

private:
    struct Link; // how worker threads and handles reach the center while it exists
    struct ResumeSignal; // a waiting job's slot grant, or its refusal
    struct OperationEntry {
        RecordPointer record;
        std::shared_ptr<FileOperation> operation;
        SelectionSnapshot selection;
        JobExecutionLane lane;
        InteractionPolicy policy;
        std::optional<QUrl> outputFolder;
        std::map<QUrl, QUrl> itemOutputFolders;
    };
    struct ResumeEntry {
        RecordPointer record;
        JobExecutionLane lane;
        std::shared_ptr<ResumeSignal> signal;
    };
    using PendingJob = std::variant<OperationEntry, ResumeEntry>;
    struct RunningTask {
        CancellationToken token;
        TimerHandle pump;
    };

    std::shared_ptr<JobHandle> makeHandle(const QUuid& id);
    std::shared_ptr<JobHandle> enqueue(OperationEntry entry);
    void start(PendingJob entry);
    void startOperation(OperationEntry entry);
    void pump(const RecordPointer& record, const std::shared_ptr<JobProgressMailbox>& mailbox);
    void giveUpSlot(const QUuid& id);
    void reacquire(const QUuid& id, JobExecutionLane lane, const std::shared_ptr<ResumeSignal>& signal);
    void setPromptOwner(const QUuid& id, bool isOwner);
    void setHasUnseenFailures(bool value);
    RecordPointer recordWithID(const QUuid& id) const;
    JobExecutionContext contextFor(const QUuid& id, JobExecutionLane lane, InteractionPolicy policy, CancellationToken token);

    std::vector<RecordPointer> m_jobs;
    bool m_hasUnseenFailures = false;
    std::set<QUuid> m_promptOwners;
    std::shared_ptr<const JobRunner> m_runner;
    int m_activeProcessorCount;
    SaveLocationReader m_saveLocation;
    Clock& m_clock;
    ExecutionSlots m_slots;
    std::vector<PendingJob> m_pending;
    std::map<QUuid, LaneSlot> m_activeLanes;
    std::map<QUuid, RunningTask> m_runningTasks;
    std::map<QUuid, std::shared_ptr<JobHandle>> m_handles;
    std::shared_ptr<Link> m_link;
};

}
