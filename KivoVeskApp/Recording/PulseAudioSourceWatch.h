#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace kivo {

// The sound server's input sources as the microphone menu offers them: every
// source that is not the monitor of an output, the server's default source
// first, the rest in the server's order. One connection of its own follows the
// server's subscription, so the list stays current while the watch lives; the
// server's answers arrive on the connection's thread and reach observers on the
// main thread.
class PulseAudioSourceWatch {
public:
    struct Source {
        std::string name; // the server's unique name, what a recording asks for
        std::string description; // the name people read
        bool operator==(const Source&) const = default;
    };
    enum class ServerState { connecting, ready, refused };

    // The process-wide watch, connected on first use and again on the first use
    // after its server went away.
    static std::shared_ptr<PulseAudioSourceWatch> shared();
    // A watch of its own over the server the environment names (PULSE_SERVER).
    static std::shared_ptr<PulseAudioSourceWatch> make();
    ~PulseAudioSourceWatch();

    ServerState serverState() const;
    std::vector<Source> sources() const;
    // Runs `action` on the main thread once the server has answered (accepted or
    // refused the connection): at once when it already has.
    void whenAnswered(std::function<void()> action);
    // Called on the main thread after each change of the list or the state.
    int observe(std::function<void()> observer);
    void removeObserver(int id);

    struct Core;

private:
    PulseAudioSourceWatch();

    std::shared_ptr<Core> m_core;
};

}
