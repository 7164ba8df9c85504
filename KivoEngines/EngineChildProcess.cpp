#include "KivoEngines/EngineChildProcess.h"

#include <cerrno>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <cstdlib>
#include <optional>
#include <string_view>
#include <system_error>
#include <thread>

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace kivo {

namespace {

constexpr std::chrono::seconds engineChildGroupEndLimit { 5 };

// Whether a process of the group still runs. An ended one stays a member
// until whoever inherited it reaps it, which some inits never do, so the
// kernel's own table says which members are only that.
bool engineChildGroupLives(pid_t group)
{
    if (::kill(-group, 0) != 0)
        return false;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
        const std::string name = entry.path().filename().string();
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        // "pid (name) state ppid pgrp ...": the name may hold anything, so
        // the fields are read after its last parenthesis.
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        std::getline(stat, line);
        const std::size_t nameEnd = line.rfind(')');
        if (nameEnd == std::string::npos)
            continue;
        std::istringstream fields(line.substr(nameEnd + 1));
        char state = 0;
        long parent = 0, processGroup = 0;
        if (fields >> state >> parent >> processGroup && processGroup == group && state != 'Z' && state != 'X')
            return true;
    }
    return false;
}

// A pipe whose reading end is ours (non-blocking) and whose writing end the
// child gets; both ends close on exec in this process.
struct EngineChildPipe {
    int read = -1;
    int write = -1;
    EngineChildPipe()
    {
        int ends[2];
        if (::pipe2(ends, O_CLOEXEC) != 0)
            throw std::system_error(errno, std::generic_category(), "pipe");
        read = ends[0];
        write = ends[1];
        if (::fcntl(read, F_SETFL, ::fcntl(read, F_GETFL) | O_NONBLOCK) != 0) {
            const int error = errno;
            close();
            throw std::system_error(error, std::generic_category(), "pipe");
        }
    }
    void closeWrite()
    {
        if (write >= 0)
            ::close(write);
        write = -1;
    }
    void close()
    {
        closeWrite();
        if (read >= 0)
            ::close(read);
        read = -1;
    }
};

// Our environment with each named variable replaced by the setup's value.
std::vector<std::string> engineChildEnvironment(const std::vector<std::pair<std::string, std::string>>& overrides)
{
    std::vector<std::string> environment;
    for (char** entry = environ; entry && *entry; ++entry) {
        const std::string_view text(*entry);
        bool replaced = false;
        for (const auto& [name, value] : overrides)
            replaced = replaced || (text.starts_with(name) && text.size() > name.size() && text[name.size()] == '=');
        if (!replaced)
            environment.emplace_back(text);
    }
    for (const auto& [name, value] : overrides)
        environment.push_back(name + "=" + value);
    return environment;
}

std::vector<char*> engineChildPointers(std::vector<std::string>& texts)
{
    std::vector<char*> pointers;
    for (std::string& text : texts)
        pointers.push_back(text.data());
    pointers.push_back(nullptr);
    return pointers;
}

// The program's path: as given when it names one, else the first executable
// of that name on the search path (as a shell would find it, still no shell).
// Worked out before the fork, where the child may do nothing but system calls.
std::string engineChildProgramPath(const std::string& program)
{
    if (program.find('/') != std::string::npos)
        return program;
    const char* searchPath = std::getenv("PATH");
    std::string_view folders = searchPath ? searchPath : "/usr/local/bin:/usr/bin:/bin";
    while (true) {
        const std::size_t end = folders.find(':');
        const std::string_view folder = folders.substr(0, end);
        const std::string candidate = (folder.empty() ? std::string(".") : std::string(folder)) + "/" + program;
        if (::access(candidate.c_str(), X_OK) == 0)
            return candidate;
        if (end == std::string_view::npos)
            return program; // not found: the exec says so
        folders.remove_prefix(end + 1);
    }
}

// In the forked child, before it becomes the program: only system calls, as
// other threads of ours may have held locks at the fork. A failure is handed
// back through `report` as the errno.
[[noreturn]] void engineChildBecome(const char* program, char* const* argv, char* const* envp, int standardOutput, int standardError,
    const char* workingFolder, pid_t parent, int report)
{
    int error = 0;
    // A group of its own, so that a stop reaches whatever it starts as well
    // (LibreOffice's launcher starts the office itself).
    if (::setpgid(0, 0) != 0)
        error = errno;
    // Ended with us: a program outliving a killed app would go on writing
    // where its job was. SIGTERM, not SIGKILL, as a launcher ends its own
    // children on it and would orphan them on the other.
    if (error == 0 && ::prctl(PR_SET_PDEATHSIG, SIGTERM) != 0)
        error = errno;
    if (error == 0 && ::getppid() != parent)
        ::_exit(127); // we were gone before the request took
    sigset_t none;
    sigemptyset(&none);
    for (int signal = 1; signal < NSIG; ++signal)
        if (signal != SIGKILL && signal != SIGSTOP)
            ::signal(signal, SIG_DFL);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    const int input = ::open("/dev/null", O_RDONLY);
    if (error == 0 && (input < 0 || ::dup2(input, 0) < 0 || ::dup2(standardOutput, 1) < 0 || ::dup2(standardError, 2) < 0))
        error = errno;
    if (error == 0 && workingFolder && ::chdir(workingFolder) != 0)
        error = errno;
    if (error == 0) {
        ::close_range(3, ~0u, CLOSE_RANGE_CLOEXEC);
        ::fcntl(report, F_SETFD, FD_CLOEXEC);
        ::execve(program, argv, envp);
        error = errno;
    }
    while (::write(report, &error, sizeof error) < 0 && errno == EINTR) { }
    ::_exit(127);
}

}

EngineChildProcess::EngineChildProcess(const EngineChildSetup& setup)
{
    std::optional<EngineChildPipe> outputPipe, errorPipe;
    if (setup.standardOutput < 0)
        outputPipe.emplace();
    if (setup.standardError < 0)
        errorPipe.emplace();
    // Says why the exec failed; closed by a successful one, so end of file
    // means it started. Read blocking, unlike the outputs.
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0)
        throw std::system_error(errno, std::generic_category(), "pipe");

    const std::string program = engineChildProgramPath(setup.program);
    std::vector<std::string> list { setup.program };
    list.insert(list.end(), setup.arguments.begin(), setup.arguments.end());
    std::vector<char*> argv = engineChildPointers(list);
    std::vector<std::string> environment = engineChildEnvironment(setup.environment);
    std::vector<char*> envp = engineChildPointers(environment);
    const int standardOutput = outputPipe ? outputPipe->write : setup.standardOutput;
    const int standardError = errorPipe ? errorPipe->write : setup.standardError;
    const char* workingFolder = setup.workingFolder.empty() ? nullptr : setup.workingFolder.c_str();
    const pid_t parent = ::getpid();

    const pid_t pid = ::fork();
    if (pid == 0)
        engineChildBecome(program.c_str(), argv.data(), envp.data(), standardOutput, standardError, workingFolder, parent, report[1]);
    int result = pid < 0 ? errno : 0;
    if (pid > 0) {
        // Also set here, so that a stop sent before the child got to it still reaches the group.
        ::setpgid(pid, pid);
        ::close(report[1]);
        report[1] = -1;
        int childError = 0;
        ssize_t count = 0;
        do
            count = ::read(report[0], &childError, sizeof childError);
        while (count < 0 && errno == EINTR);
        if (count == ssize_t(sizeof childError)) {
            int status = 0;
            while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) { }
            result = childError != 0 ? childError : ECHILD;
        }
    }
    for (const int end : report)
        if (end >= 0)
            ::close(end);
    if (result != 0) {
        if (outputPipe)
            outputPipe->close();
        if (errorPipe)
            errorPipe->close();
        throw std::system_error(result, std::generic_category(), setup.program);
    }
    m_pid = pid;
    m_running = true;
    // From now on end of file on a pipe means the child (and anything it started) has let go of it.
    if (outputPipe) {
        outputPipe->closeWrite();
        m_outputPipe = outputPipe->read;
    }
    if (errorPipe) {
        errorPipe->closeWrite();
        m_errorPipe = errorPipe->read;
    }
}

EngineChildProcess::~EngineChildProcess()
{
    if (isRunning()) {
        terminate();
        wait();
    }
    reap();
    if (m_outputPipe >= 0)
        ::close(m_outputPipe);
    if (m_errorPipe >= 0)
        ::close(m_errorPipe);
}

void EngineChildProcess::record(const siginfo_t& info)
{
    m_running = false;
    m_end.exited = info.si_code == CLD_EXITED;
    m_end.status = info.si_status;
}

bool EngineChildProcess::awaitEnd(bool block)
{
    while (m_running) {
        siginfo_t info {};
        // WNOWAIT leaves it unreaped: its number, which is its group's too,
        // is then given to no other process until the group has been stopped.
        if (::waitid(P_PID, id_t(m_pid), &info, WEXITED | WNOWAIT | (block ? 0 : WNOHANG)) == 0) {
            if (info.si_pid == m_pid)
                record(info);
            else if (!block)
                break;
        } else if (errno != EINTR) {
            // Not our child any more: nothing to wait for or to reap.
            m_running = false;
            m_reaped = true;
        }
    }
    return !m_running;
}

void EngineChildProcess::reap()
{
    wait();
    if (m_reaped || m_pid <= 0)
        return;
    int status = 0;
    while (::waitpid(m_pid, &status, 0) < 0 && errno == EINTR) { }
    m_reaped = true;
}

bool EngineChildProcess::isRunning()
{
    return !awaitEnd(false);
}

void EngineChildProcess::terminate()
{
    if (m_running)
        ::kill(-m_pid, SIGTERM);
}

void EngineChildProcess::kill()
{
    // Also once the child has ended: what it started may still run. The child
    // is not reaped before its group has gone, so the group's number is still
    // ours here, never a stranger's that took it over.
    if (m_pid > 0 && !m_reaped)
        ::kill(-m_pid, SIGKILL);
    wait();
    // What it started is the system's to reap now, which takes a moment: the
    // job waits for that, so that nothing of it writes on after the job's
    // work folder is gone. A member that will not go (stuck in the kernel)
    // is not waited for past the limit.
    const auto deadline = std::chrono::steady_clock::now() + engineChildGroupEndLimit;
    while (m_pid > 0 && !m_reaped && engineChildGroupLives(m_pid) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    reap();
}

ProcessEnd EngineChildProcess::wait()
{
    awaitEnd(true);
    return m_end;
}

bool EngineChildProcess::waitUntil(std::chrono::steady_clock::time_point deadline)
{
    while (isRunning()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

}
