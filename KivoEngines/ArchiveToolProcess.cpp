/*
 * Launches a program with posix_spawn and keeps track of it until it is reaped. The constructor
 * makes the pipes asked for, describes the child's signals, descriptors and environment, then
 * keeps only the reading ends. After that m_running guards the process id: isRunning and wait
 * clear it when they collect the exit status, and terminate sends nothing once it is clear.
 */
#include "KivoEngines/ArchiveToolProcess.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <system_error>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

// Declared outside the namespace so that it names the C library's own variable.
extern char** environ;

namespace kivo {

namespace {

// A pipe whose reading end is ours (non-blocking) and whose writing end the
// child gets; both ends close on exec in this process.
struct ArchiveToolPipe {
    int read = -1;
    int write = -1;
    ArchiveToolPipe()
    {
        int ends[2];
        // Setting close-on-exec in the same call leaves no moment in which a child started by
        // another thread could inherit the writing end and hold back end of file.
        if (::pipe2(ends, O_CLOEXEC) != 0)
            throw std::system_error(errno, std::generic_category(), "pipe");
        read = ends[0];
        write = ends[1];
        // Only our end becomes non-blocking; the child's end is a separate open file, so its
        // writes still wait when the pipe is full.
        if (::fcntl(read, F_SETFL, ::fcntl(read, F_GETFL) | O_NONBLOCK) != 0) {
            // Saved first, because close may change errno.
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

std::vector<std::string> archiveToolEnvironment()
{
    std::vector<std::string> environment;
    for (char** entry = environ; entry && *entry; ++entry) {
        const std::string_view text(*entry);
        // Our own values are left out before the fixed ones are appended, so each name occurs
        // once: an inherited LC_ALL=de_DE.UTF-8 gives way to LC_ALL=C.
        if (text.starts_with("COPYFILE_DISABLE=") || text.starts_with("LC_ALL="))
            continue;
        environment.emplace_back(text);
    }
    environment.emplace_back("COPYFILE_DISABLE=1");
    environment.emplace_back("LC_ALL=C");
    return environment;
}

}

ArchiveToolProcess::ArchiveToolProcess(const std::string& program, const std::vector<std::string>& arguments, int standardOutput, int standardError)
{
    std::optional<ArchiveToolPipe> outputPipe, errorPipe;
    if (standardOutput < 0)
        outputPipe.emplace();
    if (standardError < 0)
        errorPipe.emplace();

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // A child inherits blocked and ignored signals. Clearing the mask and restoring the defaults
    // makes sure that SIGTERM from terminate() reaches it even if the launching thread blocks that
    // signal.
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    // The copies made on 1 and 2 do not carry close-on-exec, so they survive into the program
    // while the originals do not.
    posix_spawn_file_actions_adddup2(&actions, outputPipe ? outputPipe->write : standardOutput, 1);
    posix_spawn_file_actions_adddup2(&actions, errorPipe ? errorPipe->write : standardError, 2);
    // Actions run in the order added, so this has to follow the copies: it closes the descriptors
    // they are made from.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);

    std::vector<std::string> list { program };
    list.insert(list.end(), arguments.begin(), arguments.end());
    // These pointers lead into the strings of the list, which must stay unchanged until the spawn
    // has returned; envp relies on its list in the same way.
    std::vector<char*> argv;
    for (std::string& argument : list)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    std::vector<std::string> environment = archiveToolEnvironment();
    std::vector<char*> envp;
    for (std::string& entry : environment)
        envp.push_back(entry.data());
    envp.push_back(nullptr);

    pid_t pid = 0;
    // Reports failure through its return value, not errno, and takes the path as it stands,
    // without searching PATH.
    const int result = posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    // The destructor does not run for an object whose constructor throws, so the pipes are closed
    // by hand.
    if (result != 0) {
        if (outputPipe)
            outputPipe->close();
        if (errorPipe)
            errorPipe->close();
        throw std::system_error(result, std::generic_category(), program);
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

ArchiveToolProcess::~ArchiveToolProcess()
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

void ArchiveToolProcess::record(int status)
{
    m_running = false;
    m_end.exited = WIFEXITED(status);
    // Exit code 1 gives exited true and status 1; an end by SIGTERM gives exited false and status
    // 15, the signal's number.
    m_end.status = m_end.exited ? WEXITSTATUS(status) : WTERMSIG(status);
}

bool ArchiveToolProcess::isRunning()
{
    if (!m_running)
        return false;
    int status = 0;
    // Returns 0 while the child is still running, which matches neither branch and leaves
    // m_running set.
    const pid_t waited = ::waitpid(m_pid, &status, WNOHANG);
    if (waited == m_pid)
        record(status);
    else if (waited < 0 && errno != EINTR)
        m_running = false; // not our child any more: nothing to wait for
    return m_running;
}

void ArchiveToolProcess::terminate()
{
    // Until it is reaped, an ended child keeps its process id, so with this check the signal
    // cannot reach an unrelated process that was given the same number.
    if (m_running)
        ::kill(m_pid, SIGTERM);
}

ProcessEnd ArchiveToolProcess::wait()
{
    // Goes round again after an interrupted waitpid, and is skipped when the child was already
    // reaped, so repeated calls return the same end.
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

}
