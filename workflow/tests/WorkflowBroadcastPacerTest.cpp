#include "workflow/WorkflowBroadcastPacer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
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
    // Pacers sharing a family stamp stand for processes of the family: the
    // spacing then holds for all their sends together.
    struct Case {
        int threads;
        int postsEach;
        int pacers;
    };
    for (const Case c : { Case { 1, 2, 1 }, Case { 1, 2000, 1 }, Case { 4, 500, 1 }, Case { 4, 500, 2 } }) {
        Recorder recorder;
        constexpr auto spacing = 50ms;
        std::int64_t familyStamp = 0;
        std::vector<std::unique_ptr<WorkflowBroadcastPacer>> pacers;
        for (int p = 0; p < c.pacers; ++p)
            pacers.push_back(std::make_unique<WorkflowBroadcastPacer>([&] { recorder.send(); }, spacing,
                c.pacers > 1 ? &familyStamp : nullptr));
        const auto start = std::chrono::steady_clock::now();
        std::vector<std::thread> posters;
        for (int t = 0; t < c.threads; ++t)
            posters.emplace_back([&, t] {
                for (int i = 0; i < c.postsEach; ++i)
                    recorder.post(*pacers[std::size_t(t % c.pacers)]);
            });
        for (auto& poster : posters)
            poster.join();
        const auto label = std::to_string(c.threads) + "x" + std::to_string(c.postsEach) + " on " + std::to_string(c.pacers);
        EXPECT_TRUE(recorder.waitUntilAllCovered(30s)) << label << ": a post was never sent";
        const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        EXPECT_LE(recorder.sends(), int(elapsed / 0.05) + 1) << label << " in " << elapsed << " s";
        EXPECT_GE(recorder.sends(), c.threads * c.postsEach > 1 ? 2 : 1) << label;
    }
}

// Two processes of the family (two pacers sharing a stamp), their pacing held
// back for an hour so that only flush sends: a gathered post that the other's
// send began after is left to that send; one that no send followed is sent.
TEST(WorkflowBroadcastPacer, APostGatheredBehindAnotherProcesssSendIsLeftToIt)
{
    Recorder recorder;
    std::int64_t familyStamp = 0;
    int sendsOfA = 0, sendsOfB = 0;
    WorkflowBroadcastPacer a([&] { ++sendsOfA, recorder.send(); }, 1h, &familyStamp);
    WorkflowBroadcastPacer b([&] { ++sendsOfB, recorder.send(); }, 1h, &familyStamp);
    recorder.post(a); // the family's first: sent at once
    recorder.post(b); // inside A's hour: gathered
    recorder.post(a); // gathered
    EXPECT_EQ(sendsOfA, 1);
    EXPECT_EQ(sendsOfB, 0);
    a.flush(); // its second send begins after B's post too
    b.flush();
    EXPECT_EQ(sendsOfA, 2);
    EXPECT_EQ(sendsOfB, 0) << "B sent again what A's send had already told everyone";
    EXPECT_TRUE(recorder.waitUntilAllCovered(0s));
    recorder.post(b); // after A's last send: B's own to send
    b.flush();
    EXPECT_EQ(sendsOfB, 1);
    EXPECT_TRUE(recorder.waitUntilAllCovered(0s));
}

// The clock behind the stamp starts again at each boot; a stamp left ahead of
// it by an earlier boot must not hold anyone's broadcast back.
TEST(WorkflowBroadcastPacer, AStampAheadOfTheClockHoldsNothingBack)
{
    Recorder recorder;
    const auto ahead = std::chrono::steady_clock::now().time_since_epoch() + 24h;
    std::int64_t familyStamp = std::chrono::duration_cast<std::chrono::nanoseconds>(ahead).count();
    WorkflowBroadcastPacer pacer([&] { recorder.send(); }, 1h, &familyStamp);
    recorder.post(pacer);
    EXPECT_EQ(recorder.sends(), 1);
    EXPECT_LT(familyStamp, std::chrono::duration_cast<std::chrono::nanoseconds>(ahead).count());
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
