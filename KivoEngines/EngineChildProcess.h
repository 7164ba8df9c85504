#pragma once

#include "Platform/ProcessLauncher.h"

#include <chrono>
#include <csignal>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace kivo {

// How one child process of the engines is started: the program (a path, or a
// bare name looked up on the search path) and an argument list, never a shell; standard input from the null device; our
// environment with the named variables set over it; standard output and
// error to a descriptor given (a file, the null device) or, with -1, to a pipe
// whose non-blocking reading end the process object owns.
struct EngineChildSetup {
    std::string program;
    std::vector<std::string> arguments;
    std::filesystem::path workingFolder; // empty: ours
    std::vector<std::pair<std::string, std::string>> environment;
    int standardOutput = -1;
    int standardError = -1;
};

// A started child process, in a process group of its own with whatever it
// starts, and asked to terminate (SIGTERM) when the thread that started it
// ends (a killed app). It is always waited for: destroying the object while
// the child runs asks the group to terminate (SIGTERM) and reaps the child.
// An ended child is reaped only by kill() or the object's end, so that its
// group's number stays ours until then.
class EngineChildProcess {
public:
    // Throws std::system_error with the launch's errno (ENOENT for a missing program).
    explicit EngineChildProcess(const EngineChildSetup& setup);
    ~EngineChildProcess();
    EngineChildProcess(const EngineChildProcess&) = delete;
    EngineChildProcess& operator=(const EngineChildProcess&) = delete;

    // The reading ends of the piped outputs; -1 when not piped or closed.
    int outputPipe() const { return m_outputPipe; }
    int errorPipe() const { return m_errorPipe; }

    // Whether it still runs (records its end when it has ended).
    bool isRunning();
    // The polite request to stop (SIGTERM), to the child and what it started.
    void terminate();
    // The stop they cannot refuse (SIGKILL), to the child and what it
    // started (also after the child ended by itself), then the wait for the
    // child's end and, for a few seconds at most, for theirs.
    void kill();
    // Blocks until it has ended.
    ProcessEnd wait();
    // Waits until it has ended (true) or `deadline` has passed (false, still
    // running), looking every 10 ms.
    bool waitUntil(std::chrono::steady_clock::time_point deadline);
    // How it ended, once it has.
    const ProcessEnd& end() const { return m_end; }

private:
    void record(const siginfo_t& info);
    // Whether it has ended, waiting for that when `block`; leaves it unreaped.
    bool awaitEnd(bool block);
    // Waits for its end, then lets the system forget it.
    void reap();
    int m_pid = -1;
    bool m_running = false;
    bool m_reaped = false;
    ProcessEnd m_end;
    int m_outputPipe = -1;
    int m_errorPipe = -1;
};

}
