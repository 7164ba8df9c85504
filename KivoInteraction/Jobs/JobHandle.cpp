/*
 * Keeps a job's outcome and hands it to observers on the main thread and to threads blocked in
 * value(). complete() stores it under the mutex, calls the observers, then wakes the blocked
 * threads. m_observers needs no lock because only main-thread calls touch it.
 */
#include "KivoInteraction/Jobs/JobHandle.h"

#include "KivoCore/Jobs/CurrentTask.h"
#include "Platform/MainThread.h"

namespace kivo {

JobHandle::JobHandle(QUuid id, std::function<void()> cancelJob)
    : m_id(id)
    , m_cancelJob(std::move(cancelJob))
{
}

std::optional<WorkflowResult> JobHandle::result() const
{
    std::lock_guard lock(m_mutex);
    return m_result;
}

WorkflowResult JobHandle::value()
{
    // The handle must be owned by a shared_ptr: otherwise weak is empty and the cancellation is
    // never asked for.
    std::weak_ptr<JobHandle> weak = weak_from_this();
    auto askCancellation = [weak] {
        MainThread::post([weak] {
            if (auto handle = weak.lock())
                handle->cancel();
        });
    };
    std::optional<CancellationToken::WakerScope> cancelWakes;
    if (std::optional<CancellationToken> token = CurrentTask::token())
        cancelWakes.emplace(*token, askCancellation); // runs at once for a task cancelled already
    std::unique_lock lock(m_mutex);
    m_arrived.wait(lock, [this] { return m_result.has_value(); });
    return *m_result;
}

void JobHandle::observe(Observer observer)
{
    MainThread::assertCurrent();
    std::optional<WorkflowResult> there = result();
    if (there) {
        observer(*there);
        return;
    }
    m_observers.push_back(std::move(observer));
}

void JobHandle::cancel()
{
    MainThread::assertCurrent();
    if (!result() && m_cancelJob)
        m_cancelJob();
}

void JobHandle::complete(const WorkflowResult& result)
{
    MainThread::assertCurrent();
    {
        std::lock_guard lock(m_mutex);
        if (m_result)
            return;
        m_result = result;
    }
    // Emptied before the calls; an observer that calls observe() again gets the stored outcome at
    // once, without changing the list being walked.
    std::vector<Observer> observers = std::exchange(m_observers, {});
    for (const Observer& observer : observers)
        observer(result);
    m_arrived.notify_all();
}

}
