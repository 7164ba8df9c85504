#include "workflow/WorkflowBroadcastPacer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

using namespace kivo;
using namespace std::chrono_literals;

namespace {

// Counts posts before they are made and sends as they start, so that a send
// knows every post it covers: those counted before it began.
class Recorder {
public:
    void post(WorkflowBroadcastPacer& pacer)
    {
        m_posted.fetch_add(1);
        pacer.post();
    }
    void send()
    {
        std::lock_guard guard(m_lock);
        m_covered = m_posted.load();
        m_threads.push_back(std::this_thread::get_id());
        m_sent.notify_all();
    }
    // Whether a send began after the last post, within the deadline.
    bool waitUntilAllCovered(std::chrono::seconds deadline)
    {
        std::unique_lock guard(m_lock);
        return m_sent.wait_for(guard, deadline, [&] { return m_covered == m_posted.load(); });
    }
    int sends()
    {
        std::lock_guard guard(m_lock);
        return int(m_threads.size());
    }
    std::thread::id lastSender()
    {
        std::lock_guard guard(m_lock);
        return m_threads.empty() ? std::thread::id() : m_threads.back();
    }

private:
    std::atomic<int> m_posted { 0 };
    std::mutex m_lock;
    std::condition_variable m_sent;
    int m_covered = 0;
    std::vector<std::thread::id> m_threads;
};

}

TEST(WorkflowBroadcastPacer, ALonePostIsSentAtOnceOnThePostingThread)
{
    Recorder recorder;
    WorkflowBroadcastPacer pacer([&] { recorder.send(); }, 1h);
    recorder.post(pacer);
    EXPECT_EQ(recorder.sends(), 1);
    EXPECT_EQ(recorder.lastSender(), std::this_thread::get_id());
}

// Posts from several threads at once, in bursts far faster than the spacing:
// far fewer sends than posts, never two closer than the spacing, and the last
// post of all is still followed by a send.
TEST(WorkflowBroadcastPacer, BurstsFromSeveralThreadsAreGatheredAndTheLastPostIsSent)
{
    struct Case {
        int threads;
        int postsEach;
    };
    for (const Case c : { Case { 1, 2 }, Case { 1, 2000 }, Case { 4, 500 } }) {
        Recorder recorder;
        constexpr auto spacing = 50ms;
        WorkflowBroadcastPacer pacer([&] { recorder.send(); }, spacing);
        const auto start = std::chrono::steady_clock::now();
        std::vector<std::thread> posters;
        for (int t = 0; t < c.threads; ++t)
            posters.emplace_back([&] {
                for (int i = 0; i < c.postsEach; ++i)
                    recorder.post(pacer);
            });
        for (auto& poster : posters)
            poster.join();
        EXPECT_TRUE(recorder.waitUntilAllCovered(30s)) << c.threads << "x" << c.postsEach << ": a post was never sent";
        const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        EXPECT_LE(recorder.sends(), int(elapsed / 0.05) + 1) << c.threads << "x" << c.postsEach << " in " << elapsed << " s";
        EXPECT_GE(recorder.sends(), c.threads * c.postsEach > 1 ? 2 : 1);
    }
}

TEST(WorkflowBroadcastPacer, FlushAndTheEndSendAGatheredPostAtOnce)
{
    Recorder recorder;
    {
        WorkflowBroadcastPacer pacer([&] { recorder.send(); }, 1h);
        recorder.post(pacer);
        recorder.post(pacer); // inside the hour: gathered
        EXPECT_EQ(recorder.sends(), 1);
        pacer.flush();
        EXPECT_EQ(recorder.sends(), 2);
        EXPECT_EQ(recorder.lastSender(), std::this_thread::get_id());
        pacer.flush(); // nothing gathered: nothing sent
        EXPECT_EQ(recorder.sends(), 2);
        recorder.post(pacer);
    }
    EXPECT_EQ(recorder.sends(), 3);
    EXPECT_TRUE(recorder.waitUntilAllCovered(0s));
}
