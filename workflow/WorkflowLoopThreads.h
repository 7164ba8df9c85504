#pragma once

#include <functional>
#include <memory>

namespace kivo {

// Threads for the coordinator's renewal loops (the step heartbeat and the
// input-lease renewal), kept between runs. A run hands its loop to a parked
// thread, and a new thread is made only when every kept one is busy, so a
// coordinator running one step after another uses one thread for all their
// heartbeats instead of creating one per step.
class WorkflowLoopThreads {
public:
    class Running;

    WorkflowLoopThreads();
    // Waits for every loop still running, then ends the threads.
    ~WorkflowLoopThreads();
    WorkflowLoopThreads(const WorkflowLoopThreads&) = delete;
    WorkflowLoopThreads& operator=(const WorkflowLoopThreads&) = delete;

    // Starts loop on a kept thread. The loop must end by itself (its caller
    // cancels what it waits on); join() waits for that.
    Running start(std::function<void()> loop);

private:
    struct Worker;
    struct State;
    std::shared_ptr<State> m_state;
};

// One loop handed to a kept thread; join() (or the destructor) waits until it
// has ended and parks the thread for the next run.
class WorkflowLoopThreads::Running {
public:
    Running(Running&& other) noexcept;
    Running& operator=(Running&&) = delete;
    ~Running();
    void join();

private:
    friend class WorkflowLoopThreads;
    explicit Running(Worker* worker) : m_worker(worker) { }
    Worker* m_worker;
};

}
