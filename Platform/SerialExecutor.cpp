#include "Platform/SerialExecutor.h"

#include "Platform/Log.h"

#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>

namespace kivo {

struct SerialExecutor::State {
    std::string name;
    std::mutex mutex;
    std::condition_variable wake;
    std::condition_variable idle;
    std::deque<std::function<void()>> queue;
    bool running = false; // a job is executing right now
    bool stopping = false;
    std::thread::id workerId;
    std::thread worker;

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
    m_state->name = std::move(name);
    m_state->worker = std::thread([state = m_state.get()] { state->loop(); });
    std::lock_guard lock(m_state->mutex);
    m_state->workerId = m_state->worker.get_id();
}

SerialExecutor::~SerialExecutor()
{
    {
        std::lock_guard lock(m_state->mutex);
        m_state->stopping = true;
    }
    m_state->wake.notify_all();
    if (m_state->worker.joinable()) {
        if (std::this_thread::get_id() == m_state->worker.get_id())
            m_state->worker.detach(); // destroyed from its own job: cannot join itself
        else
            m_state->worker.join();
    }
}

void SerialExecutor::post(std::function<void()> job)
{
    {
        std::lock_guard lock(m_state->mutex);
        m_state->queue.push_back(std::move(job));
    }
    m_state->wake.notify_one();
}

void SerialExecutor::waitUntilIdle()
{
    if (isCurrent())
        return; // waiting on ourselves would never end
    std::unique_lock lock(m_state->mutex);
    m_state->idle.wait(lock, [&] { return m_state->queue.empty() && !m_state->running; });
}

bool SerialExecutor::isCurrent() const
{
    return std::this_thread::get_id() == m_state->worker.get_id();
}

const std::string& SerialExecutor::name() const
{
    return m_state->name;
}

}
