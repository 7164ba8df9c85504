/*
 * Stores workflow steps and file uses in an SQLite database that several processes share, and
 * decides who may work on a step. A claim makes its owner the holder of a lease that heartbeats
 * keep alive; later writes by that owner go through ownedRecord(), which gives nothing once the
 * lease has run out or passed to another. Each such check shares a transaction with the write that
 * depends on it, so no other process can step in between. File uses follow the same lease length
 * in a table of their own.
 */
#include "workflow/WorkflowStore.h"

#include "workflow/WorkflowNotificationCenter.h"

#include <sqlite3.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <ctime>
#include <fstream>

namespace kivo {

namespace {

// Step records count seconds from the reference date, while file_uses holds Unix seconds; this and
// unixSeconds() are the two directions of that conversion.
WorkflowDate referenceSeconds(std::chrono::system_clock::time_point time)
{
    return std::chrono::duration<double>(time.time_since_epoch()).count() - referenceDateOffset;
}

double unixSeconds(WorkflowDate reference)
{
    return reference + referenceDateOffset;
}

// user_version read as text: "0" without a row; unreadable text counts as absent.
std::optional<std::int64_t> readVersion(const std::string& text)
{
    if (text.empty())
        return std::nullopt;
    // The sign is skipped by hand because from_chars does not accept a leading plus: "+7" gives 7,
    // and "-3" is parsed as 3 and negated at the end.
    std::size_t start = (text[0] == '+' || text[0] == '-') ? 1 : 0;
    if (start == text.size())
        return std::nullopt;
    std::int64_t value = 0;
    auto begin = text.data() + start;
    auto [end, error] = std::from_chars(begin, text.data() + text.size(), value);
    // The whole text must be digits: "12x" stops before the end and counts as absent.
    if (error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return text[0] == '-' ? -value : value;
}

}

WorkflowStore::WallClock WorkflowStore::systemWallClock()
{
    return [] { return std::chrono::system_clock::now(); };
}

WorkflowStore::UptimeClock WorkflowStore::systemUptime()
{
    return [] {
        // CLOCK_BOOTTIME also counts time spent suspended, so a lease goes on ageing while the
        // machine sleeps. It starts again at each boot, so a reading means something only together
        // with bootID().
        timespec bootTime {};
        ::clock_gettime(CLOCK_BOOTTIME, &bootTime);
        return double(bootTime.tv_sec) + double(bootTime.tv_nsec) / 1e9;
    };
}

const std::string& WorkflowStore::bootID()
{
    // Read once per process; the kernel keeps the same id until the next boot.
    static const std::string id = [] {
        std::ifstream stream("/proc/sys/kernel/random/boot_id");
        std::string line;
        std::getline(stream, line);
        return line;
    }();
    return id;
}

std::string WorkflowStore::decimal(double value)
{
    // to_chars writes the shortest text that reads back as the same double and ignores the locale,
    // so a decimal comma can never reach SQL.
    char buffer[64];
    auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, end);
}

WorkflowStore::WorkflowStore(const std::filesystem::path& url, WallClock now, UptimeClock uptime)
    : m_now(std::move(now))
    , m_uptime(std::move(uptime))
    , m_notifier([] { WorkflowNotificationCenter::shared().post(); })
{
    sqlite3* db = nullptr;
    int result = sqlite3_open_v2(url.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX, nullptr);
    if (result != SQLITE_OK || !db) {
        // SQLite can hand back a connection even when opening fails, and that one must be closed
        // too.
        if (db)
            sqlite3_close(db);
        throw WorkflowError(WorkflowError::Case::database);
    }
    m_db = db;
    setBusyTimeout(std::chrono::milliseconds(busyTimeoutMilliseconds));
    try {
        // Checked before anything is written, so a database with a newer schema is left as it is.
        // createSchema() checks again inside the transaction, because another process may have set
        // the version in the meantime.
        auto version = userVersion();
        if (version >= 2)
            throw WorkflowError(WorkflowError::Case::schemaTooNew);
        transaction([this] { createSchema(); });
        // The switch to WAL comes after the transaction, since SQLite cannot change to or from WAL
        // inside one.
        execute("PRAGMA journal_mode=WAL");
        // In WAL mode NORMAL syncs at checkpoints, not at every commit: a crash of
        // the app never loses a commit and nothing can corrupt the file; only a
        // power loss may roll back the last commits, which the steps' recovery
        // rules (reconcile, attach, run again) already cover. Every commit waited
        // for a disk flush before, the largest cost of a claim-run-complete cycle.
        execute("PRAGMA synchronous=NORMAL");
    } catch (...) {
        // The destructor does not run for a constructor that throws, so the connection is closed
        // here.
        sqlite3_close(m_db);
        m_db = nullptr;
        throw;
    }
}

WorkflowStore::~WorkflowStore()
{
    if (m_db)
        sqlite3_close(m_db);
}

void WorkflowStore::setBusyTimeout(std::chrono::milliseconds timeout)
{
    // A negative timeout counts as zero, and zero installs no handler: a locked database then
    // fails at once with SQLITE_BUSY.
    m_busyTimeout = std::max(timeout, std::chrono::milliseconds::zero());
    sqlite3_busy_handler(m_db, m_busyTimeout.count() > 0 ? &WorkflowStore::busyWait : nullptr, this);
}

// SQLite's own busy handler sleeps 1, 2, 5, 10 ms and more between tries. The
// family's processes hold the write lock a tenth of a millisecond per commit,
// thousands of times a second: a writer that found it taken slept ten times
// longer than it had to wait, and four busy writers spent more time asleep than
// writing. This one tries again after 50 us, doubling up to 2 ms, until the busy
// timeout has passed since the first refusal, on the monotonic clock.
int WorkflowStore::busyWait(void* store, int attempt)
{
    auto* self = static_cast<WorkflowStore*>(store);
    const auto now = std::chrono::steady_clock::now();
    // SQLite counts attempt from 0 for each new wait, so the first call starts the clock for the
    // whole wait.
    if (attempt == 0)
        self->m_busySince = now;
    // Returning 0 makes SQLite give up and report the lock as busy; 1 makes it try again.
    if (now - self->m_busySince >= self->m_busyTimeout)
        return 0;
    // Attempts 0, 1 and 2 pause 50, 100 and 200 us, attempt 5 pauses 1600 us, and from attempt 6
    // the 3200 us are cut to 2000. Capping the exponent at 6 keeps the shift from overflowing in a
    // long wait.
    const std::chrono::nanoseconds pause = std::min(std::chrono::microseconds(50 << std::min(attempt, 6)),
        std::chrono::microseconds(2000));
    // Above zero because of the check before it; it keeps the last pause from running past the
    // timeout.
    const std::chrono::nanoseconds left = self->m_busyTimeout - (now - self->m_busySince);
    const auto sleep = std::min(pause, left);
    timespec delay { time_t(sleep.count() / 1'000'000'000), long(sleep.count() % 1'000'000'000) };
    // nanosleep writes the unslept rest back into delay, so a signal only interrupts the pause and
    // does not restart it.
    while (::nanosleep(&delay, &delay) != 0 && errno == EINTR) { }
    return 1;
}

std::int64_t WorkflowStore::userVersion()
{
    auto rows = execute("PRAGMA user_version");
    std::string text = rows.empty() || rows[0].empty() ? "0" : rows[0][0];
    return readVersion(text).value_or(0);
}

void WorkflowStore::createSchema()
{
    // Runs inside the constructor's transaction. Only version 0 gets tables; two processes opening
    // a new file at once are put in order by the write lock, and the second one finds version 1
    // and returns.
    auto version = userVersion();
    if (version >= 2)
        throw WorkflowError(WorkflowError::Case::schemaTooNew);
    if (version != 0)
        return;
    execute("CREATE TABLE steps (key TEXT PRIMARY KEY NOT NULL, record TEXT NOT NULL)");
    execute("CREATE TABLE configuration (id INTEGER PRIMARY KEY CHECK(id=1), payload TEXT NOT NULL)");
    execute("CREATE TABLE file_uses (path TEXT NOT NULL, owner TEXT NOT NULL, heartbeat REAL NOT NULL, PRIMARY KEY(path,owner))");
    // Set in the same transaction as the tables, so a failure part way rolls both back and the
    // next open starts again from 0.
    execute("PRAGMA user_version=1");
}

WorkflowStore::Rows WorkflowStore::execute(const std::string& sql, const std::vector<std::string>& parameters)
{
    // The statement is finalized on each way out, as an open one could keep a lock. SQL without a
    // statement, such as an empty text, prepares without an error but leaves it null, and is
    // thrown as a failure too.
    sqlite3_stmt* statement = nullptr;
    int result = sqlite3_prepare_v2(m_db, sql.c_str(), -1, &statement, nullptr);
    if (result != SQLITE_OK || !statement) {
        if (statement)
            sqlite3_finalize(statement);
        throw WorkflowError::sqlite(sqlite3_extended_errcode(m_db), "prepare " + sql);
    }
    for (std::size_t i = 0; i < parameters.size(); ++i) {
        // A parameter ends at its first NUL, as the family's other apps bind it.
        int bound = sqlite3_bind_text(statement, int(i + 1), parameters[i].c_str(), -1, SQLITE_TRANSIENT);
        if (bound != SQLITE_OK) {
            sqlite3_finalize(statement);
            throw WorkflowError::sqlite(bound, "bind");
        }
    }
    Rows rows;
    for (;;) {
        int step = sqlite3_step(statement);
        if (step == SQLITE_ROW) {
            int columns = sqlite3_column_count(statement);
            std::vector<std::string> row;
            row.reserve(std::size_t(columns));
            for (int c = 0; c < columns; ++c) {
                // The text is fetched before its length because column_text may convert the value,
                // and column_bytes then measures the converted form. NULL becomes an empty string,
                // so callers cannot tell the two apart.
                auto* text = sqlite3_column_text(statement, c);
                int length = sqlite3_column_bytes(statement, c);
                row.emplace_back(text ? std::string(reinterpret_cast<const char*>(text), std::size_t(length)) : std::string());
            }
            rows.push_back(std::move(row));
            continue;
        }
        if (step == SQLITE_DONE) {
            sqlite3_finalize(statement);
            return rows;
        }
        // Read before finalize, which can replace the connection's last error.
        int code = sqlite3_extended_errcode(m_db);
        sqlite3_finalize(statement);
        throw WorkflowError::sqlite(code, "step " + sql);
    }
}

void WorkflowStore::begin()
{
    // IMMEDIATE takes the write lock at the start, so what a transaction reads cannot be changed
    // by another writer before it writes. A plain BEGIN would let two processes both read a step
    // as free.
    execute("BEGIN IMMEDIATE");
}

void WorkflowStore::commit()
{
    execute("COMMIT");
}

void WorkflowStore::rollback() noexcept
{
    // Errors are dropped because SQLite may already have rolled back by itself, for example on a
    // full disk, and ROLLBACK then fails.
    try {
        execute("ROLLBACK");
    } catch (...) {
    }
}

std::int64_t WorkflowStore::totalChanges() const
{
    // A running total for the connection's lifetime, so only the difference between two readings
    // says whether rows changed.
    return sqlite3_total_changes64(m_db);
}

std::int64_t WorkflowStore::changes() const
{
    // Counts only the latest INSERT, UPDATE or DELETE, so it must be read before another one runs.
    return sqlite3_changes64(m_db);
}

std::optional<std::string> WorkflowStore::configurationPayload()
{
    auto rows = execute("SELECT payload FROM configuration WHERE id=1");
    if (rows.empty() || rows[0].empty())
        return std::nullopt;
    return rows[0][0];
}

WorkflowDate WorkflowStore::now() const
{
    return referenceSeconds(m_now());
}

bool WorkflowStore::isLive(const StepRecord& record, WorkflowDate now, double uptime) const
{
    if (record.state != StepState::running)
        return false;
    // The wall clock is the fallback for records without a usable boot-time stamp. A heartbeat
    // that lies in the future gives a negative age and counts as live.
    double age = now - record.heartbeat;
    // The boot-time stamp judges only the heartbeat it was taken with: a newer
    // heartbeat written by an app that kept the stamp unread wins over it.
    const bool stampIsCurrent = record.leaseHeartbeat && *record.leaseHeartbeat >= record.heartbeat;
    // Within one boot the uptime difference replaces the wall-clock age, so setting the clock
    // neither ends nor prolongs a lease: a stamp of 480 read at uptime 500 is 20 seconds old
    // whatever the date says.
    if (record.leaseBootID && record.leaseUptime && stampIsCurrent && *record.leaseBootID == bootID())
        age = uptime - *record.leaseUptime;
    return age <= leaseSeconds;
}

void WorkflowStore::stampLease(StepRecord& record)
{
    // Call it after setting heartbeat: leaseHeartbeat copies that value, and an older copy would
    // make isLive() ignore the stamp.
    record.leaseBootID = bootID();
    record.leaseUptime = m_uptime();
    record.leaseHeartbeat = record.heartbeat;
}

// Step records ------------------------------------------------------------

std::optional<StepRecord> WorkflowStore::record(const StepKey& key)
{
    auto rows = execute("SELECT record FROM steps WHERE key=?", { key.rowKey() });
    if (rows.empty())
        return std::nullopt;
    return StepRecord::decode(rows[0].empty() ? std::string() : rows[0][0]);
}

void WorkflowStore::upsert(const StepRecord& record)
{
    execute("INSERT INTO steps(key,record) VALUES(?,?) ON CONFLICT(key) DO UPDATE SET record=excluded.record",
        { record.key.rowKey(), record.encode() });
}

std::optional<StepRecord> WorkflowStore::ownedRecord(const StepKey& key, const std::string& owner)
{
    // An owner whose lease has run out gets nothing even when nobody else has claimed the step.
    // Callers must write in the same transaction, or the answer may be outdated by then.
    WorkflowDate now = this->now();
    double up = m_uptime();
    auto existing = record(key);
    if (!existing || existing->state != StepState::running || existing->owner != owner || !isLive(*existing, now, up))
        return std::nullopt;
    return existing;
}

Claim WorkflowStore::claimInTransaction(const StepKey& key, const std::string& owner)
{
    WorkflowDate now = this->now();
    double up = m_uptime();
    auto existing = record(key);
    // An ended step is never run again by a claim, and a live one is left to its holder, even if
    // that is the same owner. Everything else, such as a pending step or one whose lease ran out,
    // is taken over.
    if (existing && isEnded(existing->state))
        return Claim::completed(*existing);
    if (existing && isLive(*existing, now, up))
        return Claim::attached(*existing);
    StepRecord next;
    if (existing) {
        // A takeover keeps what the earlier attempt stored and counts on: attempt 2 becomes 3,
        // while a new step goes from 0 to 1.
        next = *existing;
    } else {
        next.key = key;
        next.heartbeat = next.updated = now;
        next.attempt = 0;
    }
    next.state = StepState::running;
    next.owner = owner;
    next.heartbeat = next.updated = now;
    next.attempt += 1;
    next.error.reset();
    next.leaseBootID = bootID();
    next.leaseUptime = up;
    next.leaseHeartbeat = next.heartbeat;
    upsert(next);
    return Claim::acquired();
}

void WorkflowStore::heartbeatInTransaction(const StepKey& key, const std::string& owner)
{
    // A late heartbeat cannot revive an expired lease; it throws leaseLost, so the worker learns
    // that another may take the step.
    auto owned = ownedRecord(key, owner);
    if (!owned)
        throw WorkflowError(WorkflowError::Case::leaseLost);
    owned->heartbeat = now();
    owned->updated = now();
    stampLease(*owned);
    upsert(*owned);
}

std::vector<StepRecord> WorkflowStore::allRecords()
{
    std::vector<StepRecord> records;
    // One record that fails to decode ends the whole read; allRecordsTolerant() keeps going and
    // notes the failure beside the row's key.
    for (auto& row : execute("SELECT record FROM steps"))
        records.push_back(StepRecord::decode(row.empty() ? std::string() : row[0]));
    return records;
}

std::vector<WorkflowStore::DecodedRow> WorkflowStore::allRecordsTolerant()
{
    std::vector<DecodedRow> decoded;
    for (auto& row : execute("SELECT key,record FROM steps")) {
        DecodedRow entry;
        entry.rowKey = row[0];
        try {
            entry.record = StepRecord::decode(row[1]);
        } catch (const std::exception& error) {
            entry.failure = error.what();
        }
        decoded.push_back(std::move(entry));
    }
    return decoded;
}

std::vector<std::string> WorkflowStore::livePaths(WorkflowDate now)
{
    // Removes expired uses first, so what remains is live; a use exactly leaseSeconds old stays,
    // as in isLive(). The column is REAL, so SQLite compares the bound text as a number. A path
    // used by two owners is returned twice.
    execute("DELETE FROM file_uses WHERE heartbeat<?", { decimal(unixSeconds(now) - leaseSeconds) });
    std::vector<std::string> paths;
    for (auto& row : execute("SELECT path FROM file_uses"))
        paths.push_back(row[0]);
    return paths;
}

Claim WorkflowStore::claim(const StepKey& key, const std::string& owner)
{
    return transaction([&] { return claimInTransaction(key, owner); });
}

void WorkflowStore::heartbeat(const StepKey& key, const std::string& owner)
{
    transaction([&] { heartbeatInTransaction(key, owner); });
}

void WorkflowStore::finish(const StepKey& key, const std::string& owner, StepState endState, std::optional<std::string> error)
{
    // Success is refused here because it needs a result and goes through commitSuccess().
    if (endState != StepState::failed && endState != StepState::cancelled && endState != StepState::outcomeUnknown)
        throw WorkflowError(WorkflowError::Case::database);
    transaction([&] {
        auto owned = ownedRecord(key, owner);
        if (!owned)
            throw WorkflowError(WorkflowError::Case::leaseLost);
        owned->state = endState;
        owned->error = std::move(error);
        owned->updated = now();
        // An ended step no longer uses its files, so its list is emptied in the same write as the
        // state.
        owned->inUsePaths.clear();
        upsert(*owned);
    });
}

std::optional<StepRecord> WorkflowStore::commitSuccess(const StepKey& key, const std::string& owner, const StepResult& result)
{
    return transaction([&]() -> std::optional<StepRecord> {
        // A lost lease gives nothing here instead of throwing, and the result is not stored.
        // Otherwise the caller gets the record just as it was written.
        auto owned = ownedRecord(key, owner);
        if (!owned)
            return std::nullopt;
        owned->state = StepState::succeeded;
        owned->result = result;
        owned->updated = now();
        owned->verified = now();
        owned->inUsePaths.clear();
        upsert(*owned);
        return owned;
    });
}

bool WorkflowStore::succeed(const StepKey& key, const std::string& owner, const StepResult& result)
{
    return commitSuccess(key, owner, result).has_value();
}

void WorkflowStore::acknowledge(const StepKey& key, const std::string& owner, const HandoffAcknowledgment& acknowledgment)
{
    transaction([&] {
        auto owned = ownedRecord(key, owner);
        if (!owned)
            throw WorkflowError(WorkflowError::Case::leaseLost);
        // The step stays running and its lease is not renewed; waitForAcknowledgment() finds this
        // value on its next read.
        owned->acknowledgment = acknowledgment;
        owned->updated = now();
        upsert(*owned);
    });
}

void WorkflowStore::setPresentation(const StepKey& key, const std::string& owner, std::vector<std::string> inUsePaths,
    std::optional<std::string> sourceBundleID, std::optional<std::string> targetBundleID,
    std::optional<std::string> presentationOwner)
{
    transaction([&] {
        auto owned = ownedRecord(key, owner);
        if (!owned)
            throw WorkflowError(WorkflowError::Case::leaseLost);
        // All four values are replaced together, so an argument without a value clears what was
        // stored.
        owned->inUsePaths = std::move(inUsePaths);
        owned->sourceBundleID = std::move(sourceBundleID);
        owned->targetBundleID = std::move(targetBundleID);
        owned->presentationOwner = std::move(presentationOwner);
        upsert(*owned);
    });
}

void WorkflowStore::invalidateResult(const StepRecord& asRead)
{
    transaction([&] {
        auto stored = record(asRead.key);
        // Acts only if the stored record still equals the one the caller judged; if anyone has
        // changed it since, the newer state stands and nothing is written.
        if (!stored || !(*stored == asRead) || stored->state != StepState::succeeded)
            return;
        stored->state = StepState::pending;
        stored->result.reset();
        stored->updated = now();
        // The next claim() adds one, so the rerun counts as attempt 1.
        stored->attempt = 0;
        upsert(*stored);
    });
}

void WorkflowStore::registerUse(const std::vector<std::string>& paths, const std::string& owner)
{
    // One transaction for the list, so either all paths are registered or none. Registering a path
    // again for the same owner only renews its heartbeat.
    transaction([&] {
        for (const auto& path : paths)
            execute("INSERT INTO file_uses(path,owner,heartbeat) VALUES(?,?,?) ON CONFLICT(path,owner) DO UPDATE SET "
                    "heartbeat=excluded.heartbeat",
                { path, owner, decimal(unixSeconds(now())) });
    });
}

void WorkflowStore::renewUses(const std::string& owner)
{
    transaction([&] {
        std::string renewed = decimal(unixSeconds(now()));
        std::string threshold = decimal(unixSeconds(now()) - leaseSeconds);
        // Only uses still within the lease are renewed; expired ones stay expired, as another
        // process may already have dropped them.
        execute("UPDATE file_uses SET heartbeat=? WHERE owner=? AND heartbeat>=?", { renewed, owner, threshold });
        // No row renewed means the owner has no live use left, which includes an owner that never
        // registered one.
        if (changes() == 0)
            throw WorkflowError(WorkflowError::Case::leaseLost);
    });
}

void WorkflowStore::releaseUse(const std::vector<std::string>& paths, const std::string& owner)
{
    transaction([&] {
        // Only this owner's rows go, so the path stays in use for others; a row already gone is no
        // error.
        for (const auto& path : paths)
            execute("DELETE FROM file_uses WHERE path=? AND owner=?", { path, owner });
    });
}

std::optional<StepRecord> WorkflowStore::currentRecord(const StepKey& key)
{
    std::lock_guard guard(m_lock);
    return record(key);
}

std::optional<HandoffAcknowledgment> WorkflowStore::waitForAcknowledgment(const StepKey& key,
    std::chrono::nanoseconds timeout, TaskCancellation& task, WorkflowSleeper& sleeper)
{
    // Measured on the uptime clock, so changes of the wall clock do not move the deadline.
    const double deadline = m_uptime() + std::chrono::duration<double>(timeout).count();
    for (;;) {
        if (task.isCancelled())
            throw WorkflowCancelled();
        // Read before the deadline is checked, so even a zero timeout looks once. With 250 ms and
        // full 100 ms sleeps, the reads fall at about 0, 100, 200 and 300 ms, and the last one
        // ends the wait.
        auto current = currentRecord(key);
        if (current && current->acknowledgment)
            return current->acknowledgment;
        if (m_uptime() >= deadline)
            return std::nullopt;
        sleeper.sleepFor(std::chrono::milliseconds(100), task);
    }
}

}
