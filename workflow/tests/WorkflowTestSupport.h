#pragma once

#include "Platform/VirtualClock.h"
#include "workflow/SharedUploadConfiguration.h"
#include "workflow/StepKey.h"
#include "workflow/TaskCancellation.h"
#include "workflow/WorkflowStore.h"
#include "workflow/WorkflowTicker.h"

#include <QString>

#include <condition_variable>
#include <map>
#include <mutex>

namespace kivo::test {

// The secret store in memory: a secret is kept trimmed, a blank one reads as none.
class MemorySecrets final : public WorkflowSecretStore {
public:
    std::optional<std::string> read() override { return value; }
    void replace(const std::string& secret) override
    {
        auto trimmed = QString::fromStdString(secret).trimmed().toStdString();
        value = trimmed.empty() ? std::nullopt : std::optional(trimmed);
    }
    std::optional<std::string> value;
};

// A VirtualClock shared by the store (wall and boot-time readings) and the
// coordinator's sleeps; tests move it with advance() and never sleep.
class TestTime final : public WorkflowSleeper {
public:
    TestTime() { m_clock.setWallNow(std::chrono::system_clock::time_point(std::chrono::seconds(1'800'000'000))); }

    WorkflowStore::WallClock wall()
    {
        return [this] {
            std::lock_guard guard(m_lock);
            return m_clock.wallNow();
        };
    }
    WorkflowStore::UptimeClock uptime()
    {
        return [this] {
            std::lock_guard guard(m_lock);
            return std::chrono::duration<double>(m_clock.now().time_since_epoch()).count();
        };
    }
    void advance(std::chrono::nanoseconds by)
    {
        {
            std::lock_guard guard(m_lock);
            m_clock.advance(by); // moves the wall clock along with it
        }
        m_changed.notify_all();
    }
    // Steps only the wall clock, as a user or a time daemon would.
    void stepWall(std::chrono::nanoseconds by)
    {
        std::lock_guard guard(m_lock);
        m_clock.setWallNow(m_clock.wallNow() + std::chrono::duration_cast<std::chrono::system_clock::duration>(by));
    }
    bool sleepFor(std::chrono::nanoseconds duration, TaskCancellation& task) override
    {
        auto waker = task.addWaker([this] {
            { std::lock_guard g(m_lock); }
            m_changed.notify_all();
        });
        std::unique_lock guard(m_lock);
        auto deadline = m_clock.now() + duration;
        ++m_sleepers;
        ++m_entries;
        m_changed.notify_all();
        m_changed.wait(guard, [&] { return task.isCancelled() || m_clock.now() >= deadline; });
        --m_sleepers;
        guard.unlock();
        task.removeWaker(waker);
        return !task.isCancelled();
    }
    std::chrono::nanoseconds now() override
    {
        std::lock_guard guard(m_lock);
        return m_clock.now().time_since_epoch();
    }
    // Blocks until count sleepers are waiting: synchronisation, not timing.
    void waitForSleepers(int count)
    {
        std::unique_lock guard(m_lock);
        m_changed.wait(guard, [&] { return m_sleepers >= count; });
    }

    // Blocks until sleeps have begun count times in all.
    void waitForSleepEntries(int count)
    {
        std::unique_lock guard(m_lock);
        m_changed.wait(guard, [&] { return m_entries >= count; });
    }

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    VirtualClock m_clock;
    int m_sleepers = 0;
    int m_entries = 0;
};

// A tick that only comes when the test asks for it.
class ManualTicker final : public WorkflowTicker {
public:
    Subscription subscribe(std::function<void()> tick) override
    {
        std::lock_guard guard(m_lock);
        m_ticks[m_next] = std::move(tick);
        return m_next++;
    }
    void unsubscribe(Subscription s) override
    {
        std::lock_guard guard(m_lock);
        m_ticks.erase(s);
    }
    void tick()
    {
        std::lock_guard guard(m_lock);
        for (auto& [id, t] : m_ticks)
            t();
    }

private:
    std::mutex m_lock;
    std::map<Subscription, std::function<void()>> m_ticks;
    Subscription m_next = 1;
};

inline StepKey sampleKey(std::string stepID = "upload")
{
    return StepKey { "6F1C3E2A-9B4D-4C1E-8A2B-3D4E5F607182", std::move(stepID), "upload.r2", 1,
        "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855", "opts", "dest", 1 };
}

inline std::string peerProgram()
{
    return KIVO_WORKFLOW_PEER;
}

}
