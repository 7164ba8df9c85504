#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kivo {

// Restarts the application after a permission that takes effect only at the next
// launch: a request asks the app to quit; at the end of the quit review the
// relauncher gives the app's bus name up, starts the new instance and answers
// whether the quit may go on. Main thread only.
class AppRelauncher {
public:
    enum class State : unsigned char { preparing, idle, requested, launched };

    // An error text when the new instance could not be started.
    using LaunchCompletion = std::function<void(std::optional<std::string> error)>;
    using LaunchAndWait = std::function<void(LaunchCompletion completion)>;

    // The app's single-instance bus name: given up before the new instance starts
    // (or it would hand its start to this quitting process), taken back when the
    // start fails. Wired by the shell, which owns the name.
    struct BusName {
        std::function<void()> release;
        std::function<void()> reclaim;
    };

    // Without `launchAndWait`, a launch that calls `launch` and succeeds at once.
    AppRelauncher(std::function<void()> requestTermination, std::function<void()> launch,
        LaunchAndWait launchAndWait = {}, BusName busName = {});

    // The process-wide relauncher: quits the application and starts
    // $APPIMAGE, or the program itself, detached.
    static AppRelauncher& shared();

    State state() const { return m_state; }
    void setRequestTermination(std::function<void()> requestTermination);
    void setBusName(BusName busName);

    void requestRelaunch();
    void cancelPendingRelaunch();
    // Answers (on the main thread) whether the quit may go on; concurrent calls
    // share one launch.
    void performPendingRelaunch(std::function<void(bool)> reply);
    void relaunchIfRequested();

    // Starts a program detached in a new session; the error text when it could not.
    static std::optional<std::string> startDetached(const std::string& program, const std::vector<std::string>& arguments);

private:
    void finishLaunch(std::optional<std::string> error);
    void releaseName();

    State m_state = State::idle;
    std::function<void()> m_requestTermination;
    std::function<void()> m_launch;
    LaunchAndWait m_launchAndWait;
    BusName m_busName;
    std::vector<std::function<void(bool)>> m_waiting;
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
};

}
