// The test support's store of fixture files (a movie ffmpeg takes seconds to
// draw): made once for all of a binary's test processes, a copy for each caller.
#include "testsupport/FileContents.h"
#include "testsupport/MadeOnce.h"
#include "testsupport/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <thread>

namespace fs = std::filesystem;

namespace madeOnceTestLocal {

using kivo::test::copyMadeOnce;
using kivo::test::readFile;

// A maker that writes `bytes` and counts its runs.
struct CountingMaker {
    std::string bytes = "made";
    // Shared, because the function from make() holds its own copy of the pointer: its runs are
    // counted here wherever that function is copied to.
    std::shared_ptr<std::atomic<int>> runs = std::make_shared<std::atomic<int>>(0);
    std::function<bool(const fs::path&)> make() const
    {
        // Captures copies and not this object, so the function stays valid after the maker is gone
        // and writes the bytes as they were when make() was called.
        return [bytes = bytes, runs = runs](const fs::path& file) {
            ++*runs;
            std::ofstream(file, std::ios::binary) << bytes;
            return true;
        };
    }
};

class MadeOnce : public testing::Test {
protected:
    // Each test has a fixture object of its own and so a store of its own; the key "movie 4 s" can
    // be used again in test after test without meeting a file made earlier.
    kivo::test::TemporaryFolder store;
    kivo::test::TemporaryFolder callers;
};

TEST_F(MadeOnce, IsMadeOnceAndEachCallerGetsACopyOfItsOwn)
{
    CountingMaker maker;
    ASSERT_TRUE(copyMadeOnce(store.path(), "movie 4 s", callers / "first.mp4", maker.make()));
    ASSERT_TRUE(copyMadeOnce(store.path(), "movie 4 s", callers / "second.mp4", maker.make()));
    EXPECT_EQ(*maker.runs, 1);
    EXPECT_EQ(readFile(callers / "second.mp4"), "made");

    // A caller cuts its copy: the next one gets the file as it was made.
    std::ofstream(callers / "first.mp4", std::ios::binary | std::ios::trunc) << "cut";
    // Were first.mp4 a link to the stored file and not a copy, the truncation above would have cut
    // the stored file too, and this call would hand out "cut".
    ASSERT_TRUE(copyMadeOnce(store.path(), "movie 4 s", callers / "third.mp4", maker.make()));
    EXPECT_EQ(readFile(callers / "third.mp4"), "made");
    EXPECT_EQ(*maker.runs, 1);
}

TEST_F(MadeOnce, AnotherKeyOrExtensionIsAnotherFile)
{
    CountingMaker four { "four" };
    CountingMaker two { "two" };
    CountingMaker mkv { "mkv" };
    ASSERT_TRUE(copyMadeOnce(store.path(), "movie 4 s", callers / "a.mp4", four.make()));
    ASSERT_TRUE(copyMadeOnce(store.path(), "movie 2 s", callers / "b.mp4", two.make()));
    // The same key as a.mp4 with another extension: a store that went by the key alone would hand
    // out "four" here.
    ASSERT_TRUE(copyMadeOnce(store.path(), "movie 4 s", callers / "c.mkv", mkv.make()));
    EXPECT_EQ(readFile(callers / "a.mp4"), "four");
    EXPECT_EQ(readFile(callers / "b.mp4"), "two");
    EXPECT_EQ(readFile(callers / "c.mkv"), "mkv");
    // The contents above show that each maker ran at least once, so a sum of 3 means once each.
    EXPECT_EQ(*four.runs + *two.runs + *mkv.runs, 3);
}

TEST_F(MadeOnce, AnotherProcessTakesTheFileMadeBefore)
{
    CountingMaker maker;
    ASSERT_TRUE(copyMadeOnce(store.path(), "movie 4 s", callers / "parent.mp4", maker.make()));
    const pid_t child = ::fork();
    ASSERT_NE(child, -1);
    // The child leaves through _exit, which runs no destructors, so its copies of the two folder
    // objects cannot remove the files the parent still needs, and it does not go on to run the
    // remaining tests. Its result travels as the exit status, since a failed expectation in the
    // child would not be recorded in the parent.
    if (child == 0) {
        // A maker that fails: the child has the file only if it took the one made before.
        const bool copied = copyMadeOnce(store.path(), "movie 4 s", callers / "child.mp4", [](const fs::path&) { return false; });
        ::_exit(copied ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // The status holds an exit code only if the child ended by itself and not by a signal.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the other process made the file again";
    EXPECT_EQ(readFile(callers / "child.mp4"), "made");
}

TEST_F(MadeOnce, AFailedMakeKeepsNothingAndTheNextCallerMakesItAgain)
{
    int failedRuns = 0;
    const auto failing = [&](const fs::path& file) {
        ++failedRuns;
        std::ofstream(file, std::ios::binary) << "half a mo"; // written in part, then given up
        return false;
    };
    EXPECT_FALSE(copyMadeOnce(store.path(), "movie 4 s", callers / "first.mp4", failing));
    EXPECT_FALSE(fs::exists(callers / "first.mp4"));
    CountingMaker maker;
    ASSERT_TRUE(copyMadeOnce(store.path(), "movie 4 s", callers / "second.mp4", maker.make()));
    EXPECT_EQ(failedRuns, 1);
    EXPECT_EQ(*maker.runs, 1);
    // "half a mo" here would mean that the failed maker's partial file had been kept and handed
    // out.
    EXPECT_EQ(readFile(callers / "second.mp4"), "made");
}

TEST_F(MadeOnce, ACallerThatAsksWhileAnotherMakesItWaitsForThatFile)
{
    std::mutex guard;
    std::condition_variable changed;
    bool making = false;
    bool secondAsked = false;
    // Atomic, because both threads would run the maker at the same time if the second call did not
    // wait.
    std::atomic<int> runs = 0;
    const auto slowMaker = [&](const fs::path& file) {
        ++runs;
        std::unique_lock lock(guard);
        making = true;
        changed.notify_all();
        // Still making when the second caller has started asking.
        changed.wait(lock, [&] { return secondAsked; });
        std::ofstream(file, std::ios::binary) << "made";
        return true;
    };
    std::thread first([&] { EXPECT_TRUE(copyMadeOnce(store.path(), "movie 4 s", callers / "first.mp4", slowMaker)); });
    {
        // The second thread starts only once the first is inside the maker. Started earlier, it
        // could get there first and find secondAsked already true, with nothing to wait for.
        std::unique_lock lock(guard);
        changed.wait(lock, [&] { return making; });
    }
    std::thread second([&] {
        {
            // The lock is dropped before the call below. The maker needs it to wake from its wait,
            // so holding it while waiting for the maker's file would block both threads for good.
            const std::lock_guard lock(guard);
            // Set before the call and not after it, since the call is expected to block until the
            // maker is done.
            secondAsked = true;
            changed.notify_all();
        }
        EXPECT_TRUE(copyMadeOnce(store.path(), "movie 4 s", callers / "second.mp4", slowMaker));
    });
    // Both threads use this test's local variables by reference, so they have to end before the
    // test does, and before the results are read.
    first.join();
    second.join();
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(readFile(callers / "second.mp4"), "made");
}

} // namespace madeOnceTestLocal
