#pragma once

#include "KivoCore/Jobs/JobExecutionContext.h"
#include "KivoCore/Jobs/JobExecutionLane.h"

#include <condition_variable>
#include <map>
#include <mutex>

namespace kivo {

class ExecutionSlots;

// One job's hold on a slot of its lane. The slot goes back exactly once: on
// release() or when the owner is destroyed, whichever comes first.
class LaneSlot {
public:
    LaneSlot() = default;
    LaneSlot(LaneSlot&& other) noexcept;
    LaneSlot& operator=(LaneSlot&& other) noexcept;
    LaneSlot(const LaneSlot&) = delete;
    LaneSlot& operator=(const LaneSlot&) = delete;
    ~LaneSlot() { release(); }

    void release();
    bool isHeld() const { return m_slots != nullptr; }

private:
    friend class ExecutionSlots;
    LaneSlot(ExecutionSlots* owner, JobExecutionLane lane) : m_slots(owner), m_lane(lane) { }
    ExecutionSlots* m_slots = nullptr;
    JobExecutionLane m_lane = JobExecutionLane::local;
};

// The job center's slot accounting: how many jobs of each lane run, within the
// lane's limit. Safe from any thread; outlives every slot it hands out.
class ExecutionSlots {
public:
    explicit ExecutionSlots(int activeProcessorCount);

    // Waits for room in the lane. Throws CancelledError when the bound task is
    // (or becomes) cancelled while waiting.
    LaneSlot acquire(JobExecutionLane lane);
    std::optional<LaneSlot> tryAcquire(JobExecutionLane lane);
    int running(JobExecutionLane lane) const;
    int limit(JobExecutionLane lane) const;

    // The context for a job holding `slot`: the gate gives the slot back while
    // the user is asked and acquires a new one after. Whatever slot the job
    // holds when the last copy of the context goes is released then.
    JobExecutionContext contextForJob(LaneSlot slot, JobExecutionLane lane, JobExecutionContext::InteractionPolicy policy);

private:
    friend class LaneSlot;
    void giveBack(JobExecutionLane lane);

    mutable std::mutex m_mutex;
    std::condition_variable m_roomFreed;
    std::map<JobExecutionLane, int> m_running;
    std::map<JobExecutionLane, int> m_limits;
};

}
