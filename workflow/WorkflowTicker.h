#pragma once

#include <cstdint>
#include <functional>
#include <memory>

namespace kivo {

// The 250 ms tick that makes waiters look at the store again when no broadcast
// comes (a dead owner's lease lapses without any write).
class WorkflowTicker {
public:
    using Subscription = std::uint64_t;
    virtual ~WorkflowTicker() = default;
    virtual Subscription subscribe(std::function<void()> tick) = 0;
    virtual void unsubscribe(Subscription subscription) = 0;

    // One serial thread per process, "app.kivo.kivo.workflow.ticker", ticking every
    // 250 ms of the monotonic clock while anyone is subscribed.
    static WorkflowTicker& shared();
};

}
