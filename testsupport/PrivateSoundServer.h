#pragma once

#include "testsupport/CoreWaits.h"
#include "testsupport/HelperProcess.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QStringList>
#include <QtCore/QThread>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace kivo::test {

// A private sound server for one test, in a runtime folder of its own: a null
// sink "spk" (the default output, whose monitor is the system audio) and
// whatever the test loads with pactl. PULSE_SERVER points every client of this
// process (and the pactl it runs) at it while it lives; stopped by its pid.
//
// The server asks for realtime scheduling as a desktop's does (rtkit, or the
// user's realtime limit) and runs at normal priority where the test's user
// may not have it, as CI's does: there, beside busy programs on its cores, it
// is starved of the processor as a desktop's never is.
class PrivateSoundServer {
public:
    explicit PrivateSoundServer(const std::filesystem::path& runtime)
        : m_runtime(runtime)
    {
        std::filesystem::create_directories(runtime);
        std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
        m_socket = runtime / "pulse" / "native";
        ::setenv("PULSE_SERVER", ("unix:" + m_socket.string()).c_str(), 1);
        launch();
    }
    ~PrivateSoundServer()
    {
        if (m_pid > 0) {
            ::kill(-m_pid, SIGTERM);
            ::waitpid(m_pid, nullptr, 0);
        }
        ::unsetenv("PULSE_SERVER");
    }
    bool ready() const { return m_ready; }
    // Kills the server's processes at once, as a crash does; its clients
    // (PULSE_SERVER still names its socket) find nobody there.
    void kill()
    {
        if (m_pid > 0) {
            ::kill(-m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
        m_pid = -1;
        m_processes.clear();
        m_ready = false;
    }
    // A new server at the same socket, as a desktop's restarted one; true once it answers.
    bool startAgain()
    {
        kill();
        // The killed server's pid file stays; on a busy machine its number
        // may already be another process's, and a new server would take that
        // one for itself still running and refuse to start.
        std::error_code ignored;
        std::filesystem::remove(m_runtime / "pulse" / "pid", ignored);
        launch();
        return m_ready;
    }
    // Stops the server's processes, or lets them go on: a server starved of
    // the processor on a busy machine stalls so.
    void setStalled(bool stalled) const
    {
        if (m_pid > 0)
            ::kill(-m_pid, stalled ? SIGSTOP : SIGCONT);
    }

    // The CPU the server's processes had, and the time they waited ready to
    // run for a core, in ms since they started: a server that waits long for
    // a core plays its sound late whatever its clients do.
    std::pair<double, double> coreTimes() const
    {
        std::pair<double, double> total;
        for (const auto& thread : threadSchedstats()) {
            const auto times = threadCoreTimes(thread);
            total.first += times.first;
            total.second += times.second;
        }
        return total;
    }
    // The schedstat files of the server's threads, for a CoreWaitLog.
    std::vector<std::filesystem::path> threadSchedstats() const
    {
        std::vector<std::filesystem::path> files;
        std::error_code error;
        for (const pid_t process : m_processes)
            for (const auto& task : std::filesystem::directory_iterator(std::filesystem::path("/proc") / std::to_string(process) / "task", error))
                files.push_back(task.path() / "schedstat");
        return files;
    }

    // Runs pactl with the arguments, each one word of its command line (no
    // shell), for at most 15 s.
    static bool pactl(const QStringList& arguments)
    {
        return runHelperProcess(QStringLiteral("pactl"), arguments, QProcessEnvironment::systemEnvironment(), 15'000).succeeded;
    }

    static bool toolsAvailable()
    {
        return programIsAvailable(QStringLiteral("pulseaudio")) && programIsAvailable(QStringLiteral("pactl"))
            && programIsAvailable(QStringLiteral("dbus-run-session"));
    }

private:
    void launch()
    {
        m_pid = ::fork();
        if (m_pid == 0) {
            // A process group of its own, so the whole group goes at the end,
            // and a session bus of its own: every sound server takes the bus
            // name org.PulseAudio1 and refuses to start when another one, a
            // test running beside this one, holds it.
            ::setsid();
            ::setenv("XDG_RUNTIME_DIR", m_runtime.c_str(), 1);
            ::setenv("HOME", m_runtime.c_str(), 1);
            ::unsetenv("PULSE_SERVER");
            std::freopen("/dev/null", "w", stderr);
            ::execlp("dbus-run-session", "dbus-run-session", "--", "pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1",
                "--disallow-exit", "-L", "module-native-protocol-unix", "-L", "module-null-sink sink_name=spk", nullptr);
            ::_exit(127);
        }
        QElapsedTimer waited;
        waited.start();
        // Up to half a minute: a server and its bus start slowly beside busy programs.
        while (!(m_ready = pactl({ QStringLiteral("info") })) && waited.elapsed() < 30000)
            QThread::msleep(50);
        m_processes = groupProcesses();
    }

    // The processes of the server's group (its bus and the server), found
    // once it answers rather than at each look: a look through every
    // process every few ms would itself take the busy cores' time.
    std::vector<pid_t> groupProcesses() const
    {
        std::vector<pid_t> found;
        std::error_code error;
        for (const auto& process : std::filesystem::directory_iterator("/proc", error)) {
            const std::string pid = process.path().filename().string();
            if (pid.find_first_not_of("0123456789") != std::string::npos)
                continue;
            // "pid (name) state ppid pgrp ...": the server's group is m_pid's.
            std::FILE* file = std::fopen((process.path() / "stat").c_str(), "r");
            if (!file)
                continue;
            char text[512] = {};
            const std::string stat(text, std::fread(text, 1, sizeof text - 1, file));
            std::fclose(file);
            const auto nameEnd = stat.rfind(')');
            int group = 0;
            if (nameEnd != std::string::npos && std::sscanf(stat.c_str() + nameEnd + 1, " %*c %*d %d", &group) == 1 && group == m_pid)
                found.push_back(static_cast<pid_t>(std::stol(pid)));
        }
        return found;
    }

    std::filesystem::path m_runtime;
    pid_t m_pid = -1;
    std::vector<pid_t> m_processes;
    std::filesystem::path m_socket;
    bool m_ready = false;
};

}
