#include "Platform/SerialExecutor.h"

#include "Platform/Log.h"

#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>

namespace kivo {

// The executor's own type holds the worker's, not an unnamed namespace: State
// is declared in the header, and a type of the header's class must not depend
// on one translation unit's private type (a unity batch may hold two).
struct SerialExecutor::State {
    struct Worker;
    std::shared_ptr<Worker> worker;
    std::thread thread;
};

// What the worker thread touches. Shared with the thread, so that an executor
// destroyed from one of its own jobs (which cannot join itself) leaves the
// worker something valid to finish with.
struct SerialExecutor::State::Worker {
    std::string name;
    std::mutex mutex;
    std::condition_variable wake;
    std::condition_variable idle;
    std::deque<std::function<void()>> queue;
    bool running = false; // a job is executing right now
    bool stopping = false;

    void loop()
    {
        Logger log("dev.kivo.Platform", "SerialExecutor");
        std::unique_lock lock(mutex);
        for (;;) {
            wake.wait(lock, [&] { return stopping || !queue.empty(); });
            if (queue.empty()) {
                // stopping and nothing left to run
                return;
            }
            auto job = std::move(queue.front());
            queue.pop_front();
            running = true;
            lock.unlock();
            // One job's failure must not take down the worker and every job queued after it.
            try {
                job();
            } catch (const std::exception& error) {
                log.error(name + ": job threw: " + error.what());
            } catch (...) {
                log.error(name + ": job threw a non-standard exception");
            }
            job = nullptr; // captured state is released off the lock, on the worker
            lock.lock();
            running = false;
            if (queue.empty())
                idle.notify_all();
        }
    }
};

SerialExecutor::SerialExecutor(std::string name)
    : m_state(std::make_unique<State>())
{
    m_state->worker = std::make_shared<State::Worker>();
    m_state->worker->name = std::move(name);
    m_state->thread = std::thread([worker = m_state->worker] { worker->loop(); });
}

SerialExecutor::~SerialExecutor()
{
    auto& worker = *m_state->worker;
    {
        std::lock_guard lock(worker.mutex);
        worker.stopping = true;
    }
    worker.wake.notify_all();
    if (std::this_thread::get_id() == m_state->thread.get_id())
        m_state->thread.detach(); // destroyed from its own job: the thread ends after this job
    else
        m_state->thread.join();
}

void SerialExecutor::post(std::function<void()> job)
{
    auto& worker = *m_state->worker;
    {
        std::lock_guard lock(worker.mutex);
        worker.queue.push_back(std::move(job));
    }
    worker.wake.notify_one();
}

void SerialExecutor::waitUntilIdle()
{
    if (isCurrent())
        return; // waiting on ourselves would never end
    auto& worker = *m_state->worker;
    std::unique_lock lock(worker.mutex);
    worker.idle.wait(lock, [&] { return worker.queue.empty() && !worker.running; });
}

bool SerialExecutor::isCurrent() const
{
    return std::this_thread::get_id() == m_state->thread.get_id();
}

const std::string& SerialExecutor::name() const
{
    return m_state->worker->name;
}

}
