#include "workflow/WorkflowBroadcastPacer.h"

#include <condition_variable>
#include <mutex>
#include <thread>

namespace kivo {

using PacerClock = std::chrono::steady_clock;

struct WorkflowBroadcastPacer::State {
    Send send;
    PacerClock::duration spacing;
    std::mutex lock;
    std::condition_variable changed;
    PacerClock::time_point lastSend;
    bool sending = false; // one send at a time: a post during it waits for the next
    bool gathered = false; // a post not yet covered by a send that began after it
    bool stopping = false;
    std::thread thread;

    // With lock held; returns with it held.
    void sendNow(std::unique_lock<std::mutex>& guard)
    {
        gathered = false;
        sending = true;
        lastSend = PacerClock::now();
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
            const auto due = lastSend + spacing;
            changed.wait_until(guard, due, [&] { return stopping; });
            if (stopping)
                return;
            if (gathered && !sending)
                sendNow(guard);
        }
    }
};

WorkflowBroadcastPacer::WorkflowBroadcastPacer(Send send, PacerClock::duration spacing)
    : m_state(std::make_shared<State>())
{
    m_state->send = std::move(send);
    m_state->spacing = spacing;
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
    // Due, or overdue with earlier posts gathered (the pacing thread not yet
    // scheduled on a busy machine): this post's send covers them all at once.
    if (!m_state->sending && PacerClock::now() - m_state->lastSend >= m_state->spacing) {
        m_state->sendNow(guard);
        return;
    }
    const bool wake = !m_state->gathered;
    m_state->gathered = true;
    if (wake)
        m_state->changed.notify_all();
}

void WorkflowBroadcastPacer::flush()
{
    std::unique_lock guard(m_state->lock);
    m_state->changed.wait(guard, [&] { return !m_state->sending; });
    if (m_state->gathered)
        m_state->sendNow(guard);
}

}
