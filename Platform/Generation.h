#pragma once

#include <atomic>
#include <cstdint>

namespace kivo {

// Late completions are dropped by comparing the ticket taken when the work began
// with the current one: begin() invalidates every ticket handed out before it.
class Generation {
public:
    using Ticket = std::uint64_t;
    Ticket begin() { return ++m_current; }
    Ticket current() const { return m_current.load(); }
    bool isCurrent(Ticket ticket) const { return ticket == m_current.load(); }
    void invalidate() { ++m_current; }

private:
    std::atomic<Ticket> m_current { 0 };
};

}
