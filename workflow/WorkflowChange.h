#pragma once

#include "Platform/CancellationToken.h"
#include "workflow/WorkflowTicker.h"

#include <memory>

namespace kivo {

// A stream of empty signals, each meaning "look at the store again", fed by the
// family's change broadcast and a 250 ms tick. Signals that arrive while nobody
// reads collapse into one pending element; a new stream holds one already.
class WorkflowChange {
public:
    explicit WorkflowChange(WorkflowTicker& ticker = WorkflowTicker::shared());
    // Unregisters, stops the tick and ends the stream for anyone still waiting.
    ~WorkflowChange();
    WorkflowChange(const WorkflowChange&) = delete;
    WorkflowChange& operator=(const WorkflowChange&) = delete;

    // Waits for the next element; false once the stream has ended or the token
    // was cancelled (noticed at the latest on the next tick).
    bool next(const CancellationToken& cancellation = {});
    // Makes the next call of next() return at once.
    void yield();
    // Whether an element is pending, without taking it.
    bool hasPending() const;

    // The function the broadcast calls for each observer token.
    static void changedCallback(void* observer);

    struct Channel;

private:
    std::shared_ptr<Channel> m_channel;
    void* m_observer = nullptr;
    WorkflowTicker& m_ticker;
    WorkflowTicker::Subscription m_subscription = 0;
};

}
