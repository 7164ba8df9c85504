#include "KivoEngines/EngineChildProcess.h"

#include <cerrno>
#include <csignal>
#include <optional>
#include <string_view>
#include <system_error>
#include <thread>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace kivo {

namespace {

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

}

EngineChildProcess::EngineChildProcess(const EngineChildSetup& setup)
{
    std::optional<EngineChildPipe> outputPipe, errorPipe;
    if (setup.standardOutput < 0)
        outputPipe.emplace();
    if (setup.standardError < 0)
        errorPipe.emplace();

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, outputPipe ? outputPipe->write : setup.standardOutput, 1);
    posix_spawn_file_actions_adddup2(&actions, errorPipe ? errorPipe->write : setup.standardError, 2);
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    if (!setup.workingFolder.empty())
        posix_spawn_file_actions_addchdir_np(&actions, setup.workingFolder.c_str());

    std::vector<std::string> list { setup.program };
    list.insert(list.end(), setup.arguments.begin(), setup.arguments.end());
    std::vector<char*> argv = engineChildPointers(list);
    std::vector<std::string> environment = engineChildEnvironment(setup.environment);
    std::vector<char*> envp = engineChildPointers(environment);

    pid_t pid = 0;
    // A bare name is looked up on the search path, as a shell would find it (still no shell).
    const bool searched = setup.program.find('/') == std::string::npos;
    const int result = (searched ? posix_spawnp : posix_spawn)(&pid, setup.program.c_str(), &actions, &attributes, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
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
    if (m_outputPipe >= 0)
        ::close(m_outputPipe);
    if (m_errorPipe >= 0)
        ::close(m_errorPipe);
}

void EngineChildProcess::record(int status)
{
    m_running = false;
    m_end.exited = WIFEXITED(status);
    m_end.status = m_end.exited ? WEXITSTATUS(status) : WTERMSIG(status);
}

bool EngineChildProcess::isRunning()
{
    if (!m_running)
        return false;
    int status = 0;
    const pid_t waited = ::waitpid(m_pid, &status, WNOHANG);
    if (waited == m_pid)
        record(status);
    else if (waited < 0 && errno != EINTR)
        m_running = false; // not our child any more: nothing to wait for
    return m_running;
}

void EngineChildProcess::terminate()
{
    if (m_running)
        ::kill(m_pid, SIGTERM);
}

void EngineChildProcess::kill()
{
    if (m_running)
        ::kill(m_pid, SIGKILL);
    wait();
}

ProcessEnd EngineChildProcess::wait()
{
    while (m_running) {
        int status = 0;
        const pid_t waited = ::waitpid(m_pid, &status, 0);
        if (waited == m_pid)
            record(status);
        else if (waited < 0 && errno != EINTR)
            m_running = false;
    }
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
