#pragma once

#include "KivoInteraction/Jobs/JobCenter.h"
#include "KivoCore/Jobs/CurrentTask.h"
#include "Platform/CancelledError.h"
#include "Platform/VirtualClock.h"
#include "testsupport/EventLoopWait.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

namespace kivo::test {

// What a gated job does and how far it got, shared between the test (main
// thread) and the job's worker thread.
struct JobCenterGate {
    std::mutex mutex;
    std::condition_variable changed;
    bool started = false;
    bool open = false;          // the test lets the job finish
    bool asksUser = false;      // the job shows a prompt before it finishes
    bool inPrompt = false;      // the prompt is up
    bool answered = false;      // the test answered the prompt
    double reportedProgress = -1; // reported once before waiting, when not negative
    bool progressReported = false; // the worker has handed that report to the center
    std::optional<std::string> failure; // the job fails its item with this text
    std::optional<QUrl> outputDirectory; // what the runner handed the job
    std::string interactionOutcome;      // "allowed", "refused", "cancelled"

    template<class Condition>
    bool waitOnWorker(Condition condition)
    {
        // The waker is set up before the lock is taken: for a token cancelled
        // already it runs at once, on this thread.
        std::optional<CancellationToken> token = CurrentTask::token();
        std::optional<CancellationToken::WakerScope> wakes;
        if (token)
            wakes.emplace(*token, [this] { std::lock_guard guard(mutex); changed.notify_all(); });
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return condition() || (token && token->isCancelled()); });
        return condition();
    }
    void set(bool JobCenterGate::*flag)
    {
        { std::lock_guard lock(mutex); this->*flag = true; }
        changed.notify_all();
    }
    bool is(bool JobCenterGate::*flag)
    {
        std::lock_guard lock(mutex);
        return this->*flag;
    }
};

// An operation that runs until the test opens its gate.
class GatedJobOperation : public FileOperation {
public:
    GatedJobOperation(OperationDescriptor descriptor, std::shared_ptr<JobCenterGate> gate)
        : m_descriptor(std::move(descriptor)), m_gate(std::move(gate)) { }

    OperationDescriptor descriptor() const override { return m_descriptor; }
    bool isAvailable(const FileItem&) const override { return true; }
    std::vector<QUrl> run(const OperationRequest&, const ProgressFunction&) override { return {}; }
    JobResult runResult(const OperationRequest& request, const ProgressFunction& progress) override
    {
        {
            std::lock_guard lock(m_gate->mutex);
            m_gate->outputDirectory = request.outputDirectory;
        }
        m_gate->set(&JobCenterGate::started);
        if (m_gate->reportedProgress >= 0) {
            progress(m_gate->reportedProgress);
            m_gate->set(&JobCenterGate::progressReported);
        }
        if (m_gate->asksUser)
            askUser();
        if (!m_gate->waitOnWorker([this] { return m_gate->open; }))
            throw CancelledError();
        JobResult::Fields fields;
        fields.total = int(request.items.size());
        if (m_gate->failure) {
            for (const FileItem& item : request.items)
                fields.failures.push_back({ lastPathComponent(item.url).toStdString(), *m_gate->failure });
        }
        return JobResult::make(std::move(fields));
    }

private:
    void askUser()
    {
        std::string outcome = "allowed";
        try {
            JobExecutionContext::withUserInteraction([this] {
                m_gate->set(&JobCenterGate::inPrompt);
                m_gate->waitOnWorker([this] { return m_gate->answered; });
            });
        } catch (const CancelledError&) {
            outcome = "cancelled";
        } catch (const InteractionNotAllowedError&) {
            outcome = "refused";
        }
        std::lock_guard lock(m_gate->mutex);
        m_gate->interactionOutcome = outcome;
    }

    OperationDescriptor m_descriptor;
    std::shared_ptr<JobCenterGate> m_gate;
};

inline OperationDescriptor gatedJobDescriptor(std::string id, bool supportsCancellation = false,
    OperationKind kind = OperationKind::tool)
{
    OperationDescriptor descriptor;
    descriptor.id = std::move(id);
    descriptor.kind = kind;
    descriptor.title = "Gated";
    descriptor.supportsBatch = true;
    descriptor.combinesItems = true;
    descriptor.supportsCancellation = supportsCancellation;
    descriptor.producesFiles = true;
    return descriptor;
}

inline std::shared_ptr<const JobRunner> jobCenterTestRunner()
{
    OutputLocationResolver resolver([] { return std::vector<QUrl>(); }, QUrl::fromLocalFile("/tmp"),
        [] { return KivoPreferences::SaveLocation::besideOriginal; }, [](const QUrl&) { return std::optional<QUrl>(); });
    return std::make_shared<JobRunner>(std::move(resolver));
}

inline SelectionSnapshot jobCenterSelection(std::vector<std::string> names, FileKind kind = FileKind::image)
{
    std::vector<FileItem> items;
    for (const std::string& name : names)
        items.emplace_back(QUrl::fromLocalFile(QString::fromStdString("/tmp/kivo-job-center/" + name)), kind, 10);
    return SelectionSnapshot(std::move(items));
}

// A center on a virtual clock; the progress pump runs as the test advances it.
struct JobCenterHarness {
    explicit JobCenterHarness(int processors = 4,
        KivoPreferences::SaveLocation saveLocation = KivoPreferences::SaveLocation::besideOriginal)
        : location(saveLocation)
        , center(jobCenterTestRunner(), processors, [this] { return location; }, clock)
    {
        center.onCompletion = [this](const JobCenter::RecordPointer& record) { completed.push_back(record->id()); };
        center.onInteractionChange = [this](bool waiting) { interactionChanges.push_back(waiting); };
    }

    struct Job {
        std::shared_ptr<JobCenterGate> gate;
        std::shared_ptr<JobHandle> handle;
        JobCenter::RecordPointer record;
    };

    Job submit(const std::string& id, bool supportsCancellation = false, int items = 1,
        const std::function<void(JobCenterGate&)>& configure = {})
    {
        auto gate = std::make_shared<JobCenterGate>();
        if (configure)
            configure(*gate);
        gates.push_back(gate);
        std::vector<std::string> names;
        for (int i = 0; i < items; ++i)
            names.push_back("item" + std::to_string(i) + ".png");
        auto handle = center.submit(std::make_shared<GatedJobOperation>(gatedJobDescriptor(id, supportsCancellation), gate),
            jobCenterSelection(names), false);
        return { gate, handle, center.jobs().back() };
    }

    // Ticks the pump until the condition holds (the workers run on real threads).
    template<class Condition>
    bool pumpUntil(Condition condition)
    {
        return waitWithEvents([&] {
            if (condition())
                return true;
            clock.advance(std::chrono::milliseconds(100));
            return condition();
        });
    }

    bool finish(Job& job)
    {
        job.gate->set(&JobCenterGate::open);
        return pumpUntil([&] { return job.record->result().has_value(); });
    }

    ~JobCenterHarness()
    {
        // No worker is left blocked when the test ends.
        for (const auto& gate : gates) {
            gate->set(&JobCenterGate::answered);
            gate->set(&JobCenterGate::open);
        }
        center.onCompletion = nullptr;
        center.onInteractionChange = nullptr;
        EXPECT_TRUE(pumpUntil([this] { return !anyRunningTask(); }));
    }

    bool anyRunningTask() const
    {
        for (const auto& record : center.jobs()) {
            if (center.isRunningTask(record->id()))
                return true;
        }
        return false;
    }

    VirtualClock clock;
    KivoPreferences::SaveLocation location;
    JobCenter center;
    std::vector<QUuid> completed;
    std::vector<bool> interactionChanges;
    std::vector<std::shared_ptr<JobCenterGate>> gates;
};

}
