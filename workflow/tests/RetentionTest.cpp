/*
 * Runs the retention sweep on real files and a real SQLite store in a temporary folder, with the
 * clocks supplied by the test. Files and step records get ages counted back from the store's
 * clock, pass() makes one sweep, and the tests look at what is left. What may stay is decided by
 * age, by leases, by the paths of live records and by folders named in the call. The last test
 * runs the repeating Retention::run on a thread, with a sleeper that blocks until the task is
 * cancelled.
 */
#include "WorkflowTestSupport.h"

#include "testsupport/TemporaryFolder.h"
#include "workflow/Retention.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <future>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include <sys/stat.h>
#include <fcntl.h>

using namespace kivo;
using namespace kivo::test;
using namespace std::chrono_literals;

namespace {

class RetentionTest : public testing::Test {
protected:
    RetentionTest()
    {
        store->setChangeNotifier([] {});
        std::filesystem::create_directories(staging);
        std::filesystem::create_directories(folder / "inbox");
    }
    // A staged file whose content changed the given number of seconds before now.
    std::filesystem::path staged(const std::string& relative, double age)
    {
        auto path = folder.write("staging/" + relative, "bytes");
        // The store's clock counts from its own reference date and file times from the Unix epoch;
        // the offset converts between them.
        double when = store->now() + referenceDateOffset - age;
        // Splits the time into whole seconds and nanoseconds, so 1000.25 becomes 1000 and
        // 250000000. Access and modification time get the same value.
        timespec times[2] = { { time_t(when), long((when - double(time_t(when))) * 1e9) },
            { time_t(when), long((when - double(time_t(when))) * 1e9) } };
        ::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW);
        return path;
    }
    void pass(const std::vector<std::string>& extra = {}) { Retention::sweepPass(*store, staging, store->now(), extra); }
    // Stores the record and also returns it, so that a test can add paths or a result to the copy
    // and upsert it again under the same key.
    StepRecord record(const std::string& step, StepState state, double heartbeatAge, double updatedAge)
    {
        StepRecord r;
        r.key = sampleKey(step);
        r.state = state;
        r.owner = "o";
        r.heartbeat = store->now() - heartbeatAge;
        r.updated = store->now() - updatedAge;
        r.attempt = 1;
        store->transaction([&] { store->upsert(r); });
        return r;
    }
    // Counts raw rows without decoding them, so a damaged row counts too.
    int rows() { return int(store->execute("SELECT * FROM steps").size()); }

    // The order matters: staging and store are built from folder and time, which must exist first.
    // Members are destroyed in reverse, so the fixture lets go of the store before the folder.
    TemporaryFolder folder;
    TestTime time;
    std::filesystem::path staging = folder / "staging";
    std::shared_ptr<WorkflowStore> store = std::make_shared<WorkflowStore>(folder / "workflow.sqlite", time.wall(), time.uptime());
};

// The limit is exclusive: at exactly 86400 seconds a file stays, and one second more removes it.
TEST_F(RetentionTest, OldUnprotectedFilesGoAndTheOneDayBoundaryStays)
{
    auto old = staged("a/old.png", 86401);
    auto boundary = staged("a/boundary.png", 86400);
    auto fresh = staged("b/fresh.png", 10);
    pass();
    EXPECT_FALSE(std::filesystem::exists(old));
    EXPECT_TRUE(std::filesystem::exists(boundary));
    EXPECT_TRUE(std::filesystem::exists(fresh));
}

// The files are all 90000 seconds old, past the one-day limit, so whatever survives does so
// through protection alone.
TEST_F(RetentionTest, LeasesLiveRecordsAndProtectedFoldersKeepFiles)
{
    auto leased = staged("leased.png", 90000);
    auto inUse = staged("live/in-use.png", 90000);
    auto sibling = staged("live/sibling.png", 90000);
    auto underFolder = staged("held/deep/file.png", 90000);
    auto staleRecordFile = staged("stale/file.png", 90000);
    store->registerUse({ leased.string() }, "lease.owner");
    // A running record protects its paths only while its heartbeat is recent. The pair at 59 and
    // 61 seconds puts the limit between them.
    auto live = record("live", StepState::running, 59, 59);
    // Record paths are relative to the staging folder, while the lease above names its file by
    // full path; both must match what the sweep finds.
    live.inUsePaths = { "live/in-use.png" };
    store->transaction([&] { store->upsert(live); });
    auto stale = record("stale", StepState::running, 61, 61);
    stale.inUsePaths = { "stale/file.png" };
    store->transaction([&] { store->upsert(stale); });
    pass({ "held" });
    EXPECT_TRUE(std::filesystem::exists(leased));
    EXPECT_TRUE(std::filesystem::exists(inUse));
    EXPECT_FALSE(std::filesystem::exists(sibling)); // not itself protected
    EXPECT_TRUE(std::filesystem::exists(underFolder));
    EXPECT_FALSE(std::filesystem::exists(staleRecordFile));
    EXPECT_TRUE(std::filesystem::exists(staging / "live")); // holds a protected path
    EXPECT_FALSE(std::filesystem::exists(staging / "stale")); // emptied and removed in the same pass
}

TEST_F(RetentionTest, LinksAreNeverFollowedNorRemoved)
{
    auto outside = folder.write("outside/keep.png", "precious");
    std::filesystem::create_symlink(outside, staging / "link.png");
    std::filesystem::create_directory_symlink(folder / "outside", staging / "linked-folder");
    ::utimensat(AT_FDCWD, outside.c_str(), nullptr, 0);
    // One second after the Unix epoch makes the target far too old to keep, so a sweep that
    // followed either link would delete it.
    timespec old[2] = { { 1, 0 }, { 1, 0 } };
    ::utimensat(AT_FDCWD, outside.c_str(), old, 0);
    pass();
    EXPECT_TRUE(std::filesystem::is_symlink(staging / "link.png"));
    EXPECT_TRUE(std::filesystem::is_symlink(staging / "linked-folder"));
    EXPECT_TRUE(std::filesystem::exists(outside));
}

TEST_F(RetentionTest, StagingRootThatIsALinkIsNotSwept)
{
    auto elsewhere = folder / "elsewhere";
    std::filesystem::create_directories(elsewhere);
    auto victim = folder.write("elsewhere/victim.png", "x");
    timespec old[2] = { { 1, 0 }, { 1, 0 } };
    ::utimensat(AT_FDCWD, victim.c_str(), old, 0);
    auto linkedStaging = folder / "linked-staging";
    std::filesystem::create_directory_symlink(elsewhere, linkedStaging);
    // Called directly because pass() always sweeps the fixture's own staging folder. The victim is
    // old and unprotected, so only the link at the root keeps it.
    Retention::sweepPass(*store, linkedStaging, store->now(), {});
    EXPECT_TRUE(std::filesystem::exists(victim));
}

// Records last seven days, 604800 seconds, again with the exact limit kept. A running state
// doesn't save a record whose heartbeat is long stale, but a lease on a path in its result does.
TEST_F(RetentionTest, OldRecordsGoUnlessTheirPathsAreHeld)
{
    record("old", StepState::failed, 700000, 604801);
    record("boundary", StepState::failed, 700000, 604800);
    record("oldStaleRunning", StepState::running, 700000, 604801);
    auto held = record("held", StepState::succeeded, 700000, 604801);
    held.result = StepResult { { "artifact.png" }, {}, {}, {}, 1, {} };
    store->transaction([&] { store->upsert(held); });
    store->registerUse({ "artifact.png" }, "lease");
    pass();
    EXPECT_FALSE(store->currentRecord(sampleKey("old")));
    EXPECT_TRUE(store->currentRecord(sampleKey("boundary")));
    EXPECT_FALSE(store->currentRecord(sampleKey("oldStaleRunning")));
    EXPECT_TRUE(store->currentRecord(sampleKey("held")));
}

// A damaged row must not end retention for the rest of the process's life.
TEST_F(RetentionTest, RecordThatDoesNotDecodeIsSkippedAndTheSweepGoesOn)
{
    record("old", StepState::failed, 700000, 604801);
    // Written with plain SQL, since upsert takes a StepRecord and couldn't produce a state that
    // doesn't exist.
    store->execute("INSERT INTO steps VALUES('garbage','{\"state\":\"sideways\"}')");
    auto old = staged("old.png", 90000);
    EXPECT_NO_THROW(pass());
    EXPECT_FALSE(std::filesystem::exists(old));
    EXPECT_FALSE(store->currentRecord(sampleKey("old")));
    EXPECT_EQ(rows(), 1); // the damaged row is left for a person to look at
    EXPECT_NO_THROW(pass());
}

TEST_F(RetentionTest, ProtectionRule)
{
    std::set<std::string> set { "/s/a/b" };
    EXPECT_TRUE(Retention::isProtected("/s/a/b", set));
    EXPECT_TRUE(Retention::isProtected("/s/a/b/c", set));
    EXPECT_TRUE(Retention::isProtected("/s/a", set));
    // Paths are compared by whole components: "/s/a/bc" begins with the text of "/s/a/b" but is a
    // different entry. Folders above a protected path count as protected too, or the sweep could
    // remove the folder that holds it.
    EXPECT_FALSE(Retention::isProtected("/s/a/bc", set));
    EXPECT_EQ(Retention::standardise("/s", "x/../y/./z"), "/s/y/z");
    EXPECT_EQ(Retention::standardise("/s", "/abs/p"), "/abs/p");
}

// A sleeper that waits only for its task's cancellation or for release(), and
// tells which ended each sleep. release() lets a run that missed its
// cancellation fail the test instead of hanging it; a run that keeps going
// after its sleeps end is stopped by an exception at the third sleep.
class RetentionWaitSleeper final : public WorkflowSleeper {
public:
    enum class Ending { cancelled, released };

    bool sleepFor(std::chrono::nanoseconds, TaskCancellation& task) override
    {
        // Taking and dropping the lock before the notify closes a gap: otherwise the notify could
        // fall between the waiter's check of isCancelled() and its wait, and be lost.
        auto waker = task.addWaker([this] {
            { std::lock_guard guard(m_lock); }
            m_changed.notify_all();
        });
        std::unique_lock guard(m_lock);
        if (++m_entries > 2) {
            // The waker takes m_lock too, so the lock is released before removeWaker here and at
            // the normal end. The waker captures this and must not stay registered once the sleep
            // is over, hence the removal before the throw.
            guard.unlock();
            task.removeWaker(waker);
            throw std::runtime_error("the run slept again after its wait ended");
        }
        // Wakes waitForFirstSleep(), which waits on the same condition variable as the sleep
        // itself; that is why notify_all is used throughout.
        m_changed.notify_all();
        m_changed.wait(guard, [&] { return task.isCancelled() || m_released; });
        // If both have happened by the time it wakes, cancellation is what gets recorded.
        m_endings.push_back(task.isCancelled() ? Ending::cancelled : Ending::released);
        guard.unlock();
        task.removeWaker(waker);
        return false;
    }
    // Its sleeps end only by cancellation or release, never by a time.
    std::chrono::nanoseconds now() override { return {}; }
    void waitForFirstSleep()
    {
        std::unique_lock guard(m_lock);
        // Waits for a count and not for a signal, so it returns at once if the sleep began before
        // the call.
        m_changed.wait(guard, [&] { return m_entries >= 1; });
    }
    void release()
    {
        { std::lock_guard guard(m_lock); m_released = true; }
        m_changed.notify_all();
    }
    std::vector<Ending> endings()
    {
        std::lock_guard guard(m_lock);
        return m_endings;
    }
    int entries()
    {
        std::lock_guard guard(m_lock);
        return m_entries;
    }

private:
    // Guards the count, the release flag and the endings, which the run's thread and the test's
    // thread share.
    std::mutex m_lock;
    std::condition_variable m_changed;
    int m_entries = 0;
    bool m_released = false;
    std::vector<Ending> m_endings;
};

TEST_F(RetentionTest, CancelledTaskStopsDuringTheWait)
{
    TaskCancellation task;
    RetentionWaitSleeper sleeper;
    std::promise<std::string> finished;
    auto outcome = finished.get_future();
    std::thread runner([&] {
        // An exception that left the thread function would end the whole process, so its message
        // is handed over through the promise and fails the comparison with "returned" instead.
        try {
            Retention::run(*store, staging, Retention::passInterval, task, sleeper);
            finished.set_value("returned");
        } catch (const std::exception& error) {
            finished.set_value(error.what());
        }
    });
    // Cancelling only after the sleep has begun makes sure that the wait is interrupted, and not a
    // run that was cancelled before it got there.
    sleeper.waitForFirstSleep();
    task.cancel();
    // A generous bound that only a broken run reaches: then the sleep is
    // ended from outside, and the test fails instead of hanging.
    const bool stopped = outcome.wait_for(60s) == std::future_status::ready;
    // Must come before join(), which would otherwise wait for a thread that nothing wakes.
    if (!stopped)
        sleeper.release();
    runner.join();
    EXPECT_TRUE(stopped) << "the run went on sleeping after its task was cancelled";
    EXPECT_EQ(outcome.get(), "returned");
    // One ending, by cancellation, and one entry together show that the run returned from its
    // first wait and didn't start another.
    EXPECT_EQ(sleeper.endings(), std::vector<RetentionWaitSleeper::Ending> { RetentionWaitSleeper::Ending::cancelled });
    EXPECT_EQ(sleeper.entries(), 1);
}

}
