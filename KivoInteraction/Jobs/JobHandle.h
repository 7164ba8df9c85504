#pragma once

#include "KivoCore/Recipes/WorkflowResult.h"

#include <QtCore/QUuid>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace kivo {

// The submitter's side of one job: wait for its outcome, observe it, or ask
// for the job's cancellation. The outcome is delivered once.
class JobHandle : public std::enable_shared_from_this<JobHandle> {
public:
    using Observer = std::function<void(const WorkflowResult&)>;

    JobHandle(QUuid id, std::function<void()> cancelJob);

    const QUuid& id() const { return m_id; }
    std::optional<WorkflowResult> result() const;

    // Blocks a worker thread until the outcome is there (never call it on the
    // main thread, which delivers it). When the calling job's task is or gets
    // cancelled, the job's cancellation is asked for on the main thread; the
    // call still returns only with the outcome.
    WorkflowResult value();
    // Main thread: called at once with an outcome already there, otherwise when it arrives.
    void observe(Observer observer);
    // Main thread: asks for the job's cancellation while it has no outcome.
    void cancel();
    // Main thread, by the job center: only the first call has an effect.
    void complete(const WorkflowResult& result);

private:
    QUuid m_id;
    std::function<void()> m_cancelJob;
    mutable std::mutex m_mutex;
    std::condition_variable m_arrived;
    std::optional<WorkflowResult> m_result;
    std::vector<Observer> m_observers;
};

}
