/*
 * Drives a JobCenter through a harness and checks when jobs start, wait, report, end and get
 * cancelled. Each fake job is held by a gate: the worker marks on it how far it got, and the test
 * sets flags on it that let the job go on. After each move the tests compare three views of the
 * same job: its record, its handle and the events the harness collected. Workers run beside the
 * test, so a state that depends on them is awaited with pumpUntil or waitWithEvents before it is
 * checked, while effects expected at once are checked with no wait between.
 */
#include "JobCenterHarness.h"

#include <algorithm>

namespace kivo::test {
namespace {

// The order of the values matters: jobStatesText uses them as indexes into "QRF", so a new or
// moved state needs the same change in that string.
enum class JobState { queued, running, finished };

// The result is looked at first, so a job that ended while still in the queue counts as finished
// whatever its queue flag says.
JobState jobStateOf(const JobCenter::RecordPointer& record)
{
    if (record->result())
        return JobState::finished;
    return record->isQueued() ? JobState::queued : JobState::running;
}

// Gives one letter for each job in submission order, so a whole schedule compares as one string: a
// running, a queued and a finished job give "RQF".
std::string jobStatesText(const std::vector<JobCenterHarness::Job>& jobs)
{
    std::string text;
    for (const auto& job : jobs)
        text += "QRF"[int(jobStateOf(job.record))];
    return text;
}

// Runs each table row on a new center and compares the state of all jobs after each step. First
// fit means that a job whose lane is full does not hold back later jobs of another lane: with four
// processors "RQRRQ" shows both first network jobs running past the queued image.crop.
TEST(JobCenterScheduling, LanesStartJobsFirstFitWithinTheirLimits)
{
    // Each step finishes one job (by index; -1 finishes none) and lists every
    // job's state after it: Q queued, R running, F finished.
    struct Step {
        int finish;
        const char* states;
    };
    struct Case {
        const char* name;
        // Handed to the harness and again to concurrencyLimit below; the first two cases put the
        // step from one local job to two between 7 and 8.
        int processors;
        std::vector<const char*> operations;
        std::vector<Step> steps;
    };
    // In the last case, finishing the local job gives "RFQ": the free local slot does not help
    // video.join, which waits for the video job. Finishing job 0 then gives "FFR".
    const Case cases[] = {
        { "eight processors run two local jobs", 8, { "image.resize", "image.crop", "pdf.merge" },
            { { -1, "RRQ" }, { 1, "RFR" }, { 0, "FFR" }, { 2, "FFF" } } },
        { "fewer processors run one local job", 7, { "image.resize", "image.crop", "pdf.merge" },
            { { -1, "RQQ" }, { 0, "FRQ" }, { 1, "FFR" } } },
        { "network jobs pass waiting local jobs, two at a time", 4,
            { "image.resize", "image.crop", "action.upload", "action.filebin", "action.upload" },
            { { -1, "RQRRQ" }, { 3, "RQRFR" }, { 0, "FRRFR" } } },
        { "a video job runs beside a local job, a second video job waits", 2,
            { "video.compress", "image.resize", "video.join" },
            { { -1, "RRQ" }, { 1, "RFQ" }, { 0, "FFR" } } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        JobCenterHarness harness(c.processors);
        std::vector<JobCenterHarness::Job> jobs;
        for (const char* operation : c.operations)
            jobs.push_back(harness.submit(operation));
        // Collects the ids in the order the steps end the jobs, to be compared with what the
        // harness heard.
        std::vector<QUuid> finishedOrder;
        for (const Step& step : c.steps) {
            if (step.finish >= 0) {
                ASSERT_TRUE(harness.finish(jobs[step.finish]));
                finishedOrder.push_back(jobs[step.finish].record->id());
            }
            EXPECT_EQ(jobStatesText(jobs), step.states);
            for (const auto& job : jobs) {
                // A record can say running before its worker thread has reached the gate, so that
                // mark is awaited. For a queued job the mark must be absent right now, which shows
                // that no worker has begun it.
                if (jobStateOf(job.record) == JobState::running)
                    EXPECT_TRUE(harness.pumpUntil([&] { return job.gate->is(&JobCenterGate::started); }));
                if (jobStateOf(job.record) == JobState::queued)
                    EXPECT_FALSE(job.gate->is(&JobCenterGate::started));
            }
        }
        EXPECT_EQ(harness.completed, finishedOrder); // completions arrive in the order the jobs ended
        for (JobExecutionLane lane : allJobExecutionLanes)
            EXPECT_LE(harness.center.laneOccupancy(lane), concurrencyLimit(lane, c.processors));
    }
}

TEST(JobCenterScheduling, ProgressReachesTheRecordOnTheClocksTicksAndTheResultEndsIt)
{
    JobCenterHarness harness;
    auto gate = std::make_shared<JobCenterGate>();
    // Set before the job is submitted, because a worker may start at once and report whatever the
    // gate holds then.
    gate->reportedProgress = 0.5;
    harness.gates.push_back(gate);
    harness.center.submit(std::make_shared<GatedJobOperation>(gatedJobDescriptor("image.resize"), gate),
        jobCenterSelection({ "a.png", "b.png" }), false);
    auto record = harness.center.jobs().back();
    // The worker's report lands in the mailbox; the record sees it only on a
    // tick, and the clock has not ticked since the job started.
    ASSERT_TRUE(waitWithEvents([&] { return gate->is(&JobCenterGate::progressReported); }));
    EXPECT_EQ(record->progress(), 0.0);
    ASSERT_TRUE(harness.pumpUntil([&] { return record->progress() > 0; }));
    EXPECT_DOUBLE_EQ(record->progress(), 0.5);
    // With a single job in the center the overall progress equals that job's own, here 0.5.
    EXPECT_DOUBLE_EQ(harness.center.aggregateProgress(), 0.5);
    EXPECT_EQ(record->title(), "Resizing 2 images");
    EXPECT_TRUE(harness.center.hasRunningJobs());
    gate->set(&JobCenterGate::open);
    ASSERT_TRUE(harness.pumpUntil([&] { return record->result().has_value(); }));
    // The last report was 0.5; the result itself takes the progress to 1.0 and turns the title
    // from "Resizing" to "Resized".
    EXPECT_EQ(record->progress(), 1.0);
    EXPECT_EQ(record->title(), "Resized 2 images");
    EXPECT_EQ(record->summaryText(), "2 of 2 completed");
    EXPECT_TRUE(record->completedAt().has_value());
    EXPECT_FALSE(harness.center.hasRunningJobs());
    EXPECT_FALSE(harness.center.isRunningTask(record->id()));
    EXPECT_EQ(harness.center.laneOccupancy(JobExecutionLane::local), 0);
}

// Cancels a job at four points of its life. The last row of the table asks for a cancellation
// although the job is not marked cancellable: waiting for input is enough to let it be stopped.
TEST(JobCenterScheduling, CancellationDependsOnWhereTheJobStands)
{
    enum class Where { queued, runningCancellable, runningNotCancellable, waitingForInput };
    struct Case {
        const char* name;
        Where where;
        bool endsCancelled; // the job's result says cancelled
    };
    const Case cases[] = {
        { "a queued job finishes at once", Where::queued, true },
        { "a running job that allows it is stopped", Where::runningCancellable, true },
        { "a running job that does not allow it goes on", Where::runningNotCancellable, false },
        { "a job waiting for input is stopped", Where::waitingForInput, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        JobCenterHarness harness;
        // Takes the local slot first. In the queued case it keeps the slot, so the job under test
        // cannot start; in the other cases it is finished before that job is submitted.
        auto blocker = harness.submit("image.crop");
        auto gate = std::make_shared<JobCenterGate>();
        gate->asksUser = c.where == Where::waitingForInput;
        harness.gates.push_back(gate);
        if (c.where != Where::queued)
            ASSERT_TRUE(harness.finish(blocker));
        bool cancellable = c.where == Where::runningCancellable;
        auto handle = harness.center.submit(
            std::make_shared<GatedJobOperation>(gatedJobDescriptor("image.resize", cancellable), gate),
            jobCenterSelection({ "a.png", "b.png", "c.png" }), false);
        auto record = harness.center.jobs().back();
        if (c.where != Where::queued)
            ASSERT_TRUE(harness.pumpUntil([&] { return gate->is(&JobCenterGate::started); }));
        // Having started is not enough here: the cancellation must find the record already
        // waiting, or the job would count as a running one that does not allow it.
        if (c.where == Where::waitingForInput)
            ASSERT_TRUE(harness.pumpUntil([&] { return record->isWaitingForInput(); }));

        harness.center.cancel(record->id());
        if (c.where == Where::queued) {
            // Finished on the spot, without a tick of the clock.
            ASSERT_TRUE(record->result().has_value());
            EXPECT_EQ(record->result()->message, "Cancelled");
            // The total comes from the three selected files, though none was touched.
            EXPECT_EQ(record->result()->total, 3);
            EXPECT_EQ(record->result()->successfulItemCount, 0);
            EXPECT_EQ(record->progress(), 1.0);
            EXPECT_EQ(record->title(), "Cancelled");
            ASSERT_TRUE(handle->result().has_value());
            EXPECT_EQ(handle->result()->jobResult, *record->result());
            EXPECT_EQ(harness.center.pendingCount(), 0);
        } else if (c.endsCancelled) {
            ASSERT_TRUE(harness.pumpUntil([&] { return record->result().has_value(); }));
        } else {
            // The refused cancellation leaves the job held at its gate, so the test has to open it
            // before the job can end normally.
            gate->set(&JobCenterGate::open);
            ASSERT_TRUE(harness.pumpUntil([&] { return record->result().has_value(); }));
        }
        EXPECT_EQ(record->result()->cancelled, c.endsCancelled);
        // The gate is open just in the case where the test opened it. For the stopped jobs this
        // shows that they ended by the cancellation and not by being let through.
        EXPECT_EQ(gate->is(&JobCenterGate::open), !c.endsCancelled && c.where != Where::queued);
        if (c.where == Where::waitingForInput)
            EXPECT_EQ(gate->interactionOutcome, "cancelled");
        // A quiet cancellation is not reported as a completion, nor as a failure.
        bool reported = std::find(harness.completed.begin(), harness.completed.end(), record->id()) != harness.completed.end();
        // Looked up by id, because the list can also hold the blocker that was finished earlier.
        EXPECT_EQ(reported, !c.endsCancelled);
        EXPECT_FALSE(harness.center.hasUnseenFailures());
        EXPECT_FALSE(harness.center.isPromptOwner(record->id()));
        harness.center.cancel(record->id()); // finished: nothing happens
        EXPECT_EQ(record->result()->cancelled, c.endsCancelled);
    }
}

// Four processors give one local slot, so the three jobs compete for it. The asking job gives it
// up during its prompt and, once answered, joins the end of the queue: image.crop runs first, then
// pdf.merge, then the asking job goes on.
TEST(JobCenterScheduling, AJobWaitingForTheUserLendsItsSlotAndQueuesForItAgain)
{
    JobCenterHarness harness(4);
    auto askingJob = harness.submit("image.resize", false, 1, [](JobCenterGate& gate) { gate.asksUser = true; });
    auto gate = askingJob.gate;
    auto asking = askingJob.record;
    auto next = harness.submit("image.crop");
    auto third = harness.submit("pdf.merge");
    EXPECT_TRUE(next.record->isQueued());

    // Both sides are awaited: the worker has entered the prompt, and the record shows it.
    ASSERT_TRUE(harness.pumpUntil([&] { return gate->is(&JobCenterGate::inPrompt) && asking->isWaitingForInput(); }));
    EXPECT_EQ(asking->title(), "Waiting for input · Resizing 1 image");
    EXPECT_EQ(harness.interactionChanges, std::vector<bool>({ true }));
    EXPECT_TRUE(harness.center.isPromptOwner(asking->id()));
    // The freed slot went to the next local job.
    EXPECT_FALSE(next.record->isQueued());
    EXPECT_TRUE(third.record->isQueued());

    // Answered while the slot is taken: it waits behind every queued job.
    gate->set(&JobCenterGate::answered);
    ASSERT_TRUE(harness.pumpUntil([&] { return asking->isQueued(); }));
    EXPECT_EQ(asking->title(), "Queued · Resizing 1 image");
    EXPECT_EQ(harness.interactionChanges, std::vector<bool>({ true, false }));
    // The two are pdf.merge, which never started, and the answered job, which has a worker already
    // but no slot.
    EXPECT_EQ(harness.center.pendingCount(), 2);

    ASSERT_TRUE(harness.finish(next));
    EXPECT_FALSE(third.record->isQueued()); // first in line
    EXPECT_TRUE(asking->isQueued());
    ASSERT_TRUE(harness.finish(third));
    EXPECT_FALSE(asking->isQueued());
    EXPECT_FALSE(asking->isWaitingForInput());
    gate->set(&JobCenterGate::open);
    ASSERT_TRUE(harness.pumpUntil([&] { return asking->result().has_value(); }));
    EXPECT_EQ(gate->interactionOutcome, "allowed");
    EXPECT_FALSE(asking->result()->cancelled);
}

// Eight processors let both local jobs run and ask at the same time. The hook follows whether
// anyone is waiting, not each prompt: two questions give one true, the first answer adds nothing,
// and the second adds false.
TEST(JobCenterScheduling, InteractionHookReportsOnlyTheFirstAndLastWaitingJob)
{
    JobCenterHarness harness(8);
    std::vector<std::shared_ptr<JobCenterGate>> gates;
    std::vector<JobCenter::RecordPointer> records;
    for (const char* id : { "image.resize", "image.crop" }) {
        auto job = harness.submit(id, false, 1, [](JobCenterGate& gate) { gate.asksUser = true; });
        gates.push_back(job.gate);
        records.push_back(job.record);
    }
    ASSERT_TRUE(harness.pumpUntil([&] { return records[0]->isWaitingForInput() && records[1]->isWaitingForInput(); }));
    EXPECT_EQ(harness.interactionChanges, std::vector<bool>({ true }));
    gates[0]->set(&JobCenterGate::answered);
    ASSERT_TRUE(harness.pumpUntil([&] { return !records[0]->isWaitingForInput(); }));
    EXPECT_EQ(harness.interactionChanges, std::vector<bool>({ true }));
    gates[1]->set(&JobCenterGate::answered);
    ASSERT_TRUE(harness.pumpUntil([&] { return !records[1]->isWaitingForInput(); }));
    EXPECT_EQ(harness.interactionChanges, std::vector<bool>({ true, false }));
}

// Covers the time between the answer and getting the slot back, when image.crop holds it. The job
// leaves the queue at once, but its worker has to wake and end, so the result is awaited.
TEST(JobCenterScheduling, CancellingAJobQueuedForItsSlotAgainStopsItsWait)
{
    JobCenterHarness harness(4);
    auto askingJob = harness.submit("image.resize", false, 1, [](JobCenterGate& gate) { gate.asksUser = true; });
    auto gate = askingJob.gate;
    auto asking = askingJob.record;
    auto other = harness.submit("image.crop");
    ASSERT_TRUE(harness.pumpUntil([&] { return asking->isWaitingForInput(); }));
    gate->set(&JobCenterGate::answered);
    ASSERT_TRUE(harness.pumpUntil([&] { return asking->isQueued(); }));
    ASSERT_EQ(harness.center.pendingCount(), 1);

    harness.center.cancel(asking->id());
    EXPECT_EQ(harness.center.pendingCount(), 0);
    ASSERT_TRUE(harness.pumpUntil([&] { return asking->result().has_value(); }));
    // The user had answered, yet the prompt's outcome is "cancelled", since the job was stopped
    // before it got its slot back.
    EXPECT_EQ(gate->interactionOutcome, "cancelled");
    EXPECT_TRUE(asking->result()->cancelled);
    harness.center.cancelPendingResume(asking->id()); // nothing left to find
    EXPECT_FALSE(other.record->result().has_value());
    EXPECT_FALSE(other.record->isQueued());
}

// Acknowledging clears the failure flag but leaves the record in the list; clearFinished then
// removes that record and hands it to the hook, while the running job stays.
TEST(JobCenterScheduling, FailuresAreReportedUntilAcknowledgedOrCleared)
{
    JobCenterHarness harness(8);
    auto failing = harness.submit("image.resize");
    failing.gate->failure = "Broken file.";
    auto running = harness.submit("image.crop");
    ASSERT_TRUE(harness.finish(failing));
    EXPECT_TRUE(harness.center.hasUnseenFailures());
    EXPECT_EQ(failing.record->title(), "Resize failed · 1 file");
    EXPECT_EQ(harness.completed, std::vector<QUuid>({ failing.record->id() }));
    harness.center.acknowledgeFailures();
    EXPECT_FALSE(harness.center.hasUnseenFailures());

    std::vector<QUuid> cleared;
    harness.center.onClearFinished = [&](const std::vector<JobCenter::RecordPointer>& records) {
        for (const auto& record : records)
            cleared.push_back(record->id());
    };
    harness.center.clearFinished();
    EXPECT_EQ(cleared, std::vector<QUuid>({ failing.record->id() }));
    ASSERT_EQ(harness.center.jobs().size(), 1u);
    EXPECT_EQ(harness.center.jobs().front(), running.record);
    // A null id serves as a marker after the first cleared id. The second clear has no record to
    // add, so the size stays at 2.
    cleared.push_back(QUuid());
    harness.center.clearFinished(); // nothing finished: still told, with an empty list
    EXPECT_EQ(cleared.size(), 2u);
}

// The outcome reaches an observer and a thread blocked in value(), and both get the same result.
// The variable the thread writes is read after join, so the two threads do not touch it at once.
TEST(JobCenterScheduling, HandlesDeliverTheOutcomeOnceToObserversAndWaiters)
{
    JobCenterHarness harness;
    auto job = harness.submit("image.resize");
    std::vector<int> observed;
    job.handle->observe([&](const WorkflowResult& result) { observed.push_back(result.jobResult.total); });
    std::optional<WorkflowResult> waited;
    std::thread waiter([&] { waited = job.handle->value(); });
    ASSERT_TRUE(harness.finish(job));
    waiter.join();
    ASSERT_TRUE(waited.has_value());
    EXPECT_EQ(waited->jobResult, *job.record->result());
    EXPECT_EQ(observed, std::vector<int>({ 1 }));
    // After the outcome: observers are called at once, a second delivery changes nothing.
    job.handle->observe([&](const WorkflowResult& result) { observed.push_back(result.jobResult.total + 10); });
    WorkflowResult other = WorkflowResult::of(JobResult::make({}));
    job.handle->complete(other);
    EXPECT_EQ(observed, std::vector<int>({ 1, 11 }));
    EXPECT_EQ(job.handle->value().jobResult, *job.record->result());
}

// The token is cancelled before it is bound to the waiting thread, so value() is entered by a task
// that is already cancelled. The blocker still has no result at the end, so the queued job ended
// by cancellation and not by getting the slot.
TEST(JobCenterScheduling, AWaiterWhoseTaskIsCancelledCancelsAQueuedJob)
{
    JobCenterHarness harness;
    auto blocker = harness.submit("image.crop");
    auto queued = harness.submit("image.resize");
    std::optional<WorkflowResult> waited;
    std::thread waiter([&] {
        CancellationToken token;
        token.cancel();
        CurrentTask::Binding task(token);
        waited = queued.handle->value();
    });
    ASSERT_TRUE(waitWithEvents([&] { return queued.record->result().has_value(); }));
    waiter.join();
    ASSERT_TRUE(waited.has_value());
    EXPECT_TRUE(waited->jobResult.cancelled);
    EXPECT_FALSE(blocker.record->result().has_value());
}

}
}
