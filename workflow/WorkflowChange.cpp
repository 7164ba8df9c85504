/*
 * Turns two sources of wake-ups, the notification broadcast and a ticker, into one flag that a
 * reader waits on. Both end in a shared Channel: the ticker's callback holds it directly, while
 * the broadcast's static callback looks it up by token in a process-wide registry. next() sleeps
 * on the channel's condition variable and clears the flag as it takes an element. The destructor
 * takes the token out of both the notification centre and the registry before freeing it.
 */
#include "workflow/WorkflowChange.h"

#include "workflow/WorkflowNotificationCenter.h"

#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>

namespace kivo {

struct WorkflowChange::Channel {
    mutable std::mutex lock;
    std::condition_variable ready;
    bool pending = false;
    bool finished = false;

    void yield()
    {
        {
            std::lock_guard guard(lock);
            if (finished)
                return;
            pending = true;
        }
        ready.notify_all();
    }

    void finish()
    {
        {
            std::lock_guard guard(lock);
            finished = true;
        }
        ready.notify_all();
    }
};

namespace {

// Maps each observer token to the channel it must wake; the broadcast's callback
// has nothing but the token to go on.
class NotificationContinuations {
public:
    static NotificationContinuations& shared()
    {
        // Allocated once and not deleted, so a callback that comes while static objects are being
        // destroyed still finds it.
        static auto* registry = new NotificationContinuations();
        return *registry;
    }

    void registerChannel(std::uintptr_t token, std::shared_ptr<WorkflowChange::Channel> channel)
    {
        std::lock_guard guard(m_lock);
        m_values[token] = std::move(channel);
    }

    void signal(std::uintptr_t token)
    {
        // The copy keeps the channel alive if remove() runs meanwhile, and lets yield() take the
        // channel's lock after the registry's is released.
        std::shared_ptr<WorkflowChange::Channel> channel;
        {
            std::lock_guard guard(m_lock);
            auto it = m_values.find(token);
            if (it != m_values.end())
                channel = it->second;
        }
        if (channel)
            channel->yield();
    }

    void remove(std::uintptr_t token)
    {
        std::lock_guard guard(m_lock);
        m_values.erase(token);
    }

private:
    std::mutex m_lock;
    std::map<std::uintptr_t, std::shared_ptr<WorkflowChange::Channel>> m_values;
};

}

void WorkflowChange::changedCallback(void* observer)
{
    if (!observer)
        return;
    NotificationContinuations::shared().signal(reinterpret_cast<std::uintptr_t>(observer));
}

WorkflowChange::WorkflowChange(WorkflowTicker& ticker)
    : m_channel(std::make_shared<Channel>())
    , m_observer(new char(0))
    , m_ticker(ticker)
{
    m_channel->yield();
    // The channel is in the registry before the observer is added, since signal() drops a token it
    // does not find.
    NotificationContinuations::shared().registerChannel(reinterpret_cast<std::uintptr_t>(m_observer), m_channel);
    WorkflowNotificationCenter::shared().addObserver(m_observer, &WorkflowChange::changedCallback);
    m_subscription = m_ticker.subscribe([channel = m_channel] { channel->yield(); });
}

WorkflowChange::~WorkflowChange()
{
    WorkflowNotificationCenter::shared().removeObserver(m_observer);
    // The entry goes before the token is deleted: a new stream could be given the same address,
    // and a late erase would take out its entry.
    NotificationContinuations::shared().remove(reinterpret_cast<std::uintptr_t>(m_observer));
    delete static_cast<char*>(m_observer);
    m_ticker.unsubscribe(m_subscription);
    m_channel->finish();
}

bool WorkflowChange::next(const CancellationToken& cancellation)
{
    std::unique_lock guard(m_channel->lock);
    for (;;) {
        // The end and cancellation come before a pending element, which is then left untaken.
        if (cancellation.isCancelled() || m_channel->finished)
            return false;
        if (m_channel->pending) {
            m_channel->pending = false;
            return true;
        }
        m_channel->ready.wait(guard);
    }
}

void WorkflowChange::yield()
{
    m_channel->yield();
}

bool WorkflowChange::hasPending() const
{
    std::lock_guard guard(m_channel->lock);
    return m_channel->pending;
}

}
