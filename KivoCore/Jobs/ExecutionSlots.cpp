#include "KivoCore/Jobs/ExecutionSlots.h"

#include "KivoCore/Jobs/CurrentTask.h"

#include <optional>

namespace kivo {

LaneSlot::LaneSlot(LaneSlot&& other) noexcept
    : m_slots(other.m_slots), m_lane(other.m_lane)
{
    other.m_slots = nullptr;
}

LaneSlot& LaneSlot::operator=(LaneSlot&& other) noexcept
{
    if (this != &other) {
        release();
        m_slots = other.m_slots;
        m_lane = other.m_lane;
        other.m_slots = nullptr;
    }
    return *this;
}

void LaneSlot::release()
{
    if (ExecutionSlots* owner = std::exchange(m_slots, nullptr))
        owner->giveBack(m_lane);
}

ExecutionSlots::ExecutionSlots(int activeProcessorCount)
{
    for (JobExecutionLane lane : allJobExecutionLanes) {
        m_running[lane] = 0;
        m_limits[lane] = concurrencyLimit(lane, activeProcessorCount);
    }
}

LaneSlot ExecutionSlots::acquire(JobExecutionLane lane)
{
    // Cancelling the job wakes this wait as a freed slot does. The waker takes
    // the lock, so it cannot fall between the check and the wait; it is
    // removed after the lock is let go (declared first, it ends last).
    std::optional<CancellationToken::WakerScope> cancelWakes;
    if (std::optional<CancellationToken> token = CurrentTask::token()) {
        cancelWakes.emplace(*token, [this] {
            std::lock_guard guard(m_mutex);
            m_roomFreed.notify_all();
        });
    }
    std::unique_lock lock(m_mutex);
    while (m_running[lane] >= m_limits[lane]) {
        CurrentTask::checkCancellation();
        m_roomFreed.wait(lock);
    }
    CurrentTask::checkCancellation();
    ++m_running[lane];
    return LaneSlot(this, lane);
}

std::optional<LaneSlot> ExecutionSlots::tryAcquire(JobExecutionLane lane)
{
    std::lock_guard lock(m_mutex);
    if (m_running[lane] >= m_limits[lane])
        return std::nullopt;
    ++m_running[lane];
    return LaneSlot(this, lane);
}

int ExecutionSlots::running(JobExecutionLane lane) const
{
    std::lock_guard lock(m_mutex);
    return m_running.at(lane);
}

int ExecutionSlots::limit(JobExecutionLane lane) const
{
    return m_limits.at(lane);
}

void ExecutionSlots::giveBack(JobExecutionLane lane)
{
    {
        std::lock_guard lock(m_mutex);
        --m_running[lane];
    }
    m_roomFreed.notify_all();
}

JobExecutionContext ExecutionSlots::contextForJob(LaneSlot slot, JobExecutionLane lane, JobExecutionContext::InteractionPolicy policy)
{
    struct Holder {
        std::mutex mutex;
        LaneSlot slot;
    };
    auto holder = std::make_shared<Holder>();
    holder->slot = std::move(slot);
    auto release = [holder] {
        LaneSlot given;
        {
            std::lock_guard lock(holder->mutex);
            given = std::move(holder->slot);
        }
        given.release(); // out of the holder's lock; a second release finds nothing
    };
    auto acquire = [this, holder, lane] {
        LaneSlot taken = this->acquire(lane);
        std::lock_guard lock(holder->mutex);
        holder->slot = std::move(taken); // a slot still held would go back here, once
    };
    return JobExecutionContext(policy, std::move(release), std::move(acquire));
}

}
