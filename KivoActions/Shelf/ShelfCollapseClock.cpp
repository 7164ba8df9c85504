#include "KivoActions/Shelf/ShelfCollapseClock.h"

namespace kivo {

void ShelfCollapseClock::reschedule(std::optional<Clock::Instant> deadline, std::function<void()> action)
{
    m_pending.cancel();
    if (!deadline)
        return;
    std::weak_ptr<int> alive = m_alive;
    m_pending = m_clock.schedule(*deadline - m_clock.now(), [this, alive, action = std::move(action)] {
        if (alive.expired())
            return;
        // Fired: forget the handle without cancelling, then act (the action may reschedule).
        TimerHandle fired = std::move(m_pending);
        (void)fired;
        action();
    });
}

}
