#pragma once

#include "workflow/TaskCancellation.h"
#include "workflow/WorkflowStore.h"

#include <chrono>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace kivo {

// Sweeps what nobody can need any more out of the shared container: old staged
// files, empty folders, expired envelopes and old step records, never anything a
// live step or a live file lease still uses.
class Retention {
public:
    static constexpr std::chrono::seconds passInterval { 60 };
    static constexpr double stagedFileAge = 86400.0;
    static constexpr double recordAge = 604800.0;
    static constexpr const char* unavailableMessage = "Kivo shared workflow retention unavailable";

    // The background task; cancelling it (or dropping the handle) stops it.
    class Task {
    public:
        Task() = default;
        ~Task();
        Task(Task&&) = delete;
        void cancel();
        void wait();

    private:
        friend class Retention;
        TaskCancellation m_cancellation;
        std::thread m_thread;
    };

    static std::unique_ptr<Task> schedule(const std::string& groupIdentifier);
    // Passes until an error or cancellation; an error is logged once and ends it.
    static void run(WorkflowStore& store, const std::filesystem::path& staging, std::chrono::nanoseconds interval,
        TaskCancellation& task, WorkflowSleeper& sleeper = WorkflowSleeper::system());
    static void sweepPass(WorkflowStore& store, const std::filesystem::path& staging, WorkflowDate now,
        const std::vector<std::string>& extraProtected);
    // Inside the caller's transaction.
    static void sweep(WorkflowStore& store, WorkflowDate now, const std::vector<std::string>& extraProtected,
        const std::filesystem::path& staging);

    static std::filesystem::path standardise(const std::filesystem::path& staging, const std::string& path);
    static bool isProtected(const std::filesystem::path& path, const std::set<std::string>& protectedSet);
};

}
