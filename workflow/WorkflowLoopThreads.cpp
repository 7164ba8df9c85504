/*
 * Keeps worker threads parked on a condition variable until a loop is handed over. start() takes a
 * worker that is not busy or adds one, sets its flags under its lock and wakes it; serve() runs
 * the loop and clears running; Running::join() waits for that and clears busy, which frees the
 * worker for the next start(). The pool lock is taken before a worker's lock, and serve() and
 * join() take only the worker's.
 */
#include "workflow/WorkflowLoopThreads.h"

#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace kivo {

struct WorkflowLoopThreads::Worker {
    std::mutex lock;
    std::condition_variable changed;
    std::function<void()> loop;
    bool busy = false; // handed out, from start() until join() returns
    bool running = false; // the loop has not ended yet
    bool stopping = false;
    std::thread thread;

    void serve()
    {
        std::unique_lock guard(lock);
        for (;;) {
            changed.wait(guard, [&] { return running || stopping; });
            if (!running)
                return;
            auto job = std::move(loop);
            guard.unlock();
            job();
            // Destroys the loop's captures while running is still true, so they are gone by the
            // time join() returns.
            job = nullptr;
            guard.lock();
            running = false;
            changed.notify_all();
        }
    }
};

struct WorkflowLoopThreads::State {
    std::mutex lock;
    std::vector<std::unique_ptr<Worker>> workers;
};

WorkflowLoopThreads::WorkflowLoopThreads()
    : m_state(std::make_shared<State>())
{
}

WorkflowLoopThreads::~WorkflowLoopThreads()
{
    // A Running not yet joined must not outlive the pool, since it points at a Worker that is
    // freed with it.
    std::lock_guard guard(m_state->lock);
    for (auto& worker : m_state->workers) {
        {
            std::unique_lock workerGuard(worker->lock);
            worker->changed.wait(workerGuard, [&] { return !worker->running; });
            worker->stopping = true;
        }
        worker->changed.notify_all();
        worker->thread.join();
    }
}

WorkflowLoopThreads::Running WorkflowLoopThreads::start(std::function<void()> loop)
{
    std::lock_guard guard(m_state->lock);
    Worker* idle = nullptr;
    for (auto& worker : m_state->workers) {
        std::lock_guard workerGuard(worker->lock);
        if (!worker->busy) {
            idle = worker.get();
            break;
        }
    }
    if (!idle) {
        m_state->workers.push_back(std::make_unique<Worker>());
        idle = m_state->workers.back().get();
        idle->thread = std::thread([idle] { idle->serve(); });
    }
    {
        // The pool lock is still held, so no other start() can pick this worker between the search
        // and busy = true.
        std::lock_guard workerGuard(idle->lock);
        idle->busy = true;
        idle->running = true;
        idle->loop = std::move(loop);
    }
    idle->changed.notify_all();
    return Running(idle);
}

WorkflowLoopThreads::Running::Running(Running&& other) noexcept
    : m_worker(other.m_worker)
{
    other.m_worker = nullptr;
}

WorkflowLoopThreads::Running::~Running()
{
    join();
}

void WorkflowLoopThreads::Running::join()
{
    if (!m_worker)
        return;
    {
        std::unique_lock guard(m_worker->lock);
        m_worker->changed.wait(guard, [&] { return !m_worker->running; });
        m_worker->busy = false;
    }
    m_worker = nullptr;
}

}
