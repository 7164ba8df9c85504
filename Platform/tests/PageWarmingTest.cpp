#include "Platform/PagePopulation.h"
#include "Platform/PageWarming.h"
#include "Platform/tests/FreshPages.h"

#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

using namespace kivo;

// Every page the range touches is in once finish() returns, the partial first
// and last ones and the short last chunk included, none outside it; what the
// memory held is still there, byte for byte. Where the system refuses the
// advice (an old kernel), the writes alone bring the pages in.
TEST(PageWarming, BringsInEveryPageOfTheRangeAndKeepsItsBytes)
{
    const bool refusals[] = { false, true };
    for (const bool refused : refusals) {
        SCOPED_TRACE(refused ? "advice refused" : "advice taken");
        std::optional<PagePopulation::ScopedAdvice> refusal;
        if (refused)
            refusal.emplace([](void*, std::size_t) { return errno = EINVAL, -1; });
        // Three chunks and a part of a fourth, and one page either side.
        const std::size_t chunkPages = PageWarming::chunkBytes / static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
        const std::size_t pages = 3 * chunkPages + 5 + 2;
        test::FreshPages mapping(pages);
        ASSERT_NE(mapping.data, MAP_FAILED);
        // Some pages already hold something (a pattern through pages 1 to 3);
        // the others were never touched (reading them would map them).
        const auto pattern = [](std::size_t i) { return static_cast<unsigned char>(i * 7 + 3); };
        for (std::size_t i = mapping.page; i < 4 * mapping.page; ++i)
            mapping.data[i] = pattern(i);

        // From the middle of page 1 to the middle of the last page but one.
        {
            PageWarming warming(mapping.data + mapping.page + 100, mapping.bytes - 2 * mapping.page - 200);
            warming.finish();
            EXPECT_TRUE(warming.finished());
            std::vector<bool> expected(pages, true);
            expected.front() = false;
            expected.back() = false;
            EXPECT_EQ(mapping.resident(), expected);
        }
        std::size_t changed = 0;
        for (std::size_t i = mapping.page; i < mapping.bytes - mapping.page; ++i)
            changed += mapping.data[i] != (i < 4 * mapping.page ? pattern(i) : 0);
        EXPECT_EQ(changed, 0u) << "bytes changed";
    }
}

// finish() does not only wait: it takes the chunks the other thread has not
// reached, so a caller whose own work is done shares what is left. Here the
// other thread is held inside its first chunk until the caller has done all
// the others (it gives up after a while, so that a finish() that only waits
// fails the count instead of hanging).
TEST(PageWarming, FinishTakesTheChunksTheOtherThreadHasNotReached)
{
    const std::thread::id caller = std::this_thread::get_id();
    const std::size_t chunks = 6;
    std::mutex mutex;
    std::condition_variable changed;
    bool otherThreadHeld = false;
    std::size_t callerChunks = 0;
    const PagePopulation::ScopedAdvice advice([&](void*, std::size_t) {
        std::unique_lock lock(mutex);
        if (std::this_thread::get_id() == caller) {
            ++callerChunks;
            changed.notify_all();
        } else if (!otherThreadHeld) {
            otherThreadHeld = true;
            changed.notify_all();
            changed.wait_for(lock, std::chrono::seconds(5), [&] { return callerChunks == chunks - 1; });
        }
        return 0;
    });
    test::FreshPages mapping(chunks * PageWarming::chunkBytes / static_cast<std::size_t>(::sysconf(_SC_PAGESIZE)));
    ASSERT_NE(mapping.data, MAP_FAILED);
    PageWarming warming(mapping.data, mapping.bytes);
    {
        std::unique_lock lock(mutex);
        ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(20), [&] { return otherThreadHeld; }));
    }
    warming.finish();
    EXPECT_EQ(warming.chunksDoneByFinish(), chunks - 1);
    EXPECT_EQ(mapping.resident(), std::vector<bool>(mapping.bytes / mapping.page, true));
}
