#pragma once

#include <chrono>
#include <cstdint>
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
//
// With a family stamp (the start of the latest send of any process that shares
// it, as nanoseconds of the monotonic clock, in memory those processes share)
// the spacing holds for all of them together: a gathered post that another
// process's send began after is left to that send, since every listener hears
// it and re-reads a store that already holds the post's commit. Four busy
// processes then wake every listener as often as one would.
class WorkflowBroadcastPacer {
public:
    using Send = std::function<void()>;
    // familyStamp may be null; it is only ever read and written atomically.
    WorkflowBroadcastPacer(Send send, std::chrono::steady_clock::duration spacing, std::int64_t* familyStamp = nullptr);
    // Sends what is still gathered, then stops the pacing thread.
    ~WorkflowBroadcastPacer();
    WorkflowBroadcastPacer(const WorkflowBroadcastPacer&) = delete;
    WorkflowBroadcastPacer& operator=(const WorkflowBroadcastPacer&) = delete;

    void post();
    // Sends a gathered post now, on the calling thread (a process about to end),
    // unless a send that began after it is already on its way.
    void flush();

private:
    struct State;
    std::shared_ptr<State> m_state;
};

}
