#pragma once

#include <atomic>
#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace kivo::test {

// Answers the desktop's "Screen Share" dialog (GNOME's, shown by
// xdg-desktop-portal-gnome) through the desktop's accessibility tree, from a
// thread of its own so that the main thread never waits on it. It acts only on
// what the dialog shows: nothing before the dialog is up, the first row of its
// list selected only while it is not (a click on a row toggles it, so blind
// clicks could leave it off and then share nothing), Share pressed only once it
// can be. Positions on the screen play no part: on a busy machine the dialog
// was seen mapped below the tests' full-screen window, where no click reaches
// it. One answer: the thread's work ends once the dialog has taken it.
class ScreenShareAnswerer {
public:
    enum class Answer {
        shareFirstSource, // the first monitor or window the dialog lists
        cancel,
    };

    explicit ScreenShareAnswerer(Answer answer);
    ~ScreenShareAnswerer();
    ScreenShareAnswerer(const ScreenShareAnswerer&) = delete;
    ScreenShareAnswerer& operator=(const ScreenShareAnswerer&) = delete;

    // Why the dialog cannot be answered (no accessibility bus); empty while it can.
    std::string failure() const;
    // What the dialog showed when last looked at, for a test's message when
    // the share never started.
    std::string lastSeen() const;
    // When the answer was given: the moment before the press the dialog took
    // (none until then). Whatever follows the desktop's answer comes after it.
    std::optional<std::chrono::steady_clock::time_point> answeredAt() const;

private:
    void note(std::string seen);

    std::atomic<bool> m_running { true };
    mutable std::mutex m_mutex;
    std::string m_failure;
    std::string m_lastSeen;
    std::optional<std::chrono::steady_clock::time_point> m_answeredAt;
    std::thread m_thread;
};

}
