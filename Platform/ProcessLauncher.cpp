#include "Platform/ProcessLauncher.h"

#include "Platform/MainThread.h"

#include <cerrno>
#include <csignal>
#include <thread>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

namespace kivo {

namespace {

// posix_spawn's attributes and file actions, released on every path.
struct LauncherSpawnSetup {
    posix_spawnattr_t attributes {};
    posix_spawn_file_actions_t actions {};
    LauncherSpawnSetup()
    {
        posix_spawnattr_init(&attributes);
        posix_spawn_file_actions_init(&actions);
        // A session of its own: the program is not stopped with ours, and
        // starts with every signal at its default and none blocked.
        sigset_t none;
        sigset_t all;
        sigemptyset(&none);
        sigfillset(&all);
        posix_spawnattr_setsigmask(&attributes, &none);
        posix_spawnattr_setsigdefault(&attributes, &all);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
        // It reads nothing of ours and inherits no descriptor but the output.
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    }
    ~LauncherSpawnSetup()
    {
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
    }
};

class SpawnProcessLauncher final : public ProcessLauncher {
public:
    void start(const std::string& application, const std::string& program, const std::vector<std::string>& arguments,
        EndHandler onEnd) override
    {
        std::vector<std::string> list { program };
        list.insert(list.end(), arguments.begin(), arguments.end());
        std::vector<char*> argv;
        for (std::string& argument : list)
            argv.push_back(argument.data());
        argv.push_back(nullptr);
        LauncherSpawnSetup setup;
        pid_t pid = 0;
        if (program.empty() || posix_spawnp(&pid, program.c_str(), &setup.actions, &setup.attributes, argv.data(), environ) != 0)
            throw ProcessLaunchError(application);
        // One waiting thread per program reaps it and reports how it ended; it
        // blocks in waitpid only, so it costs nothing while the program runs.
        std::thread([pid, onEnd = std::move(onEnd)] {
            int status = 0;
            pid_t waited;
            do {
                waited = ::waitpid(pid, &status, 0);
            } while (waited < 0 && errno == EINTR);
            if (waited != pid || !onEnd)
                return;
            ProcessEnd end;
            end.exited = WIFEXITED(status);
            end.status = end.exited ? WEXITSTATUS(status) : WTERMSIG(status);
            MainThread::post([onEnd, end] { onEnd(end); });
        }).detach();
    }
};

}

ProcessLauncher& ProcessLauncher::system()
{
    static SpawnProcessLauncher launcher;
    return launcher;
}

}
