#pragma once

#include <chrono>
#include <functional>
#include <memory>

namespace kivo {

// Paces the "workflow changed" broadcast of one process. A commit's post goes
// out at once, on the posting thread, when the last one went out at least
// `spacing` ago; posts inside that spell are gathered into one send at its end,
// made by a thread of the pacer's own. A broadcast carries no data (a listener
// re-reads the store), so one send after a run of commits tells every listener
// all it would have learnt from each of them, and every commit still has a send
// that starts after it. Without pacing, each of a busy process's commits woke
// every listening process twice (the bus and the file watch).
class WorkflowBroadcastPacer {
public:
    using Send = std::function<void()>;
    WorkflowBroadcastPacer(Send send, std::chrono::steady_clock::duration spacing);
    // Sends what is still gathered, then stops the pacing thread.
    ~WorkflowBroadcastPacer();
    WorkflowBroadcastPacer(const WorkflowBroadcastPacer&) = delete;
    WorkflowBroadcastPacer& operator=(const WorkflowBroadcastPacer&) = delete;

    void post();
    // Sends a gathered post now, on the calling thread (a process about to end).
    void flush();

private:
    struct State;
    std::shared_ptr<State> m_state;
};

}
