#pragma once

#include <functional>
#include <memory>
#include <string>

namespace kivo {

// The family-wide "workflow changed" broadcast. A write that changed rows posts
// it; every process of the family that waits on the store hears it. It travels
// as a D-Bus signal on the session bus and, so that a process without a bus is
// not left to its timers alone, as a touch of a file in the user's runtime
// folder that listeners watch with inotify. It carries no data.
class WorkflowNotificationCenter {
public:
    static constexpr const char* familyPrefix = "app.kivo";
    static std::string notificationName(); // familyPrefix + ".kivo.workflow.changed"

    static WorkflowNotificationCenter& shared();

    // Paced: see WorkflowBroadcastPacer. Returns without waiting for a send.
    void post();
    // Sends a post still waiting for its turn (also done when the process exits).
    void flush();

    using Callback = void (*)(void* observer);
    // Starts listening on first use. Callbacks run on a listener thread.
    void addObserver(void* observer, Callback callback);
    void removeObserver(void* observer);

    // True when the session bus carries the broadcast in this process.
    bool hasSessionBus();
    // The file whose attribute change is the fallback broadcast.
    std::string fallbackFile();

    WorkflowNotificationCenter();
    ~WorkflowNotificationCenter();

private:
    struct State;
    std::unique_ptr<State> m_state;
};

}
