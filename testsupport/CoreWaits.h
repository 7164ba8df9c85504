#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <iterator>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <unistd.h>

namespace kivo::test {

// A thread's CPU and the time it waited ready to run (for a core), in ms, as
// the kernel's schedstat file keeps them; nothing where it keeps none.
inline std::pair<double, double> threadCoreTimes(const std::filesystem::path& schedstat)
{
    unsigned long long ran = 0, queued = 0;
    std::FILE* stat = std::fopen(schedstat.c_str(), "r");
    if (!stat)
        return {};
    const bool read = std::fscanf(stat, "%llu %llu", &ran, &queued) == 2;
    std::fclose(stat);
    return read ? std::pair(ran / 1e6, queued / 1e6) : std::pair(0.0, 0.0);
}

// The same summed over a process's threads (this one's unless given), the
// main thread's left out where asked.
inline std::pair<double, double> processCoreTimes(bool withMainThread = true, pid_t process = ::getpid())
{
    const std::string mainThread = std::to_string(process);
    std::pair<double, double> total;
    std::error_code error;
    for (const auto& task : std::filesystem::directory_iterator(std::filesystem::path("/proc") / mainThread / "task", error)) {
        if (!withMainThread && task.path().filename() == mainThread)
            continue;
        const auto times = threadCoreTimes(task.path() / "schedstat");
        total.first += times.first;
        total.second += times.second;
    }
    return total;
}

// The time each of some threads waited ready to run for a core, read every
// few ms on a thread of its own, so that how long they waited within an
// interval past can be told afterwards. `threads` names their schedstat
// files, asked again at each reading so that a thread started later counts.
class CoreWaitLog {
public:
    using Instant = std::chrono::steady_clock::time_point;

    explicit CoreWaitLog(std::function<std::vector<std::filesystem::path>()> threads)
        : m_threads(std::move(threads))
    {
        read();
        m_reader = std::thread([this] {
            std::unique_lock lock(m_stopMutex);
            while (!m_stopped.wait_for(lock, std::chrono::milliseconds(5), [this] { return m_stop; })) {
                lock.unlock();
                read();
                lock.lock();
            }
        });
    }
    ~CoreWaitLog()
    {
        {
            std::lock_guard lock(m_stopMutex);
            m_stop = true;
        }
        m_stopped.notify_all();
        m_reader.join();
    }
    CoreWaitLog(const CoreWaitLog&) = delete;
    CoreWaitLog& operator=(const CoreWaitLog&) = delete;

    // The longest any one of the threads waited for a core between `from`
    // and `to`, in ms: what it waited from the last reading done by `from`
    // to the first one begun at `to` or later (taken now when there is none
    // yet). It may count a little before and after them: a reading's
    // interval, longer where the reading thread itself waited for a core.
    double longestThreadWait(Instant from, Instant to)
    {
        std::lock_guard lock(m_mutex);
        if (m_readings.back().begun < to)
            m_readings.push_back(reading());
        // Taken one after another, the readings are in order of both instants.
        const auto after = std::partition_point(m_readings.begin(), m_readings.end(), [&](const Reading& r) { return r.begun < to; });
        const Reading& later = after == m_readings.end() ? m_readings.back() : *after;
        const auto notBefore = std::partition_point(m_readings.begin(), m_readings.end(), [&](const Reading& r) { return r.done <= from; });
        const Reading& earlier = notBefore == m_readings.begin() ? m_readings.front() : *std::prev(notBefore);
        double longest = 0;
        for (const auto& [thread, waited] : later.waited)
            if (const auto then = earlier.waited.find(thread); then != earlier.waited.end())
                longest = std::max(longest, waited - then->second);
        return longest;
    }

private:
    // The threads' waits as read between `begun` and `done`.
    struct Reading {
        Instant begun;
        Instant done;
        std::map<std::string, double> waited;
    };

    // Taken under the lock, so that the readings stay in the order they were taken.
    Reading reading() const
    {
        Reading taken { .begun = std::chrono::steady_clock::now() };
        for (const auto& thread : m_threads())
            taken.waited[thread.string()] = threadCoreTimes(thread).second;
        taken.done = std::chrono::steady_clock::now();
        return taken;
    }
    void read()
    {
        std::lock_guard lock(m_mutex);
        m_readings.push_back(reading());
    }

    std::function<std::vector<std::filesystem::path>()> m_threads;
    std::mutex m_mutex;
    std::vector<Reading> m_readings;
    std::mutex m_stopMutex;
    std::condition_variable m_stopped;
    bool m_stop = false;
    std::thread m_reader;
};

}
