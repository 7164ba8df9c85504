#include "workflow/WorkflowBroadcastPacer.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace kivo {

using PacerClock = std::chrono::steady_clock;

namespace {

std::int64_t pacerNanoseconds(PacerClock::time_point time)
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(time.time_since_epoch()).count();
}

PacerClock::time_point pacerTime(std::int64_t nanoseconds)
{
    return PacerClock::time_point(std::chrono::duration_cast<PacerClock::duration>(std::chrono::nanoseconds(nanoseconds)));
}

}

struct WorkflowBroadcastPacer::State {
    Send send;
    PacerClock::duration spacing;
    std::int64_t* familyStamp = nullptr;
    std::mutex lock;
    std::condition_variable changed;
    PacerClock::time_point lastSend;
    PacerClock::time_point latestPost; // of those gathered
    bool sending = false; // one send at a time: a post during it waits for the next
    bool gathered = false; // a post not yet covered by a send that began after it
    bool stopping = false;
    std::thread thread;

    // Whether a stamp tells of no send: a new stamp holds zero, and one well
    // ahead of now was left by an earlier boot (the clock starts again at
    // zero). One just ahead is another process's send that began after this
    // one read the clock.
    static bool isNoSend(std::int64_t stamp, PacerClock::time_point now)
    {
        return stamp == 0 || pacerTime(stamp) > now + std::chrono::seconds(1);
    }

    // The start of the family's latest send as read at `now`.
    PacerClock::time_point familySend(PacerClock::time_point now) const
    {
        if (!familyStamp)
            return PacerClock::time_point::min();
        const auto stamp = std::atomic_ref<std::int64_t>(*familyStamp).load();
        return isNoSend(stamp, now) ? PacerClock::time_point::min() : pacerTime(stamp);
    }

    PacerClock::time_point lastKnownSend(PacerClock::time_point now) const { return std::max(lastSend, familySend(now)); }

    // Whether a send that began after every gathered post is on its way, from
    // this process or another of the family.
    bool gatheredIsCovered(PacerClock::time_point now) const { return lastKnownSend(now) > latestPost; }

    // Takes the family's next send for this process: false when another
    // process's send began since the stamp was read (or began too recently).
    bool claimFamilySend(PacerClock::time_point now, bool evenInsideSpacing)
    {
        if (!familyStamp)
            return true;
        std::atomic_ref<std::int64_t> stamp(*familyStamp);
        auto seen = stamp.load();
        for (;;) {
            const bool none = isNoSend(seen, now);
            if (!none && pacerTime(seen) >= now)
                return evenInsideSpacing;
            if (!none && !evenInsideSpacing && now - pacerTime(seen) < spacing)
                return false;
            if (stamp.compare_exchange_strong(seen, pacerNanoseconds(now)))
                return true;
            if (!evenInsideSpacing)
                return false;
        }
    }

    // With lock held; returns with it held.
    void sendNow(std::unique_lock<std::mutex>& guard, PacerClock::time_point now)
    {
        gathered = false;
        sending = true;
        lastSend = now;
        guard.unlock();
        try {
            send();
        } catch (...) {
            // A broadcast that could not go out leaves listeners to their timer.
        }
        guard.lock();
        sending = false;
        changed.notify_all();
    }

    void run()
    {
        std::unique_lock guard(lock);
        for (;;) {
            changed.wait(guard, [&] { return stopping || (gathered && !sending); });
            if (stopping)
                return;
            const auto due = lastKnownSend(PacerClock::now()) + spacing;
            changed.wait_until(guard, due, [&] { return stopping; });
            if (stopping)
                return;
            if (!gathered || sending)
                continue;
            const auto now = PacerClock::now();
            if (gatheredIsCovered(now)) {
                gathered = false;
                continue;
            }
            // Another process sent meanwhile, before the latest post: wait out
            // its spacing, then look again.
            if (now - lastKnownSend(now) < spacing || !claimFamilySend(now, false))
                continue;
            sendNow(guard, now);
        }
    }
};

WorkflowBroadcastPacer::WorkflowBroadcastPacer(Send send, PacerClock::duration spacing, std::int64_t* familyStamp)
    : m_state(std::make_shared<State>())
{
    m_state->send = std::move(send);
    m_state->spacing = spacing;
    m_state->familyStamp = familyStamp;
    m_state->lastSend = PacerClock::now() - spacing;
    m_state->thread = std::thread([state = m_state] { state->run(); });
}

WorkflowBroadcastPacer::~WorkflowBroadcastPacer()
{
    {
        std::lock_guard guard(m_state->lock);
        m_state->stopping = true;
    }
    m_state->changed.notify_all();
    m_state->thread.join();
    flush();
}

void WorkflowBroadcastPacer::post()
{
    std::unique_lock guard(m_state->lock);
    const auto now = PacerClock::now();
    // Due, or overdue with earlier posts gathered (the pacing thread not yet
    // scheduled on a busy machine): this post's send covers them all at once.
    if (!m_state->sending && now - m_state->lastKnownSend(now) >= m_state->spacing
        && m_state->claimFamilySend(now, false)) {
        m_state->sendNow(guard, now);
        return;
    }
    const bool wake = !m_state->gathered;
    m_state->gathered = true;
    m_state->latestPost = now;
    if (wake)
        m_state->changed.notify_all();
}

void WorkflowBroadcastPacer::flush()
{
    std::unique_lock guard(m_state->lock);
    m_state->changed.wait(guard, [&] { return !m_state->sending; });
    if (!m_state->gathered)
        return;
    const auto now = PacerClock::now();
    if (m_state->gatheredIsCovered(now)) {
        m_state->gathered = false;
        return;
    }
    m_state->claimFamilySend(now, true);
    m_state->sendNow(guard, now);
}

}
