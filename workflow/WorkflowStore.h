#pragma once

#include "Platform/CancellationToken.h"
#include "workflow/StepRecord.h"
#include "workflow/TaskCancellation.h"
#include "workflow/WorkflowError.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

struct sqlite3;

namespace kivo {

// The family's shared "workflow.sqlite": one connection, immediate write
// transactions under a per-object lock, a change broadcast after every write
// that changed rows. Nothing is cached; every call goes to the database.
class WorkflowStore {
public:
    using WallClock = std::function<std::chrono::system_clock::time_point()>;
    // Seconds on the machine's boot-time clock: shared by every process, never steps.
    using UptimeClock = std::function<double()>;
    using Rows = std::vector<std::vector<std::string>>;

    static constexpr double leaseSeconds = 60.0;
    static constexpr int busyTimeoutMilliseconds = 5000;

    // Throws WorkflowError: database when the file cannot be opened, schemaTooNew
    // for a file of a newer program, sqlite for a failing statement.
    explicit WorkflowStore(const std::filesystem::path& url, WallClock now = systemWallClock(),
        UptimeClock uptime = systemUptime());
    ~WorkflowStore();
    WorkflowStore(const WorkflowStore&) = delete;
    WorkflowStore& operator=(const WorkflowStore&) = delete;

    static WallClock systemWallClock();
    static UptimeClock systemUptime();
    static const std::string& bootID();

    // One statement, text parameters bound to ?1, ?2...; no lock, no transaction.
    Rows execute(const std::string& sql, const std::vector<std::string>& parameters = {});

    // Runs body inside one BEGIN IMMEDIATE transaction under lock(); posts the
    // change broadcast after a COMMIT that changed rows.
    template<class Body>
    auto transaction(Body&& body) -> decltype(body());

    std::optional<std::string> configurationPayload();
    std::mutex& lock() { return m_lock; }

    // The store's clock as seconds since 2001-01-01, read afresh at every call.
    WorkflowDate now() const;
    double uptime() const { return m_uptime(); }
    // Replaces the broadcast (tests count posts with it).
    void setChangeNotifier(std::function<void()> notifier) { m_notifier = std::move(notifier); }
    // How long a statement waits for another connection's write lock before it
    // fails busy; busyTimeoutMilliseconds from the open on. Tests shorten it.
    void setBusyTimeout(std::chrono::milliseconds timeout);
    std::chrono::milliseconds busyTimeout() const { return m_busyTimeout; }

    // Inside a caller's transaction.
    std::optional<StepRecord> record(const StepKey& key);
    void upsert(const StepRecord& record);
    std::optional<StepRecord> ownedRecord(const StepKey& key, const std::string& owner);
    Claim claimInTransaction(const StepKey& key, const std::string& owner);
    void heartbeatInTransaction(const StepKey& key, const std::string& owner);
    std::vector<StepRecord> allRecords();
    // Every row with the text that failed to decode, for callers that must go on past one bad row.
    struct DecodedRow {
        std::string rowKey;
        std::optional<StepRecord> record;
        std::string failure;
    };
    std::vector<DecodedRow> allRecordsTolerant();
    std::vector<std::string> livePaths(WorkflowDate now);

    // Each its own write transaction.
    Claim claim(const StepKey& key, const std::string& owner);
    void heartbeat(const StepKey& key, const std::string& owner);
    void finish(const StepKey& key, const std::string& owner, StepState endState, std::optional<std::string> error);
    std::optional<StepRecord> commitSuccess(const StepKey& key, const std::string& owner, const StepResult& result);
    bool succeed(const StepKey& key, const std::string& owner, const StepResult& result);
    void acknowledge(const StepKey& key, const std::string& owner, const HandoffAcknowledgment& acknowledgment);
    void setPresentation(const StepKey& key, const std::string& owner, std::vector<std::string> inUsePaths,
        std::optional<std::string> sourceBundleID, std::optional<std::string> targetBundleID,
        std::optional<std::string> presentationOwner);
    void invalidateResult(const StepRecord& asRead);
    void registerUse(const std::vector<std::string>& paths, const std::string& owner);
    void renewUses(const std::string& owner);
    void releaseUse(const std::vector<std::string>& paths, const std::string& owner);

    // Under lock, without a transaction.
    std::optional<StepRecord> currentRecord(const StepKey& key);
    // Polls every 100 ms until the receiver answers or the time-out has passed on
    // the store's boot-time clock (which never steps); sleeps through the sleeper,
    // so a cancelled task wakes at once and throws WorkflowCancelled.
    std::optional<HandoffAcknowledgment> waitForAcknowledgment(const StepKey& key, std::chrono::nanoseconds timeout,
        TaskCancellation& task, WorkflowSleeper& sleeper = WorkflowSleeper::system());

    // Whether a running record's owner has beaten within the lease: by the boot-time
    // clock when the record was written on this boot, else by the wall clock.
    bool isLive(const StepRecord& record, WorkflowDate now, double uptime) const;

    // Shortest decimal text that reads back as the same double.
    static std::string decimal(double value);

private:
    void begin();
    void commit();
    void rollback() noexcept;
    std::int64_t totalChanges() const;
    std::int64_t changes() const;
    void stampLease(StepRecord& record);
    void createSchema();
    std::int64_t userVersion();

    std::mutex m_lock;
    sqlite3* m_db = nullptr;
    WallClock m_now;
    UptimeClock m_uptime;
    std::function<void()> m_notifier;
    std::chrono::milliseconds m_busyTimeout { busyTimeoutMilliseconds };
    // When the connection first found the database locked in its current wait;
    // touched only by SQLite's busy callback, under the connection's mutex.
    std::chrono::steady_clock::time_point m_busySince;
    static int busyWait(void* store, int attempt);
};

template<class Body>
auto WorkflowStore::transaction(Body&& body) -> decltype(body())
{
    std::lock_guard guard(m_lock);
    begin();
    std::int64_t before = totalChanges();
    try {
        if constexpr (std::is_void_v<decltype(body())>) {
            body();
            commit();
            if (totalChanges() != before)
                m_notifier();
        } else {
            auto result = body();
            commit();
            if (totalChanges() != before)
                m_notifier();
            return result;
        }
    } catch (...) {
        rollback();
        throw;
    }
}

}
