#pragma once

#include <csignal>
#include <cstdint>
#include <functional>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace kivo::test {

// Ends this process as SIGKILL ends an app: nothing it holds is let go first.
[[noreturn]] inline void killThisProcess()
{
    ::kill(::getpid(), SIGKILL);
    ::_exit(1);
}

// Runs `write` in a child process; `write` calls killThisProcess() in the
// middle of its work. True when the child died so (a `write` that throws or
// returns ends it otherwise).
inline bool killedWhileWriting(const std::function<void()>& write)
{
    const pid_t child = ::fork();
    if (child == 0) {
        try {
            write();
        } catch (...) {
        }
        ::_exit(1);
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0) { }
    return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}

// Runs `write` in a child process that is killed (SIGKILL) the moment one of
// its writes would take a file past `bytes` (the file size limit's signal
// ends it so): a write killed midway, wherever its own code stands then. True
// when the child died so.
inline bool killedOnceAFileReaches(std::uintmax_t bytes, const std::function<void()>& write)
{
    return killedWhileWriting([&] {
        struct sigaction action {};
        action.sa_handler = [](int) { killThisProcess(); };
        ::sigaction(SIGXFSZ, &action, nullptr);
        const rlimit limit { static_cast<rlim_t>(bytes), static_cast<rlim_t>(bytes) };
        ::setrlimit(RLIMIT_FSIZE, &limit);
        write();
    });
}

}
